/*
 * Runs a real client session against a small server inside the same process and turns what the
 * session does into text that a test can compare. NapFixture puts its recorders into the global
 * services, and they all write to one log, so the order of calls is kept across services. Start()
 * opens the listener and connects; each caller becomes a NapPeer, whose bytes are framed into
 * packets, answered by the script and kept. A test then waits with WaitFor() or Settle(), which
 * run the loop, and reads the peer's packets or empties the log with Take(). Feed() and
 * FeedLogin() need none of this network path.
 */
#pragma once
// One COpenNapServer against an OpenNap server scripted in the test over loopback, on the
// manual clock. The scripted server frames what the client sends into packets, answers a login
// (3, or a login error), can play a meta server, and sends whatever a test gives it. The main
// window's deliveries, the transfer manager and the user lists record every call as one line
// ("what|arg|arg..."); the group link counts what the server asks of its group. Feed() hands a
// packet straight to the session's dispatcher, without a connection.
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "chat/UserListsService.h"
#include "core/Util.h"
#include "net/BrowseEntry.h"
#include "net/MasterDelivery.h"
#include "net/SearchResult.h"
#include "opennap/OpenNapGroupLink.h"
#include "opennap/OpenNapServer.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"
#include "support/NullServices.h"
#include "transfers/TransferServices.h"

namespace naptest {

using Log = std::vector<std::string>;

// The payload is held without its length, which WireBytes() works out when sending and
// NapPeer::Take() uses up when reading.
struct Packet {
    uint16_t type = 0;
    std::string payload;
    bool operator==(const Packet&) const = default;
};
// gtest finds this by the argument's type, so it has to stay in the namespace of Packet. A failure
// then prints 610 "bob" in place of raw bytes.
inline void PrintTo(const Packet& p, std::ostream* os) {
    *os << p.type << " \"" << p.payload << '"';
}

// A packet's bytes on the wire: u16 length, u16 type (little-endian), payload.
inline std::string WireBytes(uint16_t type, std::string_view payload) {
    // Type 610 (0x0262) with "bob" gives the bytes 03 00 62 02 and then the three letters. The
    // length counts the payload only, not the four bytes of the header, and has 16 bits, so a
    // payload may have at most 65535 bytes.
    std::string out;
    out += static_cast<char>(payload.size() & 0xFF);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(type & 0xFF);
    out += static_cast<char>(type >> 8);
    out += payload;
    return out;
}

// "what|a|b|c": one recorded call.
inline std::string Line(std::string_view what, std::initializer_list<std::string_view> parts) {
    // The parts are not escaped: a bar inside a text looks like one more field, and an empty last
    // part leaves the line ending in a bar.
    std::string line(what);
    for (std::string_view p : parts) {
        line += '|';
        line += p;
    }
    return line;
}

// The shared base of the three recorders. It only refers to the log, which must therefore outlive
// it; NapFixture declares the log before them for that reason.
class Recorder {
  public:
    explicit Recorder(Log& log) : m_log(log) {}

  protected:
    // Returns nothing, so an override that is void itself can write "return Put(...)" to leave
    // early. The parts are copied into the line, so temporary strings may be passed.
    void Put(std::string_view what, std::initializer_list<std::string_view> parts) {
        m_log.push_back(Line(what, parts));
    }
    // Takes the widest unsigned type, so an 8-bit field is written as a number and not as a
    // character.
    static std::string N(uint64_t v) { return std::to_string(v); }

  private:
    Log& m_log;
};

// Recorder is a private base, so tests cannot write to the log through this class. A delivery that
// is not overridden here leaves no line in the log.
class NapDelivery : public NullMasterDelivery, Recorder {
  public:
    explicit NapDelivery(Log& log) : Recorder(log) {}

