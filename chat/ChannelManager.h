#pragma once
// The peer network's chat channels: the ones this client has joined and the one it hosts. The
// engine calls IChannelManager on services().channelManager while one is registered (while none
// is, it closes a channel member's socket and skips the rest); CChannelManager is the one the
// client stack makes.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/ChannelMemberOwner.h"
#include "chat/ChannelSettings.h"
#include "core/Services.h"
#include "platform/Socket.h"

class CChannelMemberConnection;
class CHostedMemberConnection;
class CPeerNetEngine;
struct HostFrame;

class IChannelManager {
  public:
    virtual ~IChannelManager() = default;
    // On every engine reset: the hosted channel and the joined channels are dropped.
    virtual void Reset() = 0;
    // Once a second while the engine runs.
    virtual void Tick() = 0;
    // A caller that sent a member handshake block (primary mode only); the manager owns the
    // socket from the call on, whether it takes the member or closes it.
    virtual void AcceptMember(platform::SocketHandle socket) = 0;
    // Sends the own connection type and address to every joined channel again (after a new
    // screen name or user-id suffix).
    virtual void ResendOwnInfo() = 0;

    // The network's channel operations, in both modes. A channel text is the name, "_", 8 hex
    // digits of the host's IP and 4 of its TCP port. A manager that has no channels ignores them.
    virtual void JoinChannel(std::string_view /*channel*/, std::string_view /*login*/) {}
    virtual int PartChannel(std::string_view /*channel*/) { return 0; }
    virtual void SendText(std::string_view /*channel*/, std::string_view /*line*/) {}
    // Starts hosting a channel of that name (at most 40 characters; primary mode only); false
    // when it cannot.
    virtual bool HostChannel(std::string_view /*name*/) { return false; }
    virtual bool IsHosting() const { return false; }
    // A channel-listing query: when a channel is hosted, has a member and is visible, the 'G'
    // answer for queryId goes to ipNet and port through the engine's SendDatagram (so an answer
    // to the own address comes back like any other). Otherwise nothing.
    virtual void SendListingEntry(uint32_t /*ipNet*/, uint16_t /*port*/, uint32_t /*queryId*/) {}
};

// What the manager needs of the peer network engine (tests give a fake).
class IChannelEngine {
  public:
    virtual ~IChannelEngine() = default;
    virtual bool IsRunningPrimary() const = 0;
    // The port this client's incoming connections listen on; 0 for none.
    virtual uint16_t OwnTcpPort() const = 0;
    // The own user as members announce it: user id, connection type, address, files.
    virtual MemberOwnInfo OwnInfo() const = 0;
    // The 'G' answer to a channel-listing query.
    virtual void SendListing(uint32_t ipNet, uint16_t port, uint32_t queryId, uint32_t members,
                             uint32_t limit, std::string_view name, std::string_view topic) = 0;
};

// The engine's answers for the manager.
class CEngineChannelSide : public IChannelEngine {
  public:
    explicit CEngineChannelSide(CPeerNetEngine& engine) : m_engine(engine) {}
    bool IsRunningPrimary() const override;
    uint16_t OwnTcpPort() const override;
    MemberOwnInfo OwnInfo() const override;
    void SendListing(uint32_t ipNet, uint16_t port, uint32_t queryId, uint32_t members,
                     uint32_t limit, std::string_view name, std::string_view topic) override;

  private:
    CPeerNetEngine& m_engine;
};

// Two ids of the same peer-network user (they may differ in their last 5 characters).
bool SameChannelUser(std::string_view a, std::string_view b);

// A ban of the hosted channel: a user (any id of the same peer-network user) and addresses.
struct ChannelBan {
    struct Address {
        uint32_t ipNet = 0;
        int maskBits = 32;  // 16..32
    };
    std::string userId;
    uint64_t expiry = 0;  // monotonic ms; 0: never
    std::vector<Address> addresses;

    bool Matches(std::string_view user, uint32_t ipNet) const;
};

// A member that left: what "/ban" of a user no longer there needs.
// A "/mklogin" entry: who gives the text gets the level.
struct ChannelLogin {
    std::string text;
    int level = 0;
};

struct PartedMember {
    std::string userId;
    int level = 0;
    uint32_t realIp = 0;
};

class CChannelManager : public IChannelManager, public IChannelMemberOwner {
  public:
    static constexpr size_t kMaxJoined = 8;
    static constexpr size_t kMaxNameText = 40;
    static constexpr size_t kMaxTopic = 128;
    static constexpr size_t kMaxMotd = 800;
    static constexpr size_t kMaxSentText = 470;
    static constexpr uint32_t kStartLimit = 40;
    static constexpr size_t kMaxPartRecords = 250;
    static constexpr size_t kMembersPerAddress = 3;
    static constexpr size_t kMaxSpeakerName = 64;
    static constexpr char kNoVoiceText[] = "You don't have a voice.";
    // Why a join is not even tried.
    static constexpr char kTooManyJoinedText[] =
        "eight channels are joined already; leave one to join another";
    static constexpr char kNoHostText[] = "the channel's name gives no host address";
    static constexpr char kNameTooLongText[] = "the channel's name is too long";

    explicit CChannelManager(IChannelEngine& engine);
    ~CChannelManager() override;
    CChannelManager(const CChannelManager&) = delete;
    CChannelManager& operator=(const CChannelManager&) = delete;

