#pragma once
// One attached secondary as its primary sees it: the accepted socket under the stream transform,
// the request frames it sends (each checked against the catalogue's length and text limits),
// its searches with their result queues, and the reply frames queued for it. It deletes itself
// when it closes; the destructor withdraws its files from the index.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteWriter.h"
#include "net/AsyncConnection.h"
#include "peernet/Messages.h"
#include "peernet/PeerFrame.h"

class CSecondaryRegistry;
struct TransferNegotiation;

class CSecondaryConnection : public CAsyncConnection {
  public:
    static constexpr uint64_t kReceiveTimeoutMs = 120000;
    static constexpr uint64_t kKeepaliveMs = 90000;
    static constexpr uint64_t kHostPushMs = 30000;
    static constexpr uint64_t kChannelListWindowMs = 300000;
    // Not logged in (request 1001) this long after the accept: closed.
    static constexpr uint64_t kJoinTimeoutMs = peermsg::kJoinTimeMs;
    static constexpr size_t kMaxSearches = 8;
    static constexpr size_t kRepeatSlots = 10;
    static constexpr uint64_t kRepeatWindowMs = 60000;
    static constexpr size_t kMaxQueuedFrames = 16384;
    static constexpr size_t kMaxFramePayload = 3999;
    static constexpr size_t kPastUserIdTexts = 16;

    struct QueuedFrame {
        uint16_t type;
        std::vector<uint8_t> payload;
    };
    struct SecondarySearch {
        uint64_t created = 0;
        uint32_t searchId = 0;
        uint32_t routedId = 0;
        std::deque<QueuedFrame> results;
        uint64_t lastServed = 0;
    };

    CSecondaryConnection(CSecondaryRegistry& registry, uint16_t id);
    ~CSecondaryConnection() override;

    // Takes the accepted socket: false (socket closed) when its peer address cannot be read.
    // Sends the accept block and seeds both stream keys.
    bool AdoptSocket(platform::SocketHandle socket);
    // slot null: the main queue. False when dropped (too long, queue full, not connected).
    bool SendFrame(uint16_t type, const uint8_t* payload, size_t length,
                   SecondarySearch* slot = nullptr);
    template <class Reply>
    bool SendReply(const Reply& reply, SecondarySearch* slot = nullptr) {
        std::vector<uint8_t> payload;
        ByteWriter w(payload);
        reply.Encode(w);
        return SendFrame(Reply::kType, payload.data(), payload.size(), slot);
    }
    // True when one of its searches has the datagram's routed id (the result was queued under
    // that search's id).
    bool DeliverSearchResult(const peermsg::SearchResultReply& result);
    // Sent when this secondary asked for the listing within the last five minutes.
    void SendChannelListEntry(const peermsg::ListedChannel& channel);
    // Once a second: join time, time-out, keepalive, host push.
    void CheckTimers();

    uint16_t Id() const { return m_id; }
    uint16_t ConnectionType() const { return m_connectionType; }
    uint16_t TcpPort() const { return m_tcpPort; }
    bool Firewalled() const { return m_tcpPort == 0; }
    const std::string& UserIdText() const { return m_userIdText; }
    const std::string& AvailabilityText() const { return m_availability; }
    const std::string& PreviousUserIdText() const { return m_previousUserIdText; }
    uint32_t PeerIp() const { return m_peerIp; }
    uint64_t ConnectedAt() const { return m_connectedAt; }
    bool Foreign() const { return m_foreign; }
    bool LoggedIn() const { return m_loggedIn; }
    size_t SearchCount() const { return m_searches.size(); }
    const SecondarySearch& Search(size_t i) const { return m_searches[i]; }
    size_t MainQueueSize() const { return m_mainQueue.size(); }

    // CAsyncConnection
    void OnConnect() override;
    void OnClose() override;
    void OnReceive() override;
    void OnSend() override;

    // One request, as the frame reader hands it over (public for the tests and the fuzzer).
    void Dispatch(uint16_t type, const uint8_t* payload, size_t length);

  private:
    // Requests: each drops a frame whose fields do not fit and closes on an over-long text.
    template <class Request>
    void On(std::span<const uint8_t> payload);
    void Handle(const peermsg::Availability& m);
    void Handle(const peermsg::PreviousUserId& m);
    void OnRenameNotice(std::span<const uint8_t> payload);
    void OnLogin(std::span<const uint8_t> payload);
    void OnShareFile(std::span<const uint8_t> payload);
    void OnShareFolderFiles(std::span<const uint8_t> payload);
    void Handle(const peermsg::UnshareFile& m);
    void Handle(const peermsg::UnshareFolder& m);
    void Handle(const peermsg::Whois& m);
    void Handle(const peermsg::PrivateMessage& m);
    void Handle(const peermsg::MessageAck& m);
    void Handle(const peermsg::Browse& m);
    void OnCancelBrowse(std::span<const uint8_t> payload);
    void Handle(const peermsg::KeywordSearch& m);
    void Handle(const peermsg::HashSearch& m);
    void Handle(const peermsg::CancelSearch& m);
    void Handle(const peermsg::DownloadRequest& m);
    void Handle(const peermsg::PushRequest& m);
    void Handle(const peermsg::UploadRefusal& m);
    void Handle(const peermsg::UploadQueued& m);
    void Handle(const peermsg::UploadAccepted& m);
    void Handle(const peermsg::ChannelListRequest& m);
    template <class Request>
    void Negotiate(const Request& m, TransferNegotiation& t, int check);
    // The file record behind a path: into the index under the path (or its incomplete name).
    void AddIndexFile(std::string_view path, const peermsg::FileRecord& record);
    void RouteSearch(uint32_t searchId, uint32_t filter, bool keyword,
                     std::span<const uint8_t> terms);
    // The repeat table's verdict on a search body's folded value; stores it when admitted.
    bool AdmitSearch(uint32_t value);
    // Starts a search slot for the packet (routed id from the links), newest first.
    SecondarySearch& OpenSearch(uint32_t searchId);
    // Writes queued frames until the socket takes no more.
    void WriteQueued();
    // The next frame to write, enciphered into m_sending; false when every queue is empty.
    bool TakeNextFrame();
    std::string ScreenName() const;
    bool Overflow(std::string_view text, size_t limit, int check);

    CSecondaryRegistry& m_owner;
    uint16_t m_id;
    uint16_t m_connectionType = 0;
    uint16_t m_tcpPort = 0;
    std::string m_userIdText;
    std::string m_availability;
    std::string m_previousUserIdText;
    // User id texts this connection has had: a 909 must name one of them (or carry the
    // current screen name) before 910s may retarget transfers.
    std::vector<std::string> m_pastUserIdTexts;
    uint32_t m_peerIp = 0;
    uint64_t m_connectedAt = 0;
    uint64_t m_lastReceive = 0;
    uint64_t m_lastSend = 0;
    uint64_t m_lastHostPush = 0;
    uint64_t m_channelListRequest = 0;
    bool m_foreign = false;
    bool m_loggedIn = false;
    std::deque<SecondarySearch> m_searches;  // newest first
    struct RepeatSlot {
        uint64_t tick = 0;
        uint32_t value = 0;
        bool used = false;
    };
    RepeatSlot m_repeat[kRepeatSlots];
    PeerFrameReader m_reader;
    std::vector<uint8_t> m_sending;  // the frame being written, enciphered
    size_t m_sent = 0;
    std::deque<QueuedFrame> m_mainQueue;
    // Stamps of the result queues' turns: strictly increasing, so searches served within the
    // same millisecond still take turns.
    uint64_t m_serveSequence = 0;
};
