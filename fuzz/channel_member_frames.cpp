// A joined channel's connection after its opening, over loopback: the input is the host's
// stream in the clear (the target enciphers it), cut into pieces with clock steps and ticks
// between them; the member's reader splits it into frames and dispatches each. Nothing may
// crash, and what reaches the main window is checked (CheckedChannelDelivery).
//
// Input: pieces of a 2-byte little-endian length, a byte of clock step in seconds and the bytes.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "chat/ChannelMemberConnection.h"
#include "fuzz/FuzzChannel.h"
#include "fuzz/FuzzNet.h"
#include "fuzz/FuzzPieces.h"
#include "net/Network.h"

namespace {

class Owner : public IChannelMemberOwner {
  public:
    MemberOwnInfo OwnInfo() const override {
        return {.connectionType = 8,
                .ip = 0x0401A8C0,
                .port = 6699,
                .files = 42,
                .userId = "ann001_12345"};
    }
    void OnMemberClosed(CChannelMemberConnection&) override {}
};

struct World : FuzzNet {
    World() {
        listener = ListenOnLoopback(port);
        services().masterDelivery = &delivery;
    }
    int listener = -1;
    uint16_t port = 0;
    Owner owner;
    CheckedChannelDelivery delivery;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size > 64 * 1024) return 0;
    const std::string channel = "room" + FormatChannelHost(htonl(INADDR_LOOPBACK), world->port);
    auto member = std::make_unique<CChannelMemberConnection>(world->owner, channel);
    world->delivery.member = member.get();
    if (!member->Start()) abort();
    world->Settle(-1);
    const int peer = AcceptPeer(world->listener);
    // The host's opening: its greeting, then a sealed answer to the member's request block.
    SendRaw(peer, reinterpret_cast<const uint8_t*>("1"), 1);
    world->Settle(peer);
    if (ReadWaiting(peer).size() != kHandshakeBlockSize) abort();
    uint8_t answer[kHandshakeBlockSize];
    BuildHandshakeBlock(answer, HandshakeKind::MemberAccept);
    SendRaw(peer, answer, sizeof answer);
    world->Settle(peer);
    if (!member->HasJoined()) abort();
    ChannelFarEnd host(peer, world->manager.Tables(),
                       AcceptorSessionKeys(PeerConnectionFamily::ChannelMember, answer));
    host.Receive([](uint16_t, const uint8_t*, size_t) {});

    FuzzPieces pieces(data, size, 0);
    for (FuzzPiece p; pieces.Next(p) && !member->Closed();) {
        host.Send(p.data, p.size);
        world->Settle(peer);
        world->clock.Advance(p.step * 1000);
        member->Tick();
        world->Settle(peer);
        host.Receive([](uint16_t, const uint8_t*, size_t) {});
    }
    close(peer);
    world->Settle(-1);
    member.reset();
    world->delivery.member = nullptr;
    world->Settle(-1);
    return 0;
}
