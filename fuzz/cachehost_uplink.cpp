// A caller of the cache host's TCP port, its bytes cut into pieces with clock steps between them.
// It is greeted "1"; the redirect comes only when its first 16 bytes, all there before the
// deadline, are an uplink's handshake block, and then whole, with at most 20 records and none of
// the caller's own address; anything else gets the greeting alone. By the deadline every caller
// is gone, whatever it sent.
//
// Input: pieces (FuzzPieces, clock steps of 100 ms) of the caller's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzNet.h"
#include "fuzz/FuzzPieces.h"
#include "peernet/Redirect.h"
#include "servers/cachehost/CacheHostServer.h"

namespace {

struct World : FuzzNet {
    World() {
        CCacheHostServer::Options options;
        options.bind = htonl(INADDR_LOOPBACK);
        options.service.allowLoopback = true;
        HostRecord r;
        r.ip = htonl(0x7F000102);
        r.udpPort = 5001;
        r.tcpPort = 6001;
        options.primaries = {r};
        r.ip = htonl(INADDR_LOOPBACK);  // the caller's own address: never handed to it
        options.primaries.push_back(r);
        server = std::make_unique<CCacheHostServer>(loop, log, options);
        std::string error;
        if (!server->Start(error)) abort();
    }
    CServerLog log{false};
    std::unique_ptr<CCacheHostServer> server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size > 64 * 1024) return 0;
    const int caller = ConnectToLoopback(world->server->TcpPort());
    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
        world->Settle(caller);
        got = ReadWaiting(caller);
    }
    if (got != "1") abort();
    std::string sent;  // what was there before the deadline
    uint64_t elapsed = 0;
    FuzzPieces pieces(data, size, 0);
    for (FuzzPiece piece; pieces.Next(piece);) {
        SendRaw(caller, piece.data, piece.size);
        if (elapsed < CCacheHostServer::kDeadlineMs) sent += piece.Text();
        world->Settle(caller);
        got += ReadWaiting(caller);
        world->clock.Advance(piece.step * 100);
        elapsed += piece.step * 100;
        world->Settle(caller);
        got += ReadWaiting(caller);
    }
    world->clock.Advance(CCacheHostServer::kDeadlineMs);
    world->Settle(caller);
    got += ReadWaiting(caller);
    if (world->server->OpenConnections() != 0) abort();

    const bool uplink = sent.size() >= kHandshakeBlockSize &&
                        CheckHandshakeBlock(HandshakeKind::UplinkRequest,
                                            reinterpret_cast<const uint8_t*>(sent.data()));
    if (!uplink) {
        if (got != "1") abort();
    } else {
        std::vector<HostRecord> records;
        RedirectDecoder decoder;
        const auto* answer = reinterpret_cast<const uint8_t*>(got.data()) + 1;
        if (!decoder.Feed(answer, got.size() - 1, records) || records.size() != 1 ||
            got.size() != 1 + kRedirectHeadSize + kHostRecordSize ||
            records[0].ip == htonl(INADDR_LOOPBACK))
            abort();
    }
    close(caller);
    world->Settle(-1);
    return 0;
}
