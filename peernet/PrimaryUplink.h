#pragma once
// A secondary's one connection to its primary. It picks a primary from the host cache (asking a
// cache host when it knows none), logs in, announces the own shared files as the library
// reports them, sends every user-level request as a frame and acts on the replies. Requests
// always overtake share announcements; announcements pause while more than 4 frames wait.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/LibrarySubscriber.h"
#include "net/AsyncConnection.h"
#include "peernet/Messages.h"
#include "peernet/PeerFrame.h"
#include "peernet/PeerHandshake.h"

class CHostCache;

// What the uplink asks of the engine.
class IUplinkHost {
  public:
    virtual ~IUplinkHost() = default;
    virtual std::string GetScreenName() const = 0;
    virtual uint16_t ConnectionType() const = 0;  // "LocalConnectionType" as read at start
    virtual uint16_t TcpListenPort() const = 0;
    virtual std::string AvailabilityText() const = 0;
    virtual CHostCache& HostCache() = 0;
    // Reply 1120: the id the primary gave this user (re-sends the own channel info).
    virtual void SetUserIdSuffix(uint16_t id) = 0;
    // Reply 6010: a result datagram of a search of the own user.
    virtual void MakeSearchResult(const uint8_t* datagram, size_t length, uint32_t ip,
                                  uint16_t port, uint32_t searchId) = 0;
    // Reply 7100: one browse entry of that user.
    virtual void MakeBrowseEntry(const uint8_t* data, size_t length, std::string_view network,
                                 std::string_view user) = 0;
    // Reply 5110: the number the main window knows an incoming message by; its acknowledgement
    // comes back with that number and goes out with these 12 bytes.
    virtual uint32_t RememberMessageId(const uint8_t* messageId) = 0;
    // The connection's status changed (the servers window repaints its strip).
    virtual void OnUplinkStatusChanged() = 0;
};

class CPrimaryUplink : public CAsyncConnection, public CLibrarySubscriber {
  public:
    static constexpr uint64_t kReceiveTimeoutMs = 360000;
    // The primary closes a secondary after 120 s of silence: keep well inside that.
    static constexpr uint64_t kKeepaliveMs = 60000;
    static constexpr uint64_t kNegotiateTimeoutMs = peermsg::kJoinTimeMs;
    static constexpr size_t kMaxQueuedFrames = 16384;
    static constexpr size_t kBacklogFrames = 4;
    static constexpr uint16_t kFirstShareType = 4001;
    static constexpr uint16_t kLastShareType = 4009;

    enum class Protocol {
        Greeting = 0,
        Answer = 10,
        RedirectKey = 100,
        Redirect = 101,
        Negotiated = 1000
    };

    explicit CPrimaryUplink(IUplinkHost& host);
    ~CPrimaryUplink() override;

    // Once a second.
    void Tick();
    // Queues one request frame; false when dropped (not connected, over 3999 bytes, queue
    // full).
    bool Send(uint16_t type, const uint8_t* payload, size_t length);
    bool Send(uint16_t type, const std::vector<uint8_t>& payload) {
        return Send(type, payload.data(), payload.size());
    }
    // False too when a text is over the limit the primary holds it to.
    template <class Request>
    bool Send(const Request& request) {
        std::vector<uint8_t> payload;
        ByteWriter w(payload);
        return request.Encode(w) && Send(Request::kType, payload);
    }
    void SendLogin();                                      // 1001
    void SendAvailability(std::string_view availability);  // 900
    // 909 with the previous user id text, then one 910 per peer (user id text, IP, UDP port).
    struct RenamePeer {
        std::string user;
        uint32_t ip = 0;
        uint16_t port = 0;
    };
    void SendRename(std::string_view previousUserId, const std::vector<RenamePeer>& peers);
    void RequestChannelList();  // 9101
    // The request frames of the engine's network operations.
    void SendWhois(std::string_view network, std::string_view user);  // 5001
    void SendPrivateMessage(std::string_view network, std::string_view user,
                            std::string_view text);  // 5100
    void AcknowledgeMessage(std::string_view network, std::string_view user,
                            const uint8_t* messageId, std::string_view status);  // 5199
    void SendKeywordSearch(uint32_t searchId, uint32_t filter, std::string_view text1,
                           std::string_view text2);                                // 6001
    void SendHashSearch(uint32_t searchId, uint32_t filter, const uint8_t* hash);  // 6002
    void CancelSearch(uint32_t searchId);                                          // 6005
    void Browse(std::string_view network, std::string_view user);                  // 7001
    void CancelBrowse(std::string_view network, std::string_view user);            // 7002
    void RequestDownload(std::string_view network, std::string_view user, std::string_view path,
                         bool mayQueue);  // 8001
    void RequestPush(std::string_view network, std::string_view user,
                     std::string_view path);  // 8010
    void RefuseUpload(std::string_view network, std::string_view user, std::string_view path,
                      uint32_t code);  // 8020
    void ReportUploadQueued(std::string_view network, std::string_view user, std::string_view path,
                            uint32_t position);  // 8030
    void AcceptUpload(std::string_view network, std::string_view user,
                      std::string_view path);  // 8040

