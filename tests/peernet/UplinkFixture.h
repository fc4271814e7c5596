/*
 * Runs a real CPrimaryUplink on an event loop against a listener whose behaviour the test picks.
 * UplinkFixture puts the listener's address in the host's cache and ticks the uplink;
 * ScriptedPrimary then makes one ScriptedSession for each connection that comes in and passes what
 * arrives to its Read, which handles the handshake first and frames afterwards. The three
 * recorders write to one shared log, so a test can check the order of events across host,
 * deliveries and transfers. The listener has to be open before its record is entered, because the
 * record carries the port.
 */
#pragma once
// A secondary's uplink against a primary scripted in the test over loopback: the primary greets
// (or not), checks the uplink's request block, accepts with an answer block and its keys or
// turns it away with a redirect, then reads and writes frames under the stream transform. The
// host, the main window's deliveries and the transfer manager record what reaches them.
#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/BrowseEntry.h"
#include "net/MasterDelivery.h"
#include "net/SearchResult.h"
#include "peernet/HostCache.h"
#include "peernet/PeerFrame.h"
#include "peernet/PeerHandshake.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/Redirect.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"
#include "support/NullServices.h"
#include "transfers/TransferServices.h"

namespace uplinktest {

using Log = std::vector<std::string>;

// Payload pieces: a text with its NUL, little-endian integers.
inline std::string T(const std::string& text) {
    // The NUL is built by count: a "\0" literal would convert to an empty string and add nothing.
    return text + std::string(1, '\0');
}
inline std::string U16(uint16_t v) {
    // The low byte goes first: 6699 is 0x1A2B and becomes 2B 1A.
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
inline std::string U32(uint32_t v) {
    // The low half goes first as well, so 0x01020304 becomes 04 03 02 01.
    return U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16));
}

inline std::string Bytes(const uint8_t* data, size_t n) {
    // The explicit length keeps NUL bytes inside the data.
    return std::string(reinterpret_cast<const char*>(data), n);
}

// One object plays two parts: the uplink gets it as its host, and its own cache member gets it as
// owner. The log is borrowed and has to outlive it.
class RecordingUplinkHost : public IUplinkHost, public IHostCacheOwner {
  public:
    explicit RecordingUplinkHost(Log& log) : m_log(log) {}

    std::string GetScreenName() const override { return screenName; }
    uint16_t ConnectionType() const override { return 8; }
    uint16_t TcpListenPort() const override { return 6699; }
    std::string AvailabilityText() const override { return "9003 3 of 3 available"; }
    CHostCache& HostCache() override { return cache; }
    void SetUserIdSuffix(uint16_t id) override { m_log.push_back("suffix " + std::to_string(id)); }
    void MakeSearchResult(const uint8_t* datagram, size_t length, uint32_t ip, uint16_t port,
                          uint32_t searchId) override {
        // The datagram is logged as raw bytes between the brackets, so an expected line must hold
        // any NULs of the payload too.
        m_log.push_back("result " + std::to_string(searchId) + " " + std::to_string(ip) + " " +
                        std::to_string(port) + " [" + Bytes(datagram, length) + "]");
    }
    void MakeBrowseEntry(const uint8_t* data, size_t length, std::string_view network,
                         std::string_view user) override {
        m_log.push_back("browse entry " + std::string(network) + " " + std::string(user) + " [" +
                        Bytes(data, length) + "]");
    }
    uint32_t RememberMessageId(const uint8_t* messageId) override {
        m_log.push_back("remember " + Bytes(messageId, 12));
        // Incremented before it is returned: the first message gets 1, the second 2.
        return ++messageIds;
    }
    void OnUplinkStatusChanged() override {
        ++statusChanges;
        // The count is raised first, so the callback sees this change included. The check is
        // needed because calling an empty std::function throws.
        if (onStatus) onStatus();
    }

    // IHostCacheOwner: a secondary's cache.
    bool IsPrimary() const override { return false; }
    // What the cache sends is dropped without a log line, so cache traffic can't disturb a test's
    // expected log.
    void SendDatagram(int, uint32_t, uint16_t, const uint8_t*, size_t) override {}
    bool LinkBusyWithCacheHost() const override { return false; }
    void SendHostAnnouncement(const uint8_t*, size_t) override {}

