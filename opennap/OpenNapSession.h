#pragma once
// The protocol layer of one OpenNap server connection: logs in when the connection is made and
// turns every message the server sends into a call on the main window's deliveries, the
// transfer manager, the user lists or the owning server. Users are named by their nick and the
// owner's network text. Outgoing requests are built by the server and queued here.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>

#include "opennap/Messages.h"
#include "opennap/OpenNapSocket.h"

class COpenNapServer;

// A login password drawn anew for each login when none is stored: 5 to 11 letters and digits,
// a letter first.
std::string MakeRandomPassword();
// The client version reported at a login: one of the '|'-separated alternatives of the list,
// or, for an empty list, 6 to 12 random letters and digits with one inside them made a blank.
std::string MakeClientVersion(std::string_view alternatives);
// ASCII letters folded to lower case; status and server texts are searched this way.
std::string LowerAscii(std::string_view text);

// Up to 1,024 bytes of names, each counted with a separator, newest first; names pushed past
// the end are dropped whole.
class CPackedNameList {
  public:
    static constexpr size_t kBytes = 1024;
    // An empty name, or one that would not fit alone, is not kept.
    void PushFront(std::string_view name);
    // Looks among the names that begin within the first `window` bytes.
    bool Contains(std::string_view name, size_t window = 900) const;
    // Removes the first match within the window; false when there is none.
    bool Remove(std::string_view name, size_t window = 900);
    void Clear();
    size_t Bytes() const { return m_bytes; }

  private:
    // The first name equal to `name` that begins inside the window, or end().
    std::deque<std::string>::const_iterator Find(std::string_view name, size_t window) const;

    std::deque<std::string> m_names;
    size_t m_bytes = 0;
};

class COpenNapSession : public COpenNapSocket {
  public:
    // Upload requests (their bodies as they came) remembered at most, oldest dropped first.
    static constexpr size_t kMaxUploadRequests = 4096;
    // A connection that ends within this time of a notice that the user was killed or banned
    // ended by it.
    static constexpr uint64_t kRefusalMs = 10000;
    // A notice that names no channel and comes this soon after a line or command sent in a
    // channel answers it ("You are muzzled.", "permission denied").
    static constexpr uint64_t kChannelAnswerMs = 2000;
    // Channels of one connection remembered at most.
    static constexpr size_t kMaxChannels = 256;
    // Users kept as reported online at most (as many as a hotlist holds).
    static constexpr size_t kMaxOnlineUsers = 4096;
    static constexpr int kTextSendingShares = 3895;
    static constexpr int kTextLeftToSend = 3897;

    explicit COpenNapSession(COpenNapServer& owner);
    ~COpenNapSession() override;

    void OnStatusChanged() override;
    std::string GetStatusText() override;

    // One packet from the server; public so the dispatcher can be driven without a
    // connection. The payload is NUL-terminated at its length.
    void OnMessage(uint16_t type, char* payload, size_t length) override;

    // Set by the login's acknowledgement; cleared at the next connect, so it still tells after
    // a close that the last connection had logged in.
    bool IsLoggedIn() const { return m_loggedIn; }
    // Connected and logged in.
    bool IsReady() const;
    uint64_t StatsTick() const { return m_statsTick; }
    void StampStatsTick(uint64_t tick) { m_statsTick = tick; }
    uint64_t ConnectTick() const { return m_connectTick; }
    // Drops remembered upload requests older than maxAgeMs.
    void ExpireUploadRequests(uint64_t now, uint64_t maxAgeMs);
    size_t UploadRequestCount() const { return m_uploadRequests.size(); }
    // Logins acknowledged and connections ended for good since the session was made, so that
    // whoever looks now and then misses none of them.
    uint32_t LoginCount() const { return m_logins; }
    uint32_t EndCount() const { return m_ends; }
    const CPackedNameList& Pongs() const { return m_pongs; }
    // The own user asked to leave the channel: the server's part that follows is no removal.
    void NotePartAsked(std::string_view channel);
    // A line or command went to the channel.
    void NoteChannelRequest(std::string_view channel);
    // The server said the user signed on (209) and has not said it signed off since, on this
    // connection.
    bool ReportsOnline(std::string_view user) const;
    const CPackedNameList& WantQueue() const { return m_wantQueue; }

    // The listening port moved: a logged-in session tells the server the new data port (a login
    // under way, at its acknowledgement). A server that knows no such message is logged in to
    // again, the new port in the login.
    void OnListenPortChanged();

