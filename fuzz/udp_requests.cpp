// The datagram exchanges of a running primary: any sequence of datagrams from a few peers, each
// in a buffer of exactly its length, answers built on what the service last sent (so the
// requester's side is reached past its tokens) or on both tokens it answered with, requests of the
// own user and ticks of the clock. No family may read outside a datagram, send one over the limit,
// or let a list pass its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Services.h"
#include "net/Network.h"
#include "peernet/PeerDatagramSocket.h"
#include "peernet/PeerNetEngine.h"
#include "peernet/UdpRequestService.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kPeers[] = {0x0302010A, 0x0402010A, 0x0100007F};

class Engine : public CPeerNetEngine {
  public:
    Engine() : CPeerNetEngine(nullptr, false) {}
    uint16_t TcpListenPort() const override { return 6699; }
    std::vector<uint8_t> last;  // the last datagram sent

  protected:
    uint32_t CpuClockMhz() const override { return 1000; }
    uint16_t UdpBoundPort() const override { return 6257; }
    bool QueueDatagram(int, uint32_t, uint16_t, const uint8_t* data, size_t n) override {
        if (n == 0 || n > kMaxDatagramPayload) abort();
        last.assign(data, data + n);
        return true;
    }
};

struct World {
    platform::ManualClock clock;
    Engine engine;
    CUdpRequestService service{engine.Context()};
    World() {
        engine.SetUdpRequests(&service);
        engine.Start();
    }
};

World& TheWorld() {
    static World* world = new World;
    return *world;
}

void CheckCaps(const CUdpRequestService& s) {
    const CUdpRequestService::Counts c = s.GetCounts();
    if (c.outgoingMessages > CUdpRequestService::kMaxOutgoingMessages ||
        c.incomingMessages > CUdpRequestService::kMaxIncomingMessages ||
        c.whois > CUdpRequestService::kMaxWhois ||
        c.browseQueries > CUdpRequestService::kMaxBrowseQueries ||
        c.browseAnswers > CUdpRequestService::kMaxBrowseAnswers ||
        c.outgoingTransfers > CUdpRequestService::kMaxOutgoingTransfers ||
        c.incomingTransfers > CUdpRequestService::kMaxIncomingTransfers ||
        c.outgoingRenames > CUdpRequestService::kMaxOutgoingRenames ||
        c.receivedRenames > CUdpRequestService::kMaxReceivedRenames)
        abort();
}

void Deliver(World& w, uint32_t ip, const uint8_t* data, size_t n) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n == 0 ? 1 : n]);
    if (n) std::memcpy(copy.get(), data, n);
    w.engine.OnDatagram(ip, 5001, copy.get(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    w.service.Reset();
    const std::string net = FormatUserAddress(kPeers[0], 5001);
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t op = data[at++];
        const uint32_t ip = kPeers[(op >> 4) % 3];
        size_t length = data[at++];
        if (op & 0x08) length += 256;
        if (length > size - at) length = size - at;
        const uint8_t* body = data + at;
        at += length;
        switch (op & 0x07) {
            case 0:
                Deliver(w, ip, body, length);
                break;
            case 1: {
                // A request whose first token is sealed, so that the answering side takes it.
                std::vector<uint8_t> d(body, body + length);
                if (d.size() >= 8) SealDatagramToken(d.data() + 2);
                Deliver(w, ip, d.data(), d.size());
                break;
            }
            case 4: {
                // The next step of an exchange the service answered: both tokens it sent.
                if (w.engine.last.size() < 14 || length == 0) break;
                std::vector<uint8_t> d(w.engine.last.begin(), w.engine.last.begin() + 14);
                d[1] = body[0];
                d.insert(d.end(), body + 1, body + length);
                Deliver(w, kPeers[0], d.data(), d.size());
                break;
            }
            case 2: {
                // An answer to what went out last: its kind and tokens, another step, the body;
                // the second token sealed so that it passes the check.
                if (w.engine.last.size() < 8) break;
                std::vector<uint8_t> d(w.engine.last.begin(), w.engine.last.begin() + 8);
                d[1] = length ? body[0] : 'B';
                uint8_t token[kDatagramTokenSize] = {};
                std::memcpy(token, body + (length ? 1 : 0),
                            std::min(kDatagramTokenSize, length ? length - 1 : 0));
                SealDatagramToken(token);
                d.insert(d.end(), token, token + sizeof token);
                if (length > 1 + kDatagramTokenSize)
                    d.insert(d.end(), body + 1 + kDatagramTokenSize, body + length);
                Deliver(w, kPeers[0], d.data(), d.size());
                break;
            }
            case 3: {
                const std::string text(reinterpret_cast<const char*>(body), length);
                switch (length % 6) {
                    case 0:
                        w.engine.SendPrivateMessage(net, "bob_1", text);
                        break;
                    case 1:
                        w.engine.Whois(net, text);
                        break;
                    case 2:
                        w.engine.Browse(net, text);
                        break;
                    case 3:
                        w.engine.RequestDownload(net, "bob_1", text, 1);
                        break;
                    case 4:
                        w.engine.AcceptUpload(net, "bob_1", text);
                        break;
                    default:
                        w.service.SendRenameNotice(kPeers[0], 5001, text, "a_1", "b_1");
                        break;
                }
                break;
            }
            default:
                w.clock.Advance(1000 * (1 + length % 12));
                w.service.Tick();
                break;
        }
        CheckCaps(w.service);
    }
    return 0;
}