    bool IsNegotiated() const {
        return State() == ConnState::Connected && m_protocol == Protocol::Negotiated;
    }
    Protocol ProtocolState() const { return m_protocol; }
    // Seconds since the primary accepted this uplink.
    uint64_t GetUptime() const;
    uint16_t PrimaryUdpPort() const { return m_primaryUdpPort; }
    size_t MainQueueSize() const { return m_mainQueue.size(); }
    size_t ShareQueueSize() const { return m_shareQueue.size(); }
    bool SharesAnnounced() const { return m_sharesAnnounced; }

    // CAsyncConnection
    void OnStatusChanged() override;
    void OnConnect() override;
    void OnClose() override;
    void OnReceive() override;
    void OnSend() override;

    // CLibrarySubscriber
    void OnItemChanged(IObject* item, uint32_t previousState, const std::string* oldName) override;
    void OnQueueDrained();
    void OnQueueBacklog();

    // One reply frame (public for the tests and the fuzzer).
    void Dispatch(uint16_t type, const uint8_t* payload, size_t length);

  private:
    struct QueuedFrame {
        uint16_t type;
        std::vector<uint8_t> payload;
    };

    // Replies: a frame whose fields do not fit, or whose texts are over their limits, is dropped.
    template <class Reply>
    void ToOwnUser(ByteReader& r);
    template <class Reply>
    void On(ByteReader& r);
    void Handle(const peermsg::HostPush& m);
    void Handle(const peermsg::LoginAnswer& m);
    void Handle(const peermsg::IncomingMessage& m);
    void Handle(const peermsg::SearchResultReply& m);
    void Handle(const peermsg::BrowsePage& m);
    void Handle(const peermsg::ChannelListEntry& m);
    void ReceiveOpening();
    void ReceiveFrame();
    void WriteFrames();
    void OnLoginAnswer(uint16_t id);
    void ConnectToPicked();

    IUplinkHost& m_host;
    bool m_sharesAnnounced = false;
    uint16_t m_primaryUdpPort = 0;
    bool m_toCacheHost = false;  // the host picked last came from a bootstrap entry
    uint64_t m_connectStart = 0;
    uint64_t m_lastReceive = 0;
    uint64_t m_lastSend = 0;
    uint64_t m_acceptedAt = 0;
    Protocol m_protocol = Protocol::Greeting;
    std::unique_ptr<PeerHandshake> m_handshake;
    PeerFrameReader m_reader;
    std::vector<uint8_t> m_sending;  // the frame being written, enciphered
    size_t m_sent = 0;
    std::deque<QueuedFrame> m_mainQueue;
    std::deque<QueuedFrame> m_shareQueue;
    bool m_inItem = false;       // inside OnItemChanged
    bool m_resumeAfter = false;  // the queues drained while inside it
};