    std::string screenName = "tester123";
    int statusChanges = 0;
    uint32_t messageIds = 0;
    std::function<void()> onStatus;
    // The cache gets its owner while the host is still under construction. m_log is declared later
    // and bound after this, so the cache's constructor must not call back into a method that logs.
    CHostCache cache{*this};

  private:
    Log& m_log;
};

// Every delivery the uplink makes, as one line of text.
class RecordingDelivery : public NullMasterDelivery {
  public:
    explicit RecordingDelivery(Log& log) : m_log(log) {}
    void DeliverSearchResult(uint32_t, std::unique_ptr<SearchResult>) override {
        m_log.push_back("search result");
    }
    void DeliverBrowseResult(const UserRef& from, std::unique_ptr<BrowseEntry> entry) override {
        // A null entry is logged as "end", telling the close of a listing from one of its rows.
        m_log.push_back("browse " + std::string(from.network) + " " + std::string(from.user) +
                        (entry ? " entry" : " end"));
    }
    void Deliver(const ReceivedMessage& m) override {
        // Kept as a number too, so a test can pass the id on without parsing it out of the line.
        lastMessageId = m.messageId;
        m_log.push_back("message " + std::string(m.network) + " " + std::string(m.user) + " " +
                        std::string(m.text) + " #" + std::to_string(m.messageId));
    }
    void Deliver(const SendMessageResult& m) override {
        m_log.push_back("message result " + std::string(m.network) + " " + std::string(m.user) +
                        " " + std::string(m.reply));
    }
    void Deliver(const WhoisReport& m) override {
        m_log.push_back("whois " + std::string(m.network) + " " + std::string(m.user) +
                        (m.online ? " online " : " failed ") + std::string(m.report));
    }
    size_t Deliver(const ChannelListRow& m) override {
        // An absent topic shows as "(none)", while an empty one leaves only the trailing space.
        // Three users of fifty with no topic end in "3/50 (none)".
        m_log.push_back("channel " + std::string(m.network) + " " + std::string(m.channel) + " " +
                        std::to_string(m.userCount) + "/" + std::to_string(m.userLimit) + " " +
                        std::string(m.topic.value_or("(none)")));
        return 1;
    }

    uint32_t lastMessageId = 0;

  private:
    Log& m_log;
};

// The transfer manager's peer calls, as lines of text.
class RecordingTransfers : public NullTransferManager {
  public:
    explicit RecordingTransfers(Log& log) : m_log(log) {}
    void NotifyPeersOfRename() override { m_log.push_back("notify rename"); }
    std::string UploadSlotsText() const override { return "9003"; }
    void AdmitUploadRequest(std::string_view network, std::string_view user, uint16_t type,
                            std::string_view path, bool mayQueue) override {
        Put("admit", {network, user, std::to_string(type), path, mayQueue ? "queue" : "no-queue"});
    }
    void OnDownloadAccepted(const DownloadAccepted& a) override {
        Put("accepted", {a.reply.network, a.reply.user, a.reply.path, std::to_string(a.ip),
                         std::to_string(a.port), a.ownUser});
    }
    void OnDownloadBusy(const DownloadBusy& b) override {
        // The "-" keeps the number of words the same when the download can't be queued.
        Put("busy", {b.reply.network, b.reply.user, b.reply.path, b.queueable ? "queueable" : "-",
                     std::to_string(b.position)});
    }
    void OnDownloadRemotelyQueued(const DownloadRemotelyQueued& q) override {
        Put("queued", {q.reply.network, q.reply.user, q.reply.path, std::to_string(q.position)});
    }
    void OnDownloadUnavailable(const DownloadReply& r) override {
        Put("unavailable", {r.network, r.user, r.path});
    }
    void OnUploadPushRequest(std::string_view network, std::string_view downloader,
                             std::string_view path, uint32_t ip, uint16_t port,
                             std::string_view own) override {
        Put("push", {network, downloader, path, std::to_string(ip), std::to_string(port), own});
    }
    void OnUploadCancelledRemotely(std::string_view network, std::string_view user,
                                   std::string_view path) override {
        Put("cancelled", {network, user, path});
    }
    void OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t ip,
                       uint16_t port) override {
        Put("renamed", {oldUser, newUser, std::to_string(ip), std::to_string(port)});
    }

  private:
    // Joins the parts with single spaces, so an empty part shows as two spaces in a row. The views
    // may point at temporaries such as a std::to_string result: those live until the call ends,
    // and the line is copied together before that.
    void Put(const char* what, std::initializer_list<std::string_view> parts) {
        std::string line = what;
        for (std::string_view p : parts) line += " " + std::string(p);
        m_log.push_back(line);
    }
    Log& m_log;
};

