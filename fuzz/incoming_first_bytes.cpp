// A caller of the listening port, its bytes cut into pieces with clock steps between them: the
// negotiator greets with "1" and hands the socket over at most once. A transfer gets it only
// after "GET" or "SEND", with the request the bytes it read parse to, and a peer-network owner
// only for 16 bytes that are a valid handshake block of the kind it is given; either way every
// byte behind those it read is still there for the new owner.
//
// Input: byte 0 the peer engine (bit 0 none, bit 1 a secondary); then pieces of a 2-byte
// little-endian length, a byte of clock step in 10 ms units and the bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzNet.h"
#include "fuzz/FuzzPieces.h"
#include "net/IncomingConnections.h"
#include "net/IncomingNegotiator.h"
#include "net/TransferRequest.h"
#include "peernet/ProtocolTables.h"

namespace {

constexpr size_t kHead = 1;

// Whoever took the socket, with what it read of it afterwards.
struct Taker {
    std::string what;  // "get", "send", "link", "secondary", "member"
    TransferRequest request;
    platform::SocketHandle socket = platform::kInvalidSocket;
    int takes = 0;

    void Take(std::string kind, platform::SocketHandle s, const TransferRequest* r = nullptr) {
        ++takes;
        what = std::move(kind);
        if (r) request = *r;
        socket = s;
    }
    // The bytes left behind the negotiator's reads (the caller has ended its stream).
    std::string Rest() const {
        std::string rest;
        char buf[4096];
        for (;;) {
            int error = 0;
            const long n = platform::RecvSocket(socket, buf, sizeof buf, error);
            if (n <= 0) return rest;
            rest.append(buf, static_cast<size_t>(n));
        }
    }
};

class Transfers : public ITransferReceiver {
  public:
    explicit Transfers(Taker& t) : m_taker(t) {}
    void OfferGetConnection(platform::SocketHandle s, const TransferRequest& r) override {
        m_taker.Take("get", s, &r);
    }
    void OfferSendConnection(platform::SocketHandle s, const TransferRequest& r) override {
        m_taker.Take("send", s, &r);
    }

  private:
    Taker& m_taker;
};

class Peer : public IIncomingPeer {
  public:
    explicit Peer(Taker& t) : m_taker(t) {}
    bool primary = true;
    bool IsPrimary() const override { return primary; }
    bool CheckHandshakeBlock(int kind, const uint8_t* block) const override {
        return ::CheckHandshakeBlock(static_cast<HandshakeKind>(kind), block);
    }
    void AcceptLink(platform::SocketHandle s) override { m_taker.Take("link", s); }
    void AcceptConnection(platform::SocketHandle s, int kind) override {
        if (kind != 0) abort();
        m_taker.Take("secondary", s);
    }
    void AcceptMember(platform::SocketHandle s) override { m_taker.Take("member", s); }

  private:
    Taker& m_taker;
};

struct World : FuzzNet {
    World() {
        incoming.SetTransferReceiver(&transfers);
        for (int attempt = 0; attempt < 20 && incoming.ListeningPort() == 0; ++attempt) {
            const int probe = ListenOnLoopback(port);
            close(probe);
            incoming.SetListenPort(port);
        }
        if (incoming.ListeningPort() == 0) abort();
    }
    Taker taker;
    Transfers transfers{taker};
    Peer peer{taker};
    CIncomingConnections incoming;
    uint16_t port = 0;
};

bool Valid(HandshakeKind kind, std::string_view block) {
    return CheckHandshakeBlock(kind, reinterpret_cast<const uint8_t*>(block.data()));
}

// The owner a 16-byte block goes to, or none (the socket is closed).
std::optional<std::string> BlockOwner(std::string_view block, bool primary) {
    if (Valid(HandshakeKind::LinkRequest, block))
        return primary ? std::optional<std::string>("link") : std::nullopt;
    if (Valid(HandshakeKind::UplinkRequest, block)) return "secondary";
    if (Valid(HandshakeKind::MemberRequest, block))
        return primary ? std::optional<std::string>("member") : std::nullopt;
    return std::nullopt;
}

bool SameRequest(const TransferRequest& a, const TransferRequest& b) {
    return a.user == b.user && a.fileName == b.fileName && a.number == b.number &&
           a.multiRange == b.multiRange;
}

void Check(const Taker& t, std::string_view sent, bool withPeer, bool primary) {
    if (t.takes > 1) abort();
    const bool get = sent.starts_with("GET");
    const bool send = !get && sent.starts_with("SEND");
    if (t.takes == 0) {
        // A valid secondary block is taken in every mode, whenever a peer engine is there.
        if (!get && !send && withPeer && sent.size() >= 16 &&
            BlockOwner(sent.substr(0, 16), primary).value_or("") == "secondary")
            abort();
        return;
    }
    const std::string rest = t.Rest();
    if (rest.size() > sent.size() || sent.substr(sent.size() - rest.size()) != rest) abort();
    const std::string_view read = sent.substr(0, sent.size() - rest.size());
    if (t.what == "get" || t.what == "send") {
        if (t.what == "get" ? !get : !send) abort();
        std::string_view line = read.substr(get ? 3 : 4);
        if (line.size() > 2047) abort();
        line = line.substr(0, line.find('\0'));
        const TransferRequestKind kind =
            get ? TransferRequestKind::kGet : TransferRequestKind::kSend;
        const TransferRequestParse whole = ParseTransferRequest(kind, line, true);
        const TransferRequestParse open = ParseTransferRequest(kind, line, false);
        const bool same =
            (whole.outcome == TransferRequestParse::kDone &&
             SameRequest(whole.request, t.request)) ||
            (open.outcome == TransferRequestParse::kDone && SameRequest(open.request, t.request));
        if (!same) abort();
        return;
    }
    if (!withPeer || get || send || read.size() != 16) abort();
    if (BlockOwner(read, primary) != t.what) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size < kHead || size > 64 * 1024) return 0;
    const bool withPeer = (data[0] & 1) == 0;
    world->peer.primary = (data[0] & 2) == 0;
    world->incoming.SetPeerEngine(withPeer ? &world->peer : nullptr);
    world->taker = Taker{};

    const int caller = ConnectToLoopback(world->port);
    world->Settle(caller);
    std::string greeting;
    for (int i = 0; i < 100 && greeting.empty(); ++i) {
        world->Settle(caller);
        greeting = ReadWaiting(caller);
    }
    if (greeting != "1") abort();
    std::string sent;
    FuzzPieces pieces(data, size, kHead);
    for (FuzzPiece piece; pieces.Next(piece);) {
        SendRaw(caller, piece.data, piece.size);
        sent += piece.Text();
        world->Settle(caller);
        world->clock.Advance(piece.step * 10);
        world->Settle(caller);
        world->incoming.CheckTimeouts();
    }
    // The caller waits for an answer: then it gives up.
    world->clock.Advance(CIncomingNegotiator::kQuietMs + 1);
    world->Settle(caller);
    shutdown(caller, SHUT_WR);
    world->Settle(caller);
    world->clock.Advance(CIncomingNegotiator::kTimeoutMs + 1);
    world->incoming.CheckTimeouts();
    world->Settle(caller);
    Check(world->taker, sent, withPeer, world->peer.primary);
    if (world->taker.socket != platform::kInvalidSocket) platform::CloseSocket(world->taker.socket);
    close(caller);
    world->Settle(-1);
    return 0;
}
