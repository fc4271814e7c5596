#include "chat/ChannelCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "chat/ChannelManager.h"
#include "chat/HostedMemberConnection.h"
#include "core/CommandArgs.h"
#include "core/Globals.h"
#include "core/Util.h"
#include "net/NetText.h"
#include "net/Network.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

using namespace chanframe;

namespace chancmd {
namespace {

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order
constexpr size_t kMaxLine = 450;
constexpr size_t kMaxLogins = 250;
constexpr size_t kMaxLoginText = 120;
constexpr size_t kMaxTopicArg = 400;
constexpr size_t kMaxMessage = 800;
constexpr size_t kMaxNewName = 120;
constexpr size_t kMinRedirect = 14;
constexpr size_t kMaxErrorText = 2047;
constexpr int kLowLevel = 5;
constexpr int kHighLevel = 230;
constexpr int kFullGrantLevel = 205;   // at or above: may grant up to the own level
constexpr int kRedirectedBelow = 210;  // "/redirect" moves members below this level
constexpr int kSettingsLevel = 220;    // the settings commands
constexpr int kConfigLevel = 225;      // "/savecfg", "/loadcfg"
constexpr int kNeverExpires = 255;     // ban minutes
constexpr char kNoPermission[] = "You don't have permission to do that.";
constexpr char kUnknown[] = "Unknown command.";
constexpr char kAnySuffix[] = "_00000";
constexpr char kHidden[] = " ***hidden***";

std::string Lower(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Num(int64_t v) {
    return std::to_string(v);
}

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool UsableBanAddress(uint32_t ipNet) {
    return ipNet != 0 && ipNet != 0xFFFFFFFFu && (ipNet & 0xFF) != 127;
}

// One command being run.
struct Run {
    CChannelManager& channel;
    CHostedMemberConnection& sender;
    std::string word;  // lower case, with its "/"
    std::string_view args;
    std::string_view line;

    int Level() const { return sender.Level(); }
    int Setting(chanset::Id id) const { return channel.Settings()[id]; }
    void Reply(std::string_view text) const { sender.Send(Notice{.text = text}); }
    // The login commands never show their arguments to anyone.
    bool Hidden() const { return word == "/login" || word == "/mklogin" || word == "/rmlogin"; }
    std::string Shown() const { return Hidden() ? word + kHidden : std::string(line); }
    void FilteredEcho() const { channel.EchoCommand(sender, Shown(), false); }
    // The highest level this sender may give or take.
    int GrantLimit() const {
        if (Level() >= kFullGrantLevel) return Level();
        return std::max(0, Level() - Setting(chanset::LevelMarginSetUserLevel));
    }
    CHostedMemberConnection* First() const {
        const auto members = channel.Members();
        return members.empty() ? nullptr : members.front();
    }
    // A value in [low, high] or nullopt.
    static std::optional<int> InRange(std::string_view text, int low, int high) {
        const int64_t v = chancmd::ReadNumber(text);
        if (v < low || v > high) return std::nullopt;
        return static_cast<int>(v);
    }
};

struct Command;
using Handler = void (*)(Run&, const Command&);

enum class Row { Command, EchoToSender, Gate };

struct Command {
    Row row = Row::Command;
    std::string_view word{};
    std::string_view alias{};
    chanset::Id need = chanset::Count;   // Count: no level needed
    chanset::Id need2 = chanset::Count;  // a second one, for commands that are two in one
    int gate = 0;                        // Row::Gate: senders below it get "Unknown command."
    bool echo = true;                    // starts with the filtered watch echo
    Handler run = nullptr;
    // The setting commands: a number in [low, high] goes into the setting of the word's name.
    int low = 0;
    int high = 0;
    std::string_view confirm{};
    std::string_view hint{};  // the syntax text's range when not "<low-high>"

    bool Names(std::string_view w) const { return w == word || (!alias.empty() && w == alias); }
    bool Allows(const Run& r) const {
        return (need == chanset::Count || r.Level() >= r.Setting(need)) &&
               (need2 == chanset::Count || r.Level() >= r.Setting(need2));
    }
};

// --- settings -------------------------------------------------------------------------------

void SetSetting(Run& r, const Command& c) {
    const std::optional<chanset::Id> id = chanset::Find(c.word.substr(1));
    const std::optional<int> v = Run::InRange(r.args, c.low, c.high);
    if (!id || !v) {
        const std::string range =
            c.hint.empty() ? "<" + Num(c.low) + "-" + Num(c.high) + ">" : std::string(c.hint);
        r.Reply("Invalid syntax.  try " + std::string(c.word) + " " + range);
        return;
    }
    r.channel.Settings().Set(*id, static_cast<uint8_t>(*v));
    r.Reply(std::string(c.confirm) + Num(*v));
}

constexpr Command Setting(std::string_view word, std::string_view alias, int low, int high,
                          std::string_view confirm, chanset::Id need = chanset::Count,
                          std::string_view hint = {}) {
    return {.word = word,
            .alias = alias,
            .need = need,
            .run = SetSetting,
            .low = low,
            .high = high,
            .confirm = confirm,
            .hint = hint};
}

// --- logins ---------------------------------------------------------------------------------

void HiddenEcho(const Run& r) {
    r.sender.Send(CommandEcho{.text = r.Shown()});
    r.FilteredEcho();
}

void Login(Run& r, const Command&) {
    HiddenEcho(r);
    if (!r.channel.RecordLoginAttempt(r.sender.RealIp())) {
        r.Reply("Too many login attempts.  Try again later.");
        return;
    }
    const std::string_view text = r.args.substr(0, kMaxLoginText);
    for (const ChannelLogin& login : r.channel.Logins()) {
        if (login.text != text) continue;
        const int level = login.level;
        r.Reply("Login OK!");
        r.sender.SetLevel(level);
        r.Reply("Access level set to " + Num(level));
        return;
    }
    r.Reply("Invalid login.");
}

void MakeLogin(Run& r, const Command&) {
    HiddenEcho(r);
    const std::string_view args = r.args.substr(0, kMaxLoginText);
    const size_t blank = args.find(' ');
    if (blank == std::string_view::npos || blank < 1 || blank > 3) {
        r.Reply("Invalid Syntax. try: " + r.word + " <5-230> <loginstringspacesok>");
        return;
    }
    const int level = static_cast<int>(
        std::clamp<int64_t>(chancmd::ReadNumber(args.substr(0, blank)), kLowLevel, kHighLevel));
    if (level > r.GrantLimit()) {
        r.Reply("The highest level you can set is " + Num(r.GrantLimit()));
        return;
    }
    const std::string_view text = args.substr(blank + 1);
    auto& logins = r.channel.Logins();
    if (text.size() < 2) {
        r.Reply("The specified login is invalid.");
    } else if (std::any_of(logins.begin(), logins.end(),
                           [&](const ChannelLogin& l) { return l.text == text; })) {
        r.Reply("Login already present.");
    } else if (logins.size() >= kMaxLogins) {
        r.Reply("Too many logins (max 250).");
    } else {
        logins.push_back({std::string(text), level});
        r.Reply("Login created.");
    }
}

void RemoveLogin(Run& r, const Command&) {
    HiddenEcho(r);
    const std::string_view text = r.args.substr(0, kMaxLoginText);
    auto& logins = r.channel.Logins();
    auto it = std::find_if(logins.begin(), logins.end(),
                           [&](const ChannelLogin& l) { return l.text == text; });
    if (it == logins.end()) {
        r.Reply("Login not found.");
    } else if (it->level > r.GrantLimit()) {
        r.Reply("The highest level login you can remove is " + Num(r.GrantLimit()));
    } else {
        logins.erase(it);
        r.Reply("Login removed.");
    }
}

void ClearLogins(Run& r, const Command&) {
    r.channel.Logins().clear();
    r.Reply("Logins cleared.");
}

void ListLogins(Run& r, const Command&) {
    r.Reply("Logins:");
    for (const ChannelLogin& login : r.channel.Logins())
        if (login.level <= r.Level()) r.Reply(Num(login.level) + " " + login.text);
    r.Reply("Login listing complete.");
}

// --- plain commands -------------------------------------------------------------------------

void OpMessage(Run& r, const Command&) {
    const std::string text =
        "<" + r.sender.DisplayName() + "> \x03\x01" + std::string(r.args.substr(0, kMaxMessage));
    const HostFrame frame = HostFrame::Of(Notice{.text = text});
    const int view = r.Setting(chanset::LevelViewOpMsg);
    for (CHostedMemberConnection* m : r.channel.Members())
        if (m->Level() >= view) m->Send(frame);
}

void ShowLevel(Run& r, const Command&) {
    if (r.args.size() < 2) {
        r.Reply("Your access level is " + Num(r.Level()));
        return;
    }
    const std::string_view user = TrimEnd(r.args);
    if (r.Level() < r.Setting(chanset::LevelAuthSetUserLevel)) {
        r.sender.Send(CommandEcho{.text = kNoPermission});
        return;
    }
    for (CHostedMemberConnection* m : r.channel.Members()) {
        if (m->UserId() != user) continue;
        r.Reply(std::string(user) + " level is " + Num(m->Level()));
        return;
    }
    r.Reply("User not found.");
}

void ChannelName(Run& r, const Command&) {
    const IChannelEngine& engine = r.channel.Engine();
    r.Reply("You are in " + r.channel.Name() +
            FormatChannelHost(engine.OwnInfo().ip, engine.OwnTcpPort()));
}

// Tells the member whose level changed and the others, as far as their levels let them see.
void AnnounceLevel(Run& r, CHostedMemberConnection& target, std::string_view user, int level) {
    const std::string plain = std::string(user) + " access level set to " + Num(level);
    const std::string named = plain + " by " + r.sender.DisplayName();
    for (CHostedMemberConnection* m : r.channel.Members()) {
        const bool self = m == &target;
        // The sender has its own answer; one that changed its own level is told as the target.
        if (m == &r.sender && !self) continue;
        const int seeNamed =
            r.Setting(self ? chanset::LevelViewOwnLevelChange : chanset::LevelViewAllLevelChange);
        const int seePlain = r.Setting(self ? chanset::LevelViewOwnLevelChangeAnon
                                            : chanset::LevelViewAllLevelChangeAnon);
        // The target goes by its new level, the others by their own and the level's height.
        const int viewer = self ? level : m->Level();
        const bool namedShown =
            viewer >= seeNamed && (self || level <= r.Setting(chanset::LevelViewMaxLevelChange));
        const bool plainShown = viewer >= seePlain &&
                                (self || level <= r.Setting(chanset::LevelViewMaxLevelChangeAnon));
        if (namedShown)
            m->Send(Notice{.text = named});
        else if (plainShown)
            m->Send(Notice{.text = plain});
    }
}

void SetUserLevel(Run& r, const Command&) {
    const size_t blank = r.args.find(' ');
    const bool shaped = blank != std::string_view::npos && blank >= 1 && blank <= 64 &&
                        r.args.size() - blank - 1 <= 3;
    const std::optional<int> level =
        shaped ? Run::InRange(r.args.substr(blank + 1), kLowLevel, kHighLevel) : std::nullopt;
    if (!level) {
        r.Reply("Invalid Syntax. try: " + r.word + " <username> <5-230>");
        return;
    }
    if (*level > r.GrantLimit()) {
        r.Reply("The highest level you can set is " + Num(r.GrantLimit()));
        return;
    }
    const std::string_view user = r.args.substr(0, blank);
    CHostedMemberConnection* target = r.channel.FindMember(user);
    if (target && target == r.First()) {
        r.Reply("Can't set level of host.");
    } else if (!target) {
        r.Reply("User not found.");
    } else if (target->Level() > r.Level()) {
        r.Reply("Can't change access level of higher user.");
    } else if (target->Level() == CHostedMemberConnection::kOwnLevel) {
        r.Reply("Can't change access level of host.");
    } else {
        r.Reply("Set user " + std::string(user) + " access level to " + Num(*level));
        target->SetLevel(*level);
        AnnounceLevel(r, *target, user, *level);
    }
}

void SetDefaultLevel(Run& r, const Command&) {
    const std::optional<int> level = Run::InRange(r.args, kLowLevel, kHighLevel);
    if (!level) {
        r.Reply("Invalid Syntax. try: " + r.word + " <5-230>");
        return;
    }
    if (*level > r.GrantLimit()) {
        r.Reply("The highest level you can set is " + Num(r.GrantLimit()));
        return;
    }
    r.channel.Settings().Set(chanset::SetDefLevel, static_cast<uint8_t>(*level));
    r.Reply("Set default user access to " + Num(*level));
}

void SetTopic(Run& r, const Command&) {
    const std::string_view text = r.args.substr(0, kMaxTopicArg);
    if (text == r.channel.Topic()) {
        r.sender.Send(chanframe::Topic{.text = r.channel.Topic()});
        return;
    }
    r.channel.SetTopic(text);
    r.channel.SendToAll(HostFrame::Of(chanframe::Topic{.text = r.channel.Topic()}));
}

void SetMotd(Run& r, const Command&) {
    r.channel.SetMotd(r.args.substr(0, kMaxMessage));
    r.Reply("Set New MOTD:");
    r.sender.Send(chanframe::Motd{.text = r.channel.Motd()});
}

void ShowMotd(Run& r, const Command&) {
    r.sender.Send(chanframe::Motd{.text = r.channel.Motd()});
}

void WatchCommands(Run& r, const Command&) {
    std::vector<std::string> args;
    SplitCommandArgs(args, r.args, 0);
    if (args.empty()) {
        r.sender.SetWatchRange(0, 0);
        r.Reply("Command watching off.");
        return;
    }
    const std::optional<int> low =
        args.size() == 2 ? Run::InRange(args[0], kLowLevel, kHighLevel) : std::nullopt;
    const std::optional<int> high =
        args.size() == 2 ? Run::InRange(args[1], kLowLevel, kHighLevel) : std::nullopt;
    if (!low || !high || *high < *low) {
        r.Reply(
            "Invalid syntax.  try /watchcmds <minlevel 5-230> <maxlevel 5-230> or no params to "
            "turn off");
        return;
    }
    r.sender.SetWatchRange(*low, *high);
    r.Reply("Command watch access range set to " + Num(*low) + " - " + Num(*high));
}

void Limit(Run& r, const Command&) {
    if (r.word == "/limit" && r.args.empty()) {
        r.Reply("Current limit is " + Num(r.channel.UserLimit()));
        return;
    }
    const std::optional<int> limit = Run::InRange(r.args, 5, 600);
    if (!limit) {
        r.Reply("Invalid syntax.  try /setlimit <5-600>");
        return;
    }
    r.channel.SetUserLimit(static_cast<uint32_t>(*limit));
    r.Reply("Set channel user limit to " + Num(*limit));
}

void RedirectAll(Run& r, const Command&) {
    if (r.args.size() < kMinRedirect) {
        r.Reply("Invalid syntax.  try /redirect <channelname>");
        return;
    }
    const HostFrame frame = HostFrame::Of(chanframe::Redirect{.name = r.args});
    for (CHostedMemberConnection* m : r.channel.Members())
        if (m != &r.sender && m->Level() < kRedirectedBelow) m->Send(frame);
}

void Rename(Run& r, const Command&) {
    const std::string_view name = r.args.substr(0, kMaxNewName);
    if (name.empty()) {
        r.Reply("New channel name too short, must be 1 or more chars.");
        return;
    }
    if (name == r.channel.Name()) {
        r.sender.Send(Renamed{.name = r.channel.Name()});
        return;
    }
    r.channel.SetName(name);
    r.channel.SendToAll(HostFrame::Of(Renamed{.name = r.channel.Name()}));
}

// --- kicks ----------------------------------------------------------------------------------

void KickWithNotices(Run& r, CHostedMemberConnection& target, std::string_view typed) {
    r.Reply("Kicked " + std::string(typed) + " " + FormatDottedIPv4(target.RealIp()));
    if (r.Level() <= r.Setting(chanset::LevelViewKickMaxLevel)) {
        const std::string plain = target.UserId() + " was kicked";
        const HostFrame anon = HostFrame::Of(Notice{.text = plain});
        const HostFrame named =
            HostFrame::Of(Notice{.text = plain + " by " + r.sender.DisplayName()});
        for (CHostedMemberConnection* m : r.channel.Members()) {
            if (m == &target || m == &r.sender) continue;
            if (m->Level() >= r.Setting(chanset::LevelViewKick))
                m->Send(named);
            else if (m->Level() >= r.Setting(chanset::LevelViewKickAnon))
                m->Send(anon);
        }
    }
    target.Kick();
}

bool OutOfReach(const Run& r, int targetLevel) {
    return targetLevel + r.Setting(chanset::LevelMarginKickBan) > r.Level();
}

void Kick(Run& r, const Command&) {
    CHostedMemberConnection* target = r.channel.FindMember(r.args);
    if (!target) {
        r.Reply("User not found.");
    } else if (target == r.First() || target->RealIp() == kLoopback) {
        r.Reply("Can't kick host.");
    } else if (OutOfReach(r, target->Level())) {
        r.Reply("Your access level is too low to kick " + target->UserId());
    } else {
        KickWithNotices(r, *target, r.args);
    }
}

void KickAll(Run& r, const Command&) {
    const int64_t below = chancmd::ReadNumber(r.args);
    if (below != 0 && (below < kLowLevel || below > kHighLevel)) {
        r.Reply("Invalid syntax.  try " + r.word + " [<5-230>]");
        return;
    }
    int reach = std::max(0, r.Level() - r.Setting(chanset::LevelMarginKickBan));
    if (below > 0 && below < reach) reach = static_cast<int>(below);
    if (reach < kLowLevel) {
        r.Reply("Your access level is too low for this command to be effective.");
        return;
    }
    r.Reply("Kicking all users with access level at or below " + Num(reach) + ".");
    const auto members = r.channel.Members();
    for (size_t i = 1; i < members.size(); ++i)
        if (members[i]->Level() <= reach) members[i]->Kick();
}

// --- bans -----------------------------------------------------------------------------------

uint64_t ExpiryFor(int minutes) {
    if (minutes == kNeverExpires) return 0;
    return platform::NowMs() + static_cast<uint64_t>(minutes) * 60000;
}

// Minutes given by the sender, when it may give them; else the channel's default.
int BanMinutes(const Run& r, std::string_view given) {
    const int64_t minutes = std::min<int64_t>(chancmd::ReadNumber(given), kNeverExpires);
    if (minutes > 0 && r.Level() >= r.Setting(chanset::LevelOverrideDefBanMin))
        return static_cast<int>(minutes);
    return r.Setting(chanset::SetDefBanMin);
}

ChannelBan* FindBan(CChannelManager& channel, std::string_view user) {
    for (ChannelBan& b : channel.Bans())
        if (SameChannelUser(b.userId, user)) return &b;
    return nullptr;
}

ChannelBan* FindBanAnySuffix(CChannelManager& channel, const std::string& user) {
    ChannelBan* ban = FindBan(channel, user);
    return ban ? ban : FindBan(channel, user + kAnySuffix);
}

void BanNotices(const Run& r, const std::string& user, int minutes) {
    if (r.Level() > r.Setting(chanset::LevelViewBanMaxLevel)) return;
    const std::string duration = " for " + Num(minutes) + " minutes";
    for (CHostedMemberConnection* m : r.channel.Members()) {
        if (m == &r.sender) continue;
        const std::string shown =
            m->Level() >= r.Setting(chanset::LevelViewBanDuration) ? duration : "";
        if (m->Level() >= r.Setting(chanset::LevelViewBan))
            m->Send(Notice{.text = user + " banned by " + r.sender.DisplayName() + shown});
        else if (m->Level() >= r.Setting(chanset::LevelViewBanAnon))
            m->Send(Notice{.text = user + " banned" + shown});
    }
}

struct BanTarget {
    std::string userId;
    int level = 0;
    uint32_t ip = 0;
    CHostedMemberConnection* member = nullptr;
};

const PartedMember* FindParted(const CChannelManager& channel, const std::string& user) {
    for (const std::string& id : {user, user + kAnySuffix})
        for (const PartedMember& p : channel.PartedMembers())
            if (SameChannelUser(p.userId, id)) return &p;
    return nullptr;
}

void BanUser(Run& r, bool kick) {
    const std::string verb = kick ? "kick-ban" : "ban";
    const size_t blank = r.args.find(' ');
    const std::string user(r.args.substr(0, blank));
    const int minutes = blank != std::string_view::npos && blank >= 2 && blank <= 63
                            ? BanMinutes(r, r.args.substr(blank + 1))
                            : r.Setting(chanset::SetDefBanMin);
    BanTarget t{.userId = user};
    CHostedMemberConnection* member = r.channel.FindMember(user);
    if (!member) member = r.channel.FindMember(user + kAnySuffix);
    if (member) {
        if (member == r.First()) {
            r.Reply("Can't " + verb + " host.");
            return;
        }
        t = {member->UserId(), member->Level(), member->RealIp(), member};
    } else if (const PartedMember* parted = FindParted(r.channel, user)) {
        t = {parted->userId, parted->level, parted->realIp, nullptr};
    }
    if (OutOfReach(r, t.level)) {
        r.Reply("Your access level is too low to " + verb + " " + t.userId);
        return;
    }
    if (t.ip == kLoopback) {
        r.Reply("Can't " + verb + " local loopback address (127.0.0.1)");
        return;
    }
    auto kickTarget = [&] {
        if (!kick) return;
        if (t.member && !t.member->Gone())
            KickWithNotices(r, *t.member, user);
        else
            r.Reply("Can't kick " + t.userId + ", user has already parted channel.");
    };
    const std::string address = FormatDottedIPv4(t.ip);
    if (ChannelBan* ban = FindBanAnySuffix(r.channel, t.userId)) {
        ban->expiry = ExpiryFor(minutes);
        r.Reply(ban->userId + " ban duration reset to " + Num(minutes) + " minutes.");
        const bool held =
            t.ip != 0 && std::any_of(ban->addresses.begin(), ban->addresses.end(),
                                     [&](const ChannelBan::Address& a) { return a.ipNet == t.ip; });
        if (held) return kickTarget();
        if (!UsableBanAddress(t.ip)) return;
        ban->addresses.push_back({t.ip, 32});
        r.Reply("Banned new IP for user " + t.userId + " " + address);
    } else {
        if (t.ip == 0) {
            r.Reply("User not found in channel or ban list.  Can not " + verb +
                    " user without at least one IP.");
            return;
        }
        r.channel.Bans().push_front({t.userId, ExpiryFor(minutes), {{t.ip, 32}}});
        r.Reply("Banned user " + t.userId + " " + address + " for " + Num(minutes) + " minutes.");
    }
    BanNotices(r, t.userId, minutes);
    kickTarget();
}

void Ban(Run& r, const Command&) {
    BanUser(r, false);
}

void KickBan(Run& r, const Command&) {
    BanUser(r, true);
}

void BanAddress(Run& r, const Command&) {
    constexpr char kSyntax[] = "Invalid syntax.  try /banip <user> <ip>[/mask 16-32] [minutes]";
    std::vector<std::string> args;
    SplitCommandArgs(args, r.args, 0);
    if (args.size() != 2 && args.size() != 3) return r.Reply(kSyntax);
    const int minutes =
        args.size() == 3 ? BanMinutes(r, args[2]) : r.Setting(chanset::SetDefBanMin);
    std::string_view address = args[1];
    int mask = 32;
    if (address.size() > 7 && address[address.size() - 3] == '/') {
        const int64_t bits = chancmd::ReadNumber(address.substr(address.size() - 2));
        if (bits < 16 || bits > 32) return r.Reply(kSyntax);
        mask = static_cast<int>(bits);
    }
    address = address.substr(0, address.find('/'));
    uint32_t ip = 0;
    if (!ParseDottedIPv4(address, ip) || ip == 0 || ip == 0xFFFFFFFFu) return r.Reply(kSyntax);
    if (ip == kLoopback) return r.Reply("Can't ban local loopback address (127.0.0.1)");
    const std::string& user = args[0];
    const std::string shown = std::string(address) + "/" + Num(mask);
    ChannelBan* ban = FindBan(r.channel, user);
    if (!ban) {
        r.channel.Bans().push_front({user, ExpiryFor(minutes), {{ip, mask}}});
        r.Reply("Banned " + user + " " + shown + " for " + Num(minutes) + " minutes.");
        return;
    }
    ban->expiry = ExpiryFor(minutes);
    r.Reply(ban->userId + " ban duration reset to " + Num(minutes) + " minutes.");
    auto same = std::find_if(ban->addresses.begin(), ban->addresses.end(),
                             [&](const ChannelBan::Address& a) { return a.ipNet == ip; });
    if (same == ban->addresses.end()) {
        ban->addresses.push_back({ip, mask});
        r.Reply("Banned new IP for " + user + " " + shown);
    } else if (mask < same->maskBits) {
        const int old = same->maskBits;
        same->maskBits = mask;
        r.Reply(user + " " + shown + " ban subnet expanded from /" + Num(old) + " to /" +
                Num(mask) + ".");
    }
}

void Unban(Run& r, const Command&) {
    auto remove = [&](const std::string& who) {
        bool removed = false;
        auto& bans = r.channel.Bans();
        for (auto it = bans.begin(); it != bans.end();) {
            if (SameChannelUser(it->userId, who)) {
                r.Reply("Unbanned " + who);
                it = bans.erase(it);
                removed = true;
                continue;
            }
            std::erase_if(it->addresses, [&](const ChannelBan::Address& a) {
                const std::string dotted = FormatDottedIPv4(a.ipNet);
                if (dotted != who) return false;
                r.Reply("Unbanned " + who + " " + dotted);
                removed = true;
                return true;
            });
            ++it;
        }
        return removed;
    };
    const std::string who(r.args);
    if (!remove(who) && !remove(who + kAnySuffix)) r.Reply("User not found in ban list.");
}

void ListBans(Run& r, const Command&) {
    r.Reply("Listing banned users and associated IPs:");
    const uint64_t now = platform::NowMs();
    for (const ChannelBan& b : r.channel.Bans()) {
        if (b.expiry == 0) {
            r.Reply("   <" + b.userId + ">  no expire");
        } else {
            const uint64_t seconds = b.expiry > now ? (b.expiry - now) / 1000 : 0;
            char left[48];
            std::snprintf(left, sizeof left, "(-%llu:%.2u)",
                          static_cast<unsigned long long>(seconds / 60),
                          static_cast<unsigned>(seconds % 60));
            r.Reply("   <" + b.userId + ">  " + left);
        }
        for (const ChannelBan::Address& a : b.addresses)
            r.Reply(std::string("      ")
                        .append(FormatDottedIPv4(a.ipNet))
                        .append(a.maskBits == 32 ? std::string()
                                                 : std::string("/").append(Num(a.maskBits))));
    }
    r.Reply("Banned user listing complete.");
}

void ClearBans(Run& r, const Command&) {
    r.Reply("Cleared all bans.");
    r.channel.Bans().clear();
}

// --- saved configurations -------------------------------------------------------------------

std::string ErrorText(int error) {
    return std::string(std::string_view(std::strerror(error)).substr(0, kMaxErrorText));
}

void SaveConfig(Run& r, const Command&) {
    const int64_t number = chancmd::ReadNumber(r.args);
    if (number < 1 || number > chancfg::kMaxSaved)
        return r.Reply("Invalid syntax.  try /savecfg <1-100>");
    r.Reply("Saving config...");
    errno = 0;
    if (!platform::WriteWholeFile(chancfg::FilePath(static_cast<unsigned>(number)),
                                  chancfg::Render(r.channel))) {
        const int error = errno;
        r.Reply("Error saving config: (" + Num(error) + ") \"" + ErrorText(error) + "\"");
        return;
    }
    r.Reply("Config saved.");
}

void LoadConfig(Run& r, const Command&) {
    const int64_t number = chancmd::ReadNumber(r.args);
    if (number < 1 || number > chancfg::kMaxLoaded)
        return r.Reply("Invalid syntax.  try /loadcfg <1-1000>");
    r.Reply("Loading config...");
    std::string file;
    if (!platform::ReadWholeFile(chancfg::FilePath(static_cast<unsigned>(number)), file,
                                 platform::kMaxDataFileBytes)) {
        const int error = errno;
        r.Reply("Error loading config: (" + Num(error) + ") \"" + ErrorText(error) + "\"");
        return;
    }
    // A line that removes the sender from the channel ends the load.
    for (std::string_view line : chancfg::CommandLines(file)) {
        r.channel.SetConfigLoadMember(&r.sender);
        r.channel.ExecuteCommand(r.sender, line);
        if (r.channel.ConfigLoadMember() != &r.sender) return;
    }
    r.channel.SetConfigLoadMember(nullptr);
    r.Reply("Config loaded.");
}

// --- the table ------------------------------------------------------------------------------

using chanset::Id;

constexpr Command Cmd(std::string_view word, Id need, Handler run, bool echo = true) {
    return {.word = word, .need = need, .echo = echo, .run = run};
}

// In the order the words are tried; a row whose level the sender lacks is passed over.
constexpr Command kCommands[] = {
    Cmd("/opmsg", Id::LevelAuthOpMsg, OpMessage, false),
    Cmd("/login", Id::LevelAuthLogin, Login, false),
    Cmd("/mklogin", Id::LevelAuthLoginEdit, MakeLogin, false),
    Cmd("/rmlogin", Id::LevelAuthLoginEdit, RemoveLogin, false),
    {.row = Row::EchoToSender},
    Cmd("/clearlogins", Id::LevelAuthClearLogins, ClearLogins, false),
    Cmd("/level", Id::Count, ShowLevel),
    Cmd("/channelname", Id::Count, ChannelName, false),
    Cmd("/lslogin", Id::LevelAuthLsLogin, ListLogins),
    Setting("/setvoicelevel", {}, 5, 230, "Set voice minimum level to ",
            Id::LevelAuthSetVoiceLevel),
    Setting("/setchannelvisible", {}, 0, 1, "Set channel visibility level to ",
            Id::LevelAuthSetChannelVisible, "<0 or 1>"),
    Setting("/allowincomingredirect", {}, 0, 1, "Set incoming redirect permission to ",
            Id::LevelAuthAllowIncomingRedirect, "<0 or 1>"),
    Cmd("/setuserlevel", Id::LevelAuthSetUserLevel, SetUserLevel),
    Cmd("/setdeflevel", Id::LevelAuthSetDefLevel, SetDefaultLevel),
    Cmd("/topic", Id::LevelAuthTopic, SetTopic),
    Cmd("/setmotd", Id::LevelAuthSetMotd, SetMotd),
    Cmd("/motd", Id::LevelAuthSetMotd, ShowMotd),
    Cmd("/watchcmds", Id::LevelAuthWatchCmds, WatchCommands),
    Cmd("/banip", Id::LevelAuthBanIp, BanAddress),
    Cmd("/ban", Id::LevelAuthBan, Ban),
    {.word = "/kickban", .need = Id::LevelAuthKick, .need2 = Id::LevelAuthBan, .run = KickBan},
    Cmd("/kick", Id::LevelAuthKick, Kick),
    Cmd("/unban", Id::LevelAuthUnban, Unban),
    Cmd("/listbans", Id::LevelAuthListBans, ListBans),
    Cmd("/clearbans", Id::LevelAuthClearBans, ClearBans),
    {.word = "/limit", .alias = "/setlimit", .need = Id::LevelAuthSetLimit, .run = Limit},
    {.word = "/kickall", .alias = "/clearchannel", .need = Id::LevelAuthKickAll, .run = KickAll},
    Cmd("/redirect", Id::LevelAuthRedirect, RedirectAll),
    Cmd("/setchannelname", Id::LevelAuthSetChannelName, Rename),
    {.row = Row::Gate, .gate = kSettingsLevel},
    Setting("/level_override_floodkick", "/level_fke", 5, 230, "Set flood kick exempt level to "),
    Setting("/level_auth_setvoicelevel", "/level_svl", 5, 230,
            "Set /setvoicelevel min access level to "),
    Setting("/level_margin_setuserlevel", "/level_slagm", 0, 230,
            "Set /setuserlevel access grant margin to "),
    Setting("/level_auth_setuserlevel", "/level_sulauth", 5, 230,
            "Set /setuserlevel minimum authorized level to "),
    Setting("/level_auth_setdeflevel", "/level_sdlauth", 5, 230,
            "Set /setdeflevel minimum authorized level to "),
    Setting("/level_disp_voice", "/level_dispvoice", 5, 255,
            "Set voice display flag min level to "),
    Setting("/level_disp_op", "/level_dispop", 5, 255, "Set operator display flag min level to "),
    Setting("/level_auth_login", "/level_loginmin", 5, 230, "Set login min level to "),
    Setting("/level_auth_loginedit", "/level_loginedit", 5, 230,
            "Set login database edit min level to "),
    Setting("/level_auth_lslogin", "/level_loginlist", 5, 230,
            "Set login database list min level to "),
    Setting("/setdefbanmin", "/defbanmin", 1, 255, "Set default ban minutes to "),
    Setting("/level_override_defbanmin", "/level_defbanminoverride", 5, 230,
            "Set ban with non-default time min level to "),
    Setting("/setssbthreshsec", {}, 1, 250, "Set short-stay threshold seconds to "),
    Setting("/setssbmin", {}, 1, 250, "Set short-stay ban minutes to "),
    Setting("/level_override_ssb", "/level_ssbexempt", 5, 230,
            "Set short-stay ban exempt level to "),
    Setting("/level_view_joinips", "/level_seejoinips", 5, 230, "Set visible join IPs level to "),
    Setting("/level_margin_kickban", {}, 0, 255, "Set kick/ban access level margin to "),
    Setting("/level_auth_banip", {}, 5, 230, "Set /banip command minimum access level to "),
    Setting("/level_auth_topic", {}, 5, 230, "Set /topic command minimum access level to "),
    Setting("/level_auth_setmotd", {}, 5, 230, "Set /setmotd command minimum access level to "),
    Setting("/level_auth_kick", {}, 5, 230, "Set /kick command minimum access level to "),
    Setting("/level_auth_ban", {}, 5, 230, "Set /ban command minimum access level to "),
    Setting("/level_auth_unban", {}, 5, 230, "Set /unban command minimum access level to "),
    Setting("/level_auth_listbans", {}, 5, 230, "Set /listbans command minimum access level to "),
    Setting("/level_auth_clearbans", {}, 5, 230, "Set /clearbans command minimum access level to "),
    Setting("/level_auth_setlimit", {}, 5, 230, "Set /setlimit command minimum access level to "),
    Setting("/level_auth_kickall", {}, 5, 230,
            "Set /kickall /clearchannel commands minimum access level to "),
    Setting("/level_auth_redirect", {}, 5, 230, "Set /redirect command minimum access level to "),
    Setting("/level_auth_setchannelname", {}, 5, 230,
            "Set /setchannelname command minimum access level to "),
    Setting("/level_auth_watchcmds", {}, 5, 230, "Set /watchcmds command minimum access level to "),
    Setting("/level_margin_watchcmds", {}, 0, 230,
            "Set /watchcmds viewing access level margin to "),
    Setting("/level_auth_opmsg", {}, 5, 230, "Set /opmsg command minimum access level to "),
    Setting("/level_view_opmsg", {}, 5, 230, "Set /opmsg viewer minimum access level to "),
    Setting("/level_view_ownlevelchange", {}, 5, 230,
            "Set view own level change with admin name minimum level to "),
    Setting("/level_view_alllevelchange", {}, 5, 230,
            "Set view all level changes with admin name minimum level to "),
    Setting("/level_view_maxlevelchange", {}, 5, 230,
            "Set max access level change that can be seen with admin name to "),
    Setting("/level_view_ownlevelchangeanon", {}, 5, 230,
            "Set view own level change minimum level to "),
    Setting("/level_view_alllevelchangeanon", {}, 5, 230,
            "Set view all level changes minimum level to "),
    Setting("/level_view_maxlevelchangeanon", {}, 5, 230,
            "Set max access level change that can be seen to "),
    Setting("/level_view_kick", {}, 5, 230,
            "Set view kicks with admin user name minimum access level to "),
    Setting("/level_view_longusernames", {}, 5, 255, "Set view long user name threshold to "),
    Setting("/level_view_longusernamechanges", {}, 5, 255,
            "Set view long user name change access level threshold to "),
    Setting("/level_view_kickanon", {}, 5, 230, "Set view kicks minimum access level to "),
    Setting("/level_view_ban", {}, 5, 230,
            "Set view bans with admin user name minimum access level to "),
    Setting("/level_view_bananon", {}, 5, 230, "Set view bans minimum access level to "),
    Setting("/level_view_banduration", {}, 5, 230,
            "Set view ban durations minimum access level to "),
    Setting("/level_override_watchcmdsfilter", {}, 5, 255,
            "Set watchcmds filter override access level to "),
    Setting("/level_view_kickmaxlevel", {}, 5, 255,
            "Set visible kick admin maximum access level to "),
    Setting("/level_view_banmaxlevel", {}, 5, 255,
            "Set visible ban admin maximum access level to "),
    Setting("/level_view_adminflaggedmsg", {}, 5, 230,
            "Set minimum level to see admin flagged messages to "),
    Setting("/level_view_adminflaggedmsgthresh", {}, 5, 230,
            "Set admin flagged message threshold level to "),
    Setting("/level_auth_setchannelvisible", {}, 5, 230,
            "Set /setchannelvisible command minimum access level to "),
    Setting("/level_auth_clearlogins", {}, 5, 230,
            "Set /clearlogins command minimum access level to "),
    Setting("/level_auth_allowincomingredirect", {}, 5, 230,
            "Set /allowincomingredirect command minimum access level to "),
    {.row = Row::Gate, .gate = kConfigLevel},
    Cmd("/savecfg", Id::Count, SaveConfig),
    Cmd("/loadcfg", Id::Count, LoadConfig),
};

bool IsAction(std::string_view word) {
    return word == "/action" || word == "/me" || word == "/emote";
}

// The order of a saved configuration: "=" names a channel value, "" stands for an empty line,
// any other entry is a setting written as "/<name> <value>".
constexpr std::string_view kConfigLayout[] = {"=name",
                                              "",
                                              "setchannelvisible",
                                              "",
                                              "=topic",
                                              "",
                                              "=motd",
                                              "",
                                              "=limit",
                                              "allowincomingredirect",
                                              "",
                                              "setvoicelevel",
                                              "setdeflevel",
                                              "",
                                              "level_view_joinips",
                                              "",
                                              "level_override_floodkick",
                                              "level_auth_setvoicelevel",
                                              "",
                                              "level_margin_setuserlevel",
                                              "level_auth_setuserlevel",
                                              "",
                                              "level_auth_setdeflevel",
                                              "",
                                              "level_disp_voice",
                                              "level_disp_op",
                                              "",
                                              "level_auth_login",
                                              "level_auth_loginedit",
                                              "level_auth_lslogin",
                                              "level_auth_clearlogins",
                                              "",
                                              "setdefbanmin",
                                              "level_override_defbanmin",
                                              "",
                                              "setssbthreshsec",
                                              "setssbmin",
                                              "level_override_ssb",
                                              "",
                                              "level_auth_topic",
                                              "level_auth_setmotd",
                                              "",
                                              "level_auth_kick",
                                              "level_auth_ban",
                                              "level_auth_unban",
                                              "level_auth_banip",
                                              "level_margin_kickban",
                                              "",
                                              "level_auth_listbans",
                                              "level_auth_clearbans",
                                              "",
                                              "level_auth_setlimit",
                                              "level_auth_kickall",
                                              "level_auth_redirect",
                                              "level_auth_setchannelname",
                                              "",
                                              "level_auth_setchannelvisible",
                                              "level_auth_allowincomingredirect",
                                              "",
                                              "level_auth_watchcmds",
                                              "level_margin_watchcmds",
                                              "level_override_watchcmdsfilter",
                                              "",
                                              "level_view_longusernames",
                                              "level_view_longusernamechanges",
                                              "",
                                              "level_view_adminflaggedmsg",
                                              "level_view_adminflaggedmsgthresh",
                                              "",
                                              "level_auth_opmsg",
                                              "level_view_opmsg",
                                              "",
                                              "level_view_ownlevelchange",
                                              "level_view_alllevelchange",
                                              "level_view_maxlevelchange",
                                              "",
                                              "level_view_ownlevelchangeanon",
                                              "level_view_alllevelchangeanon",
                                              "level_view_maxlevelchangeanon",
                                              "",
                                              "level_view_kick",
                                              "level_view_kickanon",
                                              "",
                                              "level_view_ban",
                                              "level_view_bananon",
                                              "level_view_banduration",
                                              "",
                                              ""};

// --- the interpreter ------------------------------------------------------------------------

void Execute(CChannelManager& channel, CHostedMemberConnection& member, std::string_view line) {
    const size_t blank = line.find(' ');
    Run r{.channel = channel,
          .sender = member,
          .word = Lower(line.substr(0, blank)),
          .args = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1),
          .line = line};
    if (IsAction(r.word)) {
        if (r.Level() < r.Setting(chanset::SetVoiceLevel) + 10) {
            channel.EchoCommand(member, line, true);
            r.Reply(kNoPermission);
            return;
        }
        const std::string_view text = TrimEnd(r.args);
        if (text.empty() || text.size() > kMaxLine) return;
        channel.SendToAll(HostFrame::Of(ActionLine{.user = member.DisplayName(), .text = text}));
        return;
    }
    channel.EchoCommand(member, r.Shown(), true);
    for (const Command& c : kCommands) {
        if (c.row == Row::EchoToSender) {
            member.Send(
                CommandEcho{.text = r.Hidden() ? r.Shown() : r.word + " " + std::string(r.args)});
            continue;
        }
        if (c.row == Row::Gate) {
            if (r.Level() < c.gate) break;
            continue;
        }
        if (!c.Names(r.word) || !c.Allows(r)) continue;
        if (c.echo) r.FilteredEcho();
        c.run(r, c);
        return;
    }
    r.Reply(kUnknown);
}

}  // namespace
}  // namespace chancmd

