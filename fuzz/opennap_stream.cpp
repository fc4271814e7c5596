// An OpenNap server's byte stream into the packet socket over loopback, cut into pieces: the
// packets handed up are those of the stream, whole, in order and NUL-terminated, whatever the
// pieces; the server's close loses none of them; a length over the limit ends the connection
// with "Server lost protocol sync" and nothing after it is handed up.
//
// Input: byte 0 the piece length (0: the whole stream at once), then the stream.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzNet.h"
#include "opennap/OpenNapSocket.h"

namespace {

using Packets = std::vector<std::pair<uint16_t, std::string>>;

class Socket : public COpenNapSocket {
  public:
    Packets packets;
    std::string closeText;
    bool closed = false;

    void OnClose() override {
        closed = true;
        closeText = StatusText();
        COpenNapSocket::OnClose();
    }
    void OnMessage(uint16_t type, char* payload, size_t length) override {
        if (length > kMaxPayloadIn || payload[length] != '\0') abort();
        packets.emplace_back(type, std::string(payload, length));
    }
};

// The packets of the stream, and whether it holds a length no packet may have.
Packets Split(const uint8_t* data, size_t size, bool& lostSync) {
    Packets out;
    lostSync = false;
    size_t at = 0;
    while (size - at >= 4) {
        const size_t length = data[at] | size_t{data[at + 1]} << 8;
        if (length > COpenNapSocket::kMaxPayloadIn) {
            lostSync = true;
            break;
        }
        if (size - at - 4 < length) break;
        const uint16_t type = static_cast<uint16_t>(data[at + 2] | data[at + 3] << 8);
        out.emplace_back(type, std::string(reinterpret_cast<const char*>(data) + at + 4, length));
        at += 4 + length;
    }
    return out;
}

struct World : FuzzNet {
    World() { listener = ListenOnLoopback(port); }
    int listener = -1;
    uint16_t port = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    // More than the socket buffers hold would be lost on the way, not in the socket.
    if (size < 1 || size > 256 * 1024) return 0;
    const size_t step = data[0] == 0 ? size : data[0];
    ++data;
    --size;
    bool lostSync = false;
    const Packets expected = Split(data, size, lostSync);
    {
        Socket s;
        s.SetTarget("127.0.0.1:" + std::to_string(world->port), 8888, 0);
        s.ConnectTo(s.TargetAddress(), s.TargetPort());
        for (int i = 0; i < 2000 && s.State() != ConnState::Connected; ++i) world->loop.RunOnce(1);
        const int peer = AcceptPeer(world->listener);
        world->Settle(peer);
        if (s.State() != ConnState::Connected) abort();
        for (size_t at = 0; at < size; at += step) {
            SendRaw(peer, data + at, std::min(step, size - at));
            world->Settle(peer);
        }
        // The server ends the stream: what it sent before still arrives.
        close(peer);
        world->Settle(-1);
        world->Settle(-1);
        if (s.packets != expected) abort();
        if (!s.closed) abort();
        if (lostSync != (s.closeText == "Server lost protocol sync")) abort();
    }
    world->Settle(-1);
    return 0;
}