    void DeliverSearchResult(uint32_t id, std::unique_ptr<SearchResult> r) override {
        // A null result is the end of the search, so it must be handled before any field is read.
        if (!r) return Put("results-end", {N(id)});
        // Only the presence of a hash is recorded, not its bytes. The result itself is freed when
        // this returns, as the call took it over.
        Put("result",
            {N(id), r->path, r->Name(), N(r->size), N(r->availableSize), N(r->bitrate),
             N(r->frequency), N(r->duration), r->user, N(r->connectionClass), N(r->address),
             r->network, r->availabilityText, IsNullHash(r->contentHash) ? "nohash" : "hash"});
    }
    void DeliverBrowseResult(const UserRef& u, std::unique_ptr<BrowseEntry> e) override {
        // As with the search results, null ends the list, here for one user on one network.
        if (!e) return Put("browse-end", {u.network, u.user});
        Put("entry", {u.network, u.user, e->path, e->Name(), N(e->size), N(e->available),
                      N(e->bitrate), N(e->sampleRate), N(e->duration)});
    }
    void Deliver(const ReceivedMessage& m) override {
        Put("pm", {m.network, m.user, m.text, N(m.messageId)});
    }
    void Deliver(const SendMessageResult& m) override { Put("sent", {m.network, m.user, m.reply}); }
    void Deliver(const WhoisReport& m) override {
        Put("whois", {m.network, m.user, m.online ? "online" : "offline", m.report});
    }
    void ShowChannelListWnd(const NetworkRef& n) override { Put("window-list", {n.network}); }
    // The user comes before the network in this line and in "window-message", the other way round
    // from the lines for messages and channels: "window-whois|Bob|@|0" in the command tests.
    void ShowWhoisWnd(const UserRef& u, uint16_t c) override {
        Put("window-whois", {u.user, u.network, N(c)});
    }
    void ShowSendMessageWnd(const UserRef& u) override {
        Put("window-message", {u.user, u.network});
    }
    size_t Deliver(const ChannelListRow& m) override {
        // A row without a topic closes the list. A channel whose topic is empty still has one, and
        // is recorded as a normal row that ends in a bar.
        if (!m.topic) {
            Put("channel-list-end", {m.network, m.channel});
        } else {
            Put("channel-list", {m.network, m.channel, N(m.userCount), N(m.userLimit), *m.topic});
        }
        return 1;
    }
    void OnChannelJoined(const ChannelRef& c, std::optional<std::string_view> host) override {
        // A missing host is written as "-", so that it differs from a host that is present but
        // empty.
        Put("joined", {c.network, c.channel, host.value_or("-")});
    }
    void OnChannelParted(const ChannelParted& m) override {
        // The third field is there only for a removal, so a test that compares whole lines tells
        // the two cases apart.
        if (m.removed) return Put("parted", {m.network, m.channel.value_or("-"), "removed"});
        Put("parted", {m.network, m.channel.value_or("-")});
    }
    void Deliver(const ChannelLine& m) override {
        Put("channel-line", {m.network, m.channel, m.text});
    }
    void OnChannelUserEntry(const ChannelUser& u, const ChannelUserEntry& e) override {
        Put("member", {u.network, u.channel, u.user, N(e.connectionClass), N(e.sharedFiles),
                       e.initialList ? "initial" : "joined"});
    }
    void OnChannelUserParted(const ChannelUser& u, const ChannelUserPart&) override {
        Put("member-left", {u.network, u.channel, u.user});
    }
    void Deliver(const ChannelMessage& m) override {
        Put("say", {m.network, m.channel, m.user, m.text, m.bracketFlag ? "1" : "0"});
    }
    void Deliver(const ChannelAction& m) override {
        Put("action", {m.network, m.channel, m.user, m.text});
    }
    void Deliver(const ChannelTopic& m) override { Put("topic", {m.network, m.channel, m.topic}); }
    void JoinChannel(const ChannelRef& c) override { Put("join", {c.network, c.channel}); }
    // Counted and not recorded, so refreshes do not get between the lines a test compares. Calls
    // with a number other than 1 are ignored.
    void RefreshServersWnd(int which) override {
        if (which == 1) ++refreshes;
    }
    // Both the echo of a typed command and the server's answers arrive here, which makes "line"
    // the entry the command tests look for.
    void Deliver(const ServerMessage& m) override { Put("line", {m.server, m.text}); }