void CChannelManager::ExecuteCommand(CHostedMemberConnection& member, std::string_view line) {
    chancmd::Execute(*this, member, line);
}

// --- numbers --------------------------------------------------------------------------------

int64_t chancmd::ReadNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    constexpr int64_t kEnd = std::numeric_limits<int32_t>::max() + int64_t{1};
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(kEnd, value * 10 + (text[i] - '0'));
    return negative ? -value : value;
}

// --- saved configurations -------------------------------------------------------------------

std::string chancfg::FilePath(unsigned number) {
    return g_programDir + "chcfg" + std::to_string(number) + ".txt";
}

bool chancfg::IsFileName(std::string_view name) {
    constexpr std::string_view kPrefix = "chcfg", kSuffix = ".txt";
    if (name.size() <= kPrefix.size() + kSuffix.size() ||
        CompareAsciiNoCase(name.substr(0, kPrefix.size()), kPrefix) != 0 ||
        CompareAsciiNoCase(name.substr(name.size() - kSuffix.size()), kSuffix) != 0)
        return false;
    const std::string_view number =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool chancfg::Exists(unsigned number) {
    std::string file;
    return platform::ReadWholeFile(FilePath(number), file, platform::kMaxDataFileBytes);
}

std::optional<unsigned> chancfg::AutoLoadNumber(std::string_view name) {
    if (name.empty() || name.size() > 4 || name[0] == '0') return std::nullopt;
    unsigned n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n < 1 || n > kMaxLoaded) return std::nullopt;
    return n;
}

