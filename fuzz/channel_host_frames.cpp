// The hosted channel's side of a member after the accept block, over loopback: a channel with
// the host's own user joined (a real joined channel of this client, level 255), and a member
// whose stream, in the clear, is the input (the target enciphers it), cut into pieces with
// clock steps and ticks between them. Nothing may crash; every frame the host sends the member
// reads as a frame within the host's send limit, no member's queue passes its cap, and what
// the own user's channel shows is checked (CheckedChannelDelivery).
//
// Input: pieces of a 2-byte little-endian length, a byte of clock step in 250 ms units and the
// bytes.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/ChannelManager.h"
#include "chat/ChannelMemberConnection.h"
#include "chat/HostedMemberConnection.h"
#include "fuzz/FuzzChannel.h"
#include "fuzz/FuzzNet.h"
#include "fuzz/FuzzPieces.h"
#include "net/Network.h"
#include "platform/Socket.h"
#include "tests/support/FakeChannelEngine.h"

namespace {

constexpr char kName[] = "fuzz";

struct Engine : testsupport::FakeChannelEngine {
    Engine() { own.userId = "host001_12345"; }
};

struct World : FuzzNet {
    World() {
        int error = 0;
        listener = platform::CreateTcpSocket(error);
        uint32_t ip = 0;
        if (!platform::BindSocket(listener, htonl(INADDR_LOOPBACK), 0, error) ||
            !platform::ListenSocket(listener, 16, error) ||
            !platform::LocalAddress(listener, ip, engine.port))
            abort();
        services().masterDelivery = &delivery;
    }
    // The caller the listener has waiting, as the engine's listener hands it on.
    platform::SocketHandle Accept() {
        Settle(-1);
        int error = 0;
        const platform::SocketHandle s = platform::AcceptSocket(listener, error);
        if (s == platform::kInvalidSocket) abort();
        return s;
    }
    platform::SocketHandle listener = platform::kInvalidSocket;
    Engine engine;
    CheckedChannelDelivery delivery;
};

// The own user's channel joined: the own member connection opened to the listener, greeted and
// its request block read as the engine would, then handed to the manager.
void JoinOwnUser(World& w, CChannelManager& channels) {
    channels.JoinChannel(kName + FormatChannelHost(htonl(INADDR_LOOPBACK), w.engine.port), "");
    const platform::SocketHandle own = w.Accept();
    SocketSendsAtOnce(own);
    SocketSendsAtOnce(channels.JoinedChannels().front()->Socket());
    int error = 0;
    platform::SendSocket(own, "1", 1, error);
    uint8_t request[kHandshakeBlockSize];
    size_t got = 0;
    for (int i = 0; i < 50 && got < sizeof request; ++i) {
        w.Settle(-1);
        const long n = platform::RecvSocket(own, request + got, sizeof request - got, error);
        if (n > 0) got += static_cast<size_t>(n);
    }
    if (got != sizeof request) abort();
    channels.AcceptMember(own);
    w.Settle(-1);
    const auto members = channels.Members();
    if (members.size() != 1 || !members.front()->Joined() ||
        members.front()->Level() != CHostedMemberConnection::kOwnLevel)
        abort();
    w.delivery.member = channels.JoinedChannels().front();
}

void CheckQueues(const CChannelManager& channels) {
    for (const CHostedMemberConnection* m : channels.Members())
        if (m->QueuedFrames() > chanframe::kHostQueuedFrames + 1) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size > 64 * 1024) return 0;
    {
        CChannelManager channels(world->engine);
        if (!channels.HostChannel(kName)) abort();
        JoinOwnUser(*world, channels);

        const int peer = ConnectToLoopback(world->engine.port);
        const platform::SocketHandle hosted = world->Accept();
        SocketSendsAtOnce(hosted);
        channels.AcceptMember(hosted);
        world->Settle(-1);
        const std::string accept = ReadWaiting(peer);
        const auto* block = reinterpret_cast<const uint8_t*>(accept.data());
        if (accept.size() != kHandshakeBlockSize ||
            !CheckHandshakeBlock(HandshakeKind::MemberAccept, block))
            abort();
        ChannelFarEnd member(peer, world->manager.Tables(),
                             CallerSessionKeys(PeerConnectionFamily::ChannelMember, block));
        const auto check = [](uint16_t, const uint8_t*, size_t length) {
            if (length > chanframe::kHostSendLimit) abort();
        };

        FuzzPieces pieces(data, size, 0);
        for (FuzzPiece p; pieces.Next(p);) {
            member.Send(p.data, p.size);
            world->Settle(peer);
            CheckQueues(channels);
            world->clock.Advance(p.step * 250);
            channels.Tick();
            world->Settle(peer);
            member.Receive(check);
            CheckQueues(channels);
        }
        close(peer);
        world->Settle(-1);
        world->delivery.member = nullptr;
    }
    world->Settle(-1);
    return 0;
}