// One decoded frame. The payload is a copy, so it stays valid when the reader moves on to the next
// frame.
struct Frame {
    uint16_t type;
    std::string payload;
};

// One accepted uplink as the primary sees it.
class ScriptedSession {
  public:
    // Each answer is given only after a full request block has come in. Silent sends nothing back,
    // and WrongKind goes through the same steps as Accept with another kind of block.
    enum class Answer { Accept, Redirect, Silent, WrongKind };

    // Borrowed from the listener, and set before the connection's callbacks are installed.
    testsupport::RecordingConnection* conn = nullptr;
    // Splits Read into its two phases; once set it is never cleared.
    bool answered = false;
    // Only records the check: Read answers an invalid request just the same, so a test has to look
    // at this itself.
    bool requestValid = false;
    std::vector<Frame> frames;

    // Sends one frame under the primary's keys.
    void SendFrame(uint16_t type, const std::string& payload) {
        // Read must have set the send key first, which it does after answering with Accept or
        // WrongKind.
        std::vector<uint8_t> out;
        WritePeerFrame(out, conn->Transform(), type,
                       reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
        conn->SendAll(std::string(out.begin(), out.end()));
    }
    std::vector<uint16_t> Types() const {
        std::vector<uint16_t> types;
        for (const Frame& f : frames) types.push_back(f.type);
        return types;
    }
    size_t Count(uint16_t type) const {
        size_t n = 0;
        for (const Frame& f : frames) n += f.type == type;
        return n;
    }

    // Runs each time bytes arrive. Until the request has been answered they count towards the
    // handshake block; from then on they are frames.
    void Read(Answer answer, const std::vector<HostRecord>& redirect) {
        conn->ReadSome();
        if (!answered) {
            // A partial block stays in received, and the next call goes on from there.
            if (conn->received.size() < kHandshakeBlockSize) return;
            answered = true;
            // The size must match exactly: the uplink has to wait for the answer before sending
            // more, so extra bytes make the request invalid.
            requestValid =
                conn->received.size() == kHandshakeBlockSize &&
                CheckHandshakeBlock(HandshakeKind::UplinkRequest,
                                    reinterpret_cast<const uint8_t*>(conn->received.data()));
            conn->received.clear();
            if (answer == Answer::Redirect) {
                uint8_t key[kRedirectKeySize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
                std::vector<uint8_t> out = EncodeRedirect(key, redirect);
                conn->SendAll(std::string(out.begin(), out.end()));
                // The redirect is the whole conversation: the connection closes and no keys are
                // set.
                conn->Close();
                return;
            }
            // No keys are set on this path, though answered already is.
            if (answer == Answer::Silent) return;
            uint8_t block[kHandshakeBlockSize];
            // The wrong block is built the same way as the right one, so its kind is all the
            // uplink can object to.
            BuildHandshakeBlock(block, answer == Answer::WrongKind ? HandshakeKind::LinkAccept
                                                                   : HandshakeKind::UplinkAccept);
            conn->SendAll(Bytes(block, sizeof block));
            // The keys derive from the very block just sent, taken from the accepting side.
            PeerSessionKeys keys = AcceptorSessionKeys(PeerConnectionFamily::Uplink, block);
            conn->Transform().SetSendKey(keys.send);
            conn->Transform().SetReceiveKey(keys.receive);
            return;
        }
        size_t at = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(conn->received.data());
        // One chunk may hold several frames, or end within one. Feed reports how much it used, and
        // the loop goes on from there.
        while (at < conn->received.size()) {
            size_t used = 0;
            PeerFrameReader::Status s = reader.Feed(data + at, conn->received.size() - at, used);
            at += used;
            if (s == PeerFrameReader::Status::Frame)
                frames.push_back({reader.Type(), Bytes(reader.Payload(), reader.Length())});
            // The rest of the chunk is dropped; frames decoded before the error stay in the list.
            if (s == PeerFrameReader::Status::Error) break;
        }
        conn->received.clear();
    }

  private:
    // Kept between calls to Read, so a frame split over two receives is still put together
    // although received is cleared.
    PeerFrameReader reader;
};

// The callbacks capture this object and read greeting, answer and redirect when they run, so a
// test may change them between connections. It must stay in place while the listener is in use.
class ScriptedPrimary {
  public:
    std::string greeting = "1";  // empty: accept the connection and never greet
    ScriptedSession::Answer answer = ScriptedSession::Answer::Accept;
    std::vector<HostRecord> redirect;
    // Held by pointer because the receive callbacks keep each session's address, which must
    // survive the vector's growth.
    std::vector<std::unique_ptr<ScriptedSession>> sessions;
    // Declared after sessions and so destroyed before them, while the sessions its callbacks point
    // to still exist.
    testsupport::RecordingListener listener;

    // The prepare hook is installed before listening starts, so no connection can arrive without a
    // session.
    uint16_t Open() {
        listener.prepare = [this](testsupport::RecordingConnection& peer) {
            auto session = std::make_unique<ScriptedSession>();
            ScriptedSession* s = session.get();
            s->conn = &peer;
            sessions.push_back(std::move(session));
            peer.onConnect = [this](testsupport::RecordingConnection& self) {
                if (!greeting.empty()) self.SendAll(greeting);
            };
            peer.onReceive = [this, s](testsupport::RecordingConnection&) {
                s->Read(answer, redirect);
            };
        };
        port = listener.Open();
        return port;
    }
    // The newest connection, or null before the first; after a reconnect the earlier sessions
    // remain in the list.
    ScriptedSession* Last() { return sessions.empty() ? nullptr : sessions.back().get(); }

    uint16_t port = 0;
};

inline HostRecord LoopbackRecord(uint16_t tcpPort, uint16_t udpPort = 7001,
                                 const char* ip = "127.0.0.1") {
    HostRecord r;
    r.ip = inet_addr(ip);
    r.udpPort = udpPort;
    r.tcpPort = tcpPort;
    r.linkCapacity = 1;
    r.secondaryCapacity = 1;
    return r;
}

// The uplink, its host and the recording services over the loop, on the manual clock.
class UplinkFixture : public testsupport::NetFixture {
  public:
    UplinkFixture() {
        services().masterDelivery = &delivery;
        services().transferManager = &transfers;
    }
    ~UplinkFixture() {
        // The uplink goes first, while the services it may call are still registered. The pointers
        // are cleared next, before the members they point to are destroyed.
        uplink.reset();
        services().masterDelivery = nullptr;
        services().transferManager = nullptr;
    }

    // Ticks once with the primary as the only known host and runs the loop until the uplink is
    // negotiated and the primary has its login.
    bool Attach(ScriptedPrimary& primary) {
        // Port 0 means not opened yet, so a test may open the primary itself beforehand.
        if (!primary.port) primary.Open();
        host.cache.EnterRecord(LoopbackRecord(primary.port));
        uplink->Tick();
        // Both ends are checked because the uplink can be negotiated before the primary has read
        // the login. Last() is asked anew each time, as the session appears only once the
        // connection is in. The count must be exactly one.
        return RunUntil([&] {
            return uplink->IsNegotiated() && primary.Last() &&
                   primary.Last()->Count(peermsg::kLogin) == 1;
        });
    }
    // Advances the clock a second at a time, ticking the uplink.
    void TickFor(int seconds) {
        // Small steps let the uplink act at each second: TickFor(5) ticks at 1000, 2000 and so on
        // up to 5000 ms from the start, not once after a jump.
        for (int i = 0; i < seconds; ++i) {
            clock.Advance(1000);
            uplink->Tick();
        }
    }
    // Lets the loop carry what is on the way.
    void Settle(int ms = 50) { runner.RunFor(ms); }

    platform::ManualClock clock;
    // The order of these members matters: the recorders bind to the log and the uplink takes the
    // host, so each must be built after what it uses.
    Log log;
    RecordingUplinkHost host{log};
    RecordingDelivery delivery{log};
    RecordingTransfers transfers{log};
    std::unique_ptr<CPrimaryUplink> uplink = std::make_unique<CPrimaryUplink>(host);
};

}  // namespace uplinktest