  protected:
    void OnConnect() override;
    void OnClose() override;
    void OnQueueEmpty() override;
    void OnQueueBacklog() override;

  private:
    struct UploadRequest {
        uint64_t tick;
        std::string payload;
    };

    // How a message type is handled: its body decoded and handed to a handler, or dropped when
    // it does not decode. No handler: known, and nothing to do.
    struct Route {
        uint16_t type;
        void (*handle)(COpenNapSession& session, std::string_view body);
    };
    static const Route kRoutes[];
    template <class Message, void (COpenNapSession::*Handle)(const Message&)>
    static void Decoded(COpenNapSession& session, std::string_view body);
    template <void (COpenNapSession::*Handle)()>
    static void Bodiless(COpenNapSession& session, std::string_view body);

    void OnLoggedIn();
    void OnLoginError(std::string_view text);
    // A server notice (404, or 0 after the login) that tells the user it was killed or banned.
    void NoteRefusal(std::string_view text);
    // The server put the user out: the server is held for the user, its group waits.
    void Refused();
    // The server's error says it does not know the data-port change this session sent.
    bool RefusesPortChange(std::string_view error) const;
    void Dispatch(uint16_t type, std::string_view payload);
    void ServerLine(uint16_t type, std::string_view payload);

    void OnSearchResult(const napmsg::SearchHit& hit);
    void OnSearchEnd();
    void OnDownloadAck(const napmsg::TransferPeer& peer);
    void OnPushNotice(const napmsg::TransferPeer& peer);
    void OnPrivateMessage(const napmsg::PrivateMessage& message);
    void OnDownloadError(const napmsg::UserFile& request);
    void OnUploadCancelled(const napmsg::UserFile& request);
    void OnUserSignOn(const napmsg::UserName& name);
    void OnUserSignOff(const napmsg::UserName& name);
    void OnBrowseEntry(const napmsg::BrowseFile& file);
    void OnBrowseEnd(const napmsg::UserName& name);
    void OnServerStats(const napmsg::ServerStats& stats);
    void OnJoinAck(const napmsg::ChannelName& name);
    void OnParted(const napmsg::ChannelName& name);
    void OnChannelMessage(const napmsg::ChannelMessage& message);
    void OnChannelAction(const napmsg::ChannelMessage& message);
    void OnChannelUserJoined(const napmsg::ChannelMember& member);
    void OnChannelUserListEntry(const napmsg::ChannelMember& member);
    void OnChannelUserParted(const napmsg::ChannelMember& member);
    void OnChannelTopic(const napmsg::ChannelTopic& topic);
    void OnChannelListEntry(const napmsg::ChannelListEntry& entry);
    void OnChannelListEnd();
    void OnWhois(const napmsg::WhoisReply& reply);
    void OnWhowas(const napmsg::WhowasReply& reply);
    void OnUploadRequest(const napmsg::UploadRequest& request);
    void OnQueueLimit(const napmsg::QueueLimit& limit);
    void OnPing(const napmsg::Ping& ping);
    void OnPong(const napmsg::Pong& pong);
    void ChannelMemberEntry(const napmsg::ChannelMember& member, bool initialList);
    // A server line that concerns a channel of this connection (it names the channel, or, for a
    // notice, answers what was just sent in one) is shown in the channel's window too.
    void ChannelNotice(uint16_t type, std::string_view payload, bool answeredMessage);
    // The connection ended: the users it reported go offline unless another logged-in server
    // of the group still reports them.
    void TakeUsersOffline();

    COpenNapServer& m_owner;
    bool m_loggedIn = false;
    uint16_t m_announcedPort = 0;   // the data port the server was last told
    bool m_portChangeSent = false;  // since the login
    bool m_relogin = false;         // the close under way is for a new login
    uint32_t m_logins = 0;
    uint32_t m_ends = 0;
    uint64_t m_statsTick = 0;
    uint64_t m_connectTick = 0;
    std::string m_refusal;  // the last notice of a kill or ban, as shown
    uint64_t m_refusalTick = 0;
    CPackedNameList m_pongs;
    CPackedNameList m_wantQueue;
    std::deque<UploadRequest> m_uploadRequests;  // newest first
    std::set<std::string, std::less<>> m_online;
    std::set<std::string, std::less<>> m_channels;    // joined on this connection
    std::set<std::string, std::less<>> m_partsAsked;  // the own user's parts not yet answered
    std::string m_requestChannel;                     // of the last line or command
    uint64_t m_requestTick = 0;
};