    // Grows for the fixture's whole life; Take() on the log does not reset it.
    int refreshes = 0;
};

class NapTransfers : public NullTransferManager, Recorder {
  public:
    explicit NapTransfers(Log& log) : Recorder(log) {}

    // Hands out the public member below, so a test sets what the server is told about running
    // transfers by writing to it.
    TransferCounts Counts() const override { return counts; }
    void AdmitUploadRequest(std::string_view network, std::string_view user, uint16_t type,
                            std::string_view path, bool mayQueue) override {
        Put("admit", {network, user, N(type), path, mayQueue ? "may-queue" : "no-queue"});
    }
    void OnDownloadAccepted(const DownloadAccepted& a) override {
        Put("accepted",
            {a.reply.network, a.reply.user, a.reply.path, N(a.ip), N(a.port), a.ownUser});
    }
    // An unknown position is written as "-1", so a test can tell it from a real one without using
    // the constant.
    void OnDownloadBusy(const DownloadBusy& b) override {
        Put("busy", {b.reply.network, b.reply.user, b.reply.path,
                     b.queueable ? "queueable" : "not-queueable",
                     b.position == DownloadBusy::kPositionUnknown ? "-1" : N(b.position)});
    }
    void OnDownloadRemotelyQueued(const DownloadRemotelyQueued& q) override {
        Put("queued", {q.reply.network, q.reply.user, q.reply.path, N(q.position)});
    }
    void OnDownloadUnavailable(const DownloadReply& r) override {
        Put("unavailable", {r.network, r.user, r.path});
    }
    // "offline" stands for a download here, while the user lists write "offline-user".
    // Seen("offline") would match both, and Seen("offline|") only this one.
    void OnDownloadNetworkOffline(const DownloadReply& r) override {
        Put("offline", {r.network, r.user, r.path});
    }
    void OnUploadPushRequest(std::string_view network, std::string_view downloader,
                             std::string_view path, uint32_t ip, uint16_t port,
                             std::string_view own) override {
        Put("push", {network, downloader, path, N(ip), N(port), own});
    }
    void OnUploadCancelledRemotely(std::string_view network, std::string_view user,
                                   std::string_view path) override {
        Put("cancelled", {network, user, path});
    }

    TransferCounts counts;
};

// Records the changes to the users' online state and to the ignore list in the same log as the
// other two, so a test can check their order against the lines shown.
class NapUserLists : public NullUserLists, Recorder {
  public:
    explicit NapUserLists(Log& log) : Recorder(log) {}

    void SetOnline(std::string_view network, std::string_view user) override {
        Put("online", {network, user});
    }
    void SetOffline(std::string_view network, std::string_view user) override {
        Put("offline-user", {network, user});
    }
    void SetOfflineByName(std::string_view network) override { Put("all-offline", {network}); }
    void RegisterWithServer(std::string_view network) override { Put("register", {network}); }
    void AddToIgnore(std::string_view network, std::string_view user) override {
        Put("ignore", {network, user});
    }
    void RemoveFromIgnore(std::string_view network, std::string_view user) override {
        Put("unignore", {network, user});
    }
};

// Stands in for the server's group with fixed answers: nobody else is logged in and no user was
// reported elsewhere, so the server under test acts as if it were alone.
class FakeGroupLink : public IOpenNapGroupLink {
  public:
    void MoveServerToFront(COpenNapServer&) override { ++movesToFront; }
    int CountConnecting() const override { return connecting; }
    void WaitForUser() override { ++waitsForUser; }
    bool OtherLoggedIn(const COpenNapServer&) const override { return false; }
    bool ReportedOnlineElsewhere(const COpenNapServer&, std::string_view) const override {
        return false;
    }

    int movesToFront = 0;
    // Set by a test and read by the server, whereas the two counters around it are written by the
    // server's calls and read by the test.
    int connecting = 0;
    int waitsForUser = 0;
};

// One client connection as the scripted server sees it.
class NapPeer {
  public:
    // Set when the connection is handed over in ScriptedNapServer::Open(). Send() and Take() use
    // it without a check, so it has to be set before them.
    testsupport::RecordingConnection* conn = nullptr;
    // The whole history of the connection, which is never shortened. A test that wants only the
    // new packets has to remember how far it has read.
    std::vector<Packet> packets;

