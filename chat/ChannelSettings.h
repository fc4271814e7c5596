#pragma once
// The hosted channel's 58 one-byte settings, each named after the host command that sets it.
// The order is the table's: saved configurations and the command interpreter go by name, the
// code by the enum. A member's access level is compared with them at or above (see each use).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace chanset {

enum Id : size_t {
    SetDefLevel,
    SetVoiceLevel,
    LevelOverrideFloodKick,
    LevelMarginSetUserLevel,
    LevelAuthSetUserLevel,
    LevelAuthSetDefLevel,
    LevelDispOp,
    LevelDispVoice,
    LevelAuthSetVoiceLevel,
    LevelAuthLoginEdit,
    LevelAuthLogin,
    LevelAuthLsLogin,
    SetDefBanMin,
    LevelOverrideDefBanMin,
    SetSsbThreshSec,
    SetSsbMin,
    LevelOverrideSsb,
    LevelViewJoinIps,
    LevelMarginKickBan,
    LevelAuthBanIp,
    LevelAuthTopic,
    LevelAuthSetMotd,
    LevelAuthKick,
    LevelAuthBan,
    LevelAuthUnban,
    LevelAuthListBans,
    LevelAuthClearBans,
    LevelAuthSetLimit,
    LevelAuthKickAll,
    LevelAuthRedirect,
    LevelAuthSetChannelName,
    LevelAuthWatchCmds,
    LevelMarginWatchCmds,
    LevelAuthOpMsg,
    LevelViewOpMsg,
    LevelViewOwnLevelChange,
    LevelViewAllLevelChange,
    LevelViewMaxLevelChange,
    LevelViewOwnLevelChangeAnon,
    LevelViewAllLevelChangeAnon,
    LevelViewMaxLevelChangeAnon,
    LevelViewKick,
    LevelViewKickMaxLevel,
    LevelViewKickAnon,
    LevelViewBan,
    LevelViewBanMaxLevel,
    LevelViewBanAnon,
    LevelViewBanDuration,
    LevelAuthSetChannelVisible,
    SetChannelVisible,
    LevelOverrideWatchCmdsFilter,
    LevelAuthClearLogins,
    LevelViewAdminFlaggedMsg,
    LevelViewAdminFlaggedMsgThresh,
    LevelViewLongUserNames,
    LevelViewLongUserNameChanges,
    AllowIncomingRedirect,
    LevelAuthAllowIncomingRedirect,
    Count
};

struct Entry {
    std::string_view name;
    uint8_t defaultValue;
};
extern const std::array<Entry, Count> kTable;

// The setting a command name sets; nullopt for none.
std::optional<Id> Find(std::string_view name);

// The values of one hosted channel, read as int so that level sums never wrap.
class Values {
  public:
    Values() { Reset(); }
    void Reset();
    int operator[](Id id) const { return m_values[id]; }
    void Set(Id id, uint8_t value) { m_values[id] = value; }

  private:
    std::array<uint8_t, Count> m_values{};
};

}  // namespace chanset