namespace {

// A typed user with blanks (or none at all) came quoted and is read back the same way.
std::string BanUserArg(const std::string& user) {
    if (!user.empty() && user.find(' ') == std::string::npos) return user;
    return '"' + user + '"';
}

}  // namespace

std::string chancfg::Render(const CChannelManager& channel) {
    using chancmd::kConfigLayout;
    std::string out;
    auto line = [&out](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    line("   Tulgo saved channel config");
    line("");
    line("");
    for (std::string_view entry : kConfigLayout) {
        if (entry.empty()) {
            line("");
        } else if (entry == "=name") {
            line("/setchannelname " + channel.Name());
        } else if (entry == "=topic") {
            line("/topic " + channel.Topic());
        } else if (entry == "=motd") {
            line("/setmotd " + channel.RawMotd());
        } else if (entry == "=limit") {
            line("/setlimit " + std::to_string(channel.UserLimit()));
        } else if (const std::optional<chanset::Id> id = chanset::Find(entry)) {
            line("/" + std::string(entry) + " " + std::to_string(channel.Settings()[*id]));
        }
    }
    line("/clearlogins");
    line("");
    for (const ChannelLogin& login : channel.Logins())
        line("/mklogin " + std::to_string(login.level) + " " + login.text);
    line("");
    line("");
    for (const ChannelBan& ban : channel.Bans()) {
        if (ban.expiry != 0) continue;
        for (auto a = ban.addresses.rbegin(); a != ban.addresses.rend(); ++a) {
            const std::string mask = a->maskBits == 32 ? "" : "/" + std::to_string(a->maskBits);
            line("/banip " + BanUserArg(ban.userId) + " " + FormatDottedIPv4(a->ipNet) + mask +
                 " 255");
        }
    }
    line("");
    line("");
    line("");
    return out;
}

std::vector<std::string_view> chancfg::CommandLines(std::string_view file) {
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        const size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        file = end == std::string_view::npos ? std::string_view{} : file.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() > chancmd::kMaxLine || !line.starts_with('/')) continue;
        // A damaged line (a stray byte below 32) is left out; the rest of the file still runs.
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 32; }))
            continue;
        // Command words are read without regard to case, so the guard is too: a file never
        // loads or overwrites another, and never logs in.
        const std::string head = chancmd::Lower(line.substr(0, 8));
        if (head.starts_with("/loadcfg") || head.starts_with("/savecfg") ||
            head.starts_with("/login") || head.starts_with("/lslogin"))
            continue;
        lines.push_back(line);
    }
    return lines;
}