    void Send(uint16_t type, std::string_view payload) { conn->SendAll(WireBytes(type, payload)); }
    size_t Count(uint16_t type) const {
        size_t n = 0;
        for (const Packet& p : packets) n += p.type == type;
        return n;
    }
    // The payloads of one type, in order.
    std::vector<std::string> Payloads(uint16_t type) const {
        std::vector<std::string> out;
        for (const Packet& p : packets)
            if (p.type == type) out.push_back(p.payload);
        return out;
    }
    std::vector<uint16_t> Types() const {
        std::vector<uint16_t> out;
        for (const Packet& p : packets) out.push_back(p.type);
        return out;
    }
    // Frames what arrived; returns the packets completed by it.
    std::vector<Packet> Take() {
        // The new bytes are moved to the peer's own buffer and cleared on the connection,
        // otherwise the next call would add them a second time.
        conn->ReadSome();
        m_buffer += conn->received;
        conn->received.clear();
        std::vector<Packet> done;
        // One read can bring several packets or just a piece of one, so this goes on while at
        // least a full header is there.
        while (m_buffer.size() >= 4) {
            // Read as unsigned bytes, because a plain char may be negative from 0x80 up and would
            // spoil the sums below. The pointer is taken anew in each pass, since erase() moves
            // the data.
            const auto* b = reinterpret_cast<const uint8_t*>(m_buffer.data());
            // Low byte first: 03 01 is 3 + 256 = 259.
            const size_t length = b[0] | b[1] << 8;
            // The payload is not complete yet. Its bytes, the header included, stay in the buffer
            // for the next call.
            if (m_buffer.size() < 4 + length) break;
            done.push_back({static_cast<uint16_t>(b[2] | b[3] << 8), m_buffer.substr(4, length)});
            m_buffer.erase(0, 4 + length);
        }
        // Kept in the history as well as returned, so by the time Read() handles the first packet
        // of a batch the history already holds all of it.
        packets.insert(packets.end(), done.begin(), done.end());
        return done;
    }

  private:
    std::string m_buffer;
};

// Accepts callers and answers them by the settings below. These are read when a caller connects or
// a packet arrives, so a test can change them after Open().
class ScriptedNapServer {
  public:
    // Sent when a login (2) arrives; none: the login is left unanswered.
    std::optional<Packet> loginReply = Packet{3, "tester@example.org"};
    // Set: the server plays a meta server and answers every caller with this text, then
    // closes.
    std::optional<std::string> metaReply;
    // Sees every packet after the login reply was sent.
    std::function<void(NapPeer&, const Packet&)> onPacket;
    // Stops reading from callers (their packets wait in the kernel).
    bool reading = true;

    // Held by pointer so that a peer stays in place when the vector grows, as the receive handlers
    // keep its bare address. Peers are not removed, so their packets can be read after the
    // connection closed.
    std::vector<std::unique_ptr<NapPeer>> peers;
    testsupport::RecordingListener listener;
    // 0 until Open() was called, which is how Start() knows whether it still has to open the
    // listener.
    uint16_t port = 0;