    // IChannelManager
    void Reset() override;
    void Tick() override;
    void AcceptMember(platform::SocketHandle socket) override;
    void ResendOwnInfo() override;
    void JoinChannel(std::string_view channel, std::string_view redirect) override;
    int PartChannel(std::string_view channel) override;
    void SendText(std::string_view channel, std::string_view text) override;
    bool HostChannel(std::string_view name) override;
    bool IsHosting() const override { return m_userLimit != 0 && !m_name.empty(); }
    void SendListingEntry(uint32_t ipNet, uint16_t port, uint32_t queryId) override;

    // IChannelMemberOwner
    MemberOwnInfo OwnInfo() const override { return m_engine.OwnInfo(); }
    void OnMemberClosed(CChannelMemberConnection& member) override;

    // --- the hosted channel, for its members and the host commands ---
    const std::string& Name() const { return m_name; }
    const std::string& Topic() const { return m_topic; }
    void SetTopic(std::string_view topic);
    const std::string& Motd() const { return m_motd; }
    // The message of the day as typed, with the two characters "\n" for its line breaks.
    const std::string& RawMotd() const { return m_rawMotd; }
    void SetMotd(std::string_view raw);
    // A new name for the hosted channel: cut to 40 characters, control characters blanked.
    void SetName(std::string_view name);
    uint32_t UserLimit() const { return m_userLimit; }
    void SetUserLimit(uint32_t limit) { m_userLimit = limit; }
    chanset::Values& Settings() { return m_settings; }
    const chanset::Values& Settings() const { return m_settings; }
    // The members in accept order (the first is the host's own user); closed ones are skipped.
    std::vector<CHostedMemberConnection*> Members() const;
    std::vector<CChannelMemberConnection*> JoinedChannels() const;
    const std::list<ChannelBan>& Bans() const { return m_bans; }
    std::list<ChannelBan>& Bans() { return m_bans; }
    const std::list<PartedMember>& PartedMembers() const { return m_parted; }
    std::vector<ChannelLogin>& Logins() { return m_logins; }
    const std::vector<ChannelLogin>& Logins() const { return m_logins; }

    // The member flags byte (operator, voiced) for a level.
    uint8_t FlagsFor(int level) const;
    // The join's name check: true when refused. displayName gets the id without its suffix.
    bool CheckUserName(std::string_view userId, const CHostedMemberConnection* member,
                       std::string& displayName) const;
    bool IsBanned(std::string_view userId, uint32_t ipNet) const;
    void SendUserList(CHostedMemberConnection& joiner);
    void SendMotd(CHostedMemberConnection& member);
    void AnnounceJoin(CHostedMemberConnection& member);
    void AnnounceInfoChange(std::string_view oldUserId, uint32_t oldIp, uint16_t oldPort,
                            std::string_view userId, uint32_t ip, uint16_t port,
                            uint16_t connectionType, uint32_t files, int level);
    void RecordPart(const CHostedMemberConnection& member);
    void ShortStayBan(const CHostedMemberConnection& member);
    void OnMemberText(std::string_view text, CHostedMemberConnection& member);
    // A typed line beginning with "/": the host commands (ChannelCommands.cpp).
    void ExecuteCommand(CHostedMemberConnection& member, std::string_view line);
    // The member whose saved configuration is being run; cleared when it goes.
    const CHostedMemberConnection* ConfigLoadMember() const { return m_configLoad; }
    void SetConfigLoadMember(CHostedMemberConnection* member) { m_configLoad = member; }
    const IChannelEngine& Engine() const { return m_engine; }
    // A joined member by display name, else by user id.
    CHostedMemberConnection* FindMember(std::string_view name) const;
    void EchoCommand(const CHostedMemberConnection& sender, std::string_view text, bool unfiltered);
    // A member's connection closed: a joined one's part is recorded (and a short stay banned,
    // unless it was kicked); it goes at the next step.
    void OnMemberGone(CHostedMemberConnection& member, bool joined, bool kicked = false);
    // A login attempt from the address: false when its limits (5 in 30 s, 16 in 10 min) are
    // spent. Kept per address, so a reconnect does not start afresh.
    bool RecordLoginAttempt(uint32_t realIp);
    // The frame to every joined member.
    void SendToAll(const HostFrame& frame);

  private:
    struct LoginHistory {
        std::vector<uint64_t> ticks;  // newest first, at most 16
    };
    void ResetHostedChannel();
    bool IsOwnMemberSocket(platform::SocketHandle socket) const;
    void ScheduleSweep();
    void Sweep();
    void DropJoinedChannels();

    IChannelEngine& m_engine;
    std::vector<std::unique_ptr<CChannelMemberConnection>> m_joined;
    std::vector<std::unique_ptr<CHostedMemberConnection>> m_members;
    uint32_t m_userLimit = 0;
    std::string m_name;
    std::string m_topic;
    std::string m_motd;
    std::string m_rawMotd;
    chanset::Values m_settings;
    std::list<ChannelBan> m_bans;      // newest first
    std::list<PartedMember> m_parted;  // newest first
    std::vector<ChannelLogin> m_logins;
    CHostedMemberConnection* m_configLoad = nullptr;
    std::map<uint32_t, LoginHistory> m_loginAttempts;
    bool m_sweepPosted = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