    uint16_t Open() {
        // The handler is installed before the listener opens, so the first caller already gets a
        // peer.
        listener.prepare = [this](testsupport::RecordingConnection& conn) {
            auto peer = std::make_unique<NapPeer>();
            // Taken before the move into the vector, which leaves the local pointer null.
            NapPeer* p = peer.get();
            p->conn = &conn;
            peers.push_back(std::move(peer));
            conn.onConnect = [this](testsupport::RecordingConnection& self) {
                if (!metaReply) return;
                self.SendAll(*metaReply);
                self.Close();
            };
            conn.onReceive = [this, p](testsupport::RecordingConnection&) {
                if (reading) Read(*p);
            };
        };
        port = listener.Open();
        return port;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    // The newest caller, so after a reconnect the tests look at the new connection. Null as long
    // as nobody has called.
    NapPeer* Last() { return peers.empty() ? nullptr : peers.back().get(); }
    void Read(NapPeer& peer) {
        for (const Packet& packet : peer.Take()) {
            // Goes out before onPacket is called, so anything that handler sends arrives after the
            // login reply. The login packet itself is passed to the handler too.
            if (packet.type == 2 && loginReply) peer.Send(loginReply->type, loginReply->payload);
            if (onPacket) onPacket(peer, packet);
        }
    }
};

class NapFixture : public testsupport::NetFixture {
  public:
    NapFixture() {
        services().masterDelivery = &delivery;
        services().transferManager = &transfers;
        services().userLists = &userLists;
    }
    ~NapFixture() {
        // The server goes first, while the services it may call during its end still exist. Only
        // then are the pointers cleared, so that no later test finds one to a destroyed recorder.
        server.reset();
        services().masterDelivery = nullptr;
        services().transferManager = nullptr;
        services().userLists = nullptr;
    }

    // The same group and login for each test; only the address and the server type vary.
    static OpenNapServerRecord Record(const std::string& address, uint8_t type = 0) {
        OpenNapServerRecord r;
        r.group = "Net";
        r.address = address;
        r.login = "tester";
        r.password = "secret";
        r.serverType = type;
        return r;
    }
    COpenNapSession& Session() { return server->Session(); }
    const std::string& Network() { return server->GetNetworkText(); }

    // Points the server at the scripted one and starts it.
    void Start(uint8_t type = 0) {
        // Opened once only. Starting again uses the same port, and the new connection becomes a
        // new peer.
        if (!nap.port) nap.Open();
        server->SetRecord(Record(nap.Address(), type));
        server->StartConnect();
    }
    // Start() and runs the loop until the session is logged in.
    bool LogIn() {
        Start();
        // False if the session did not get ready before the loop gave up, so callers have to check
        // it.
        return RunUntil([&] { return Session().IsReady(); });
    }
    // Needs a caller that has already connected, as Last() is null before that.
    NapPeer& Peer() { return *nap.Last(); }
    // Runs until the scripted server has n packets of this type from the last caller.
    bool WaitFor(uint16_t type, size_t n = 1) {
        // Counts from the start of the newest connection, packets a test has already looked at
        // included. For a second packet of the same type n must be 2.
        return RunUntil([&] { return nap.Last() && nap.Last()->Count(type) >= n; });
    }
    // Lets the loop carry what is on the way.
    void Settle(int ms = 30) { runner.RunFor(ms); }

    // A packet straight into the dispatcher.
    void Feed(uint16_t type, std::string_view payload) {
        // A copy, because the dispatcher is given a pointer it could write through, and the
        // payload may be a literal.
        std::string buffer(payload);
        Session().OnMessage(type, buffer.data(), buffer.size());
    }
    // Feeds a login acknowledgement to a session that was never connected.
    void FeedLogin(const std::string& address = "host:8888") {
        // The record is set first, so the server knows its address and login when the
        // acknowledgement arrives.
        server->SetRecord(Record(address));
        Feed(3, "");
    }
    // A line recorded since the last Take() begins so.
    bool Seen(const std::string& prefix) const {
        // Leaves the log as it is, unlike Take(), so several questions can be put about the same
        // lines.
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    }
    // The lines recorded since the last call.
    Log Take() {
        Log out;
        // Swapping empties the log but keeps the object, to which the recorders hold a reference.
        out.swap(log);
        return out;
    }

    platform::ManualClock clock;
    // The order of these members matters. The log comes before the recorders that refer to it, and
    // the server comes last, as it is built with the group and must be gone before it.
    Log log;
    NapDelivery delivery{log};
    NapTransfers transfers{log};
    NapUserLists userLists{log};
    FakeGroupLink group;
    ScriptedNapServer nap;
    std::unique_ptr<COpenNapServer> server = std::make_unique<COpenNapServer>(group);
};

}  // namespace naptest
