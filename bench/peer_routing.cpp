// Routing one packet that arrives on a link of a busy primary: 16 links, 10,000 hosts in the
// cache each with 100 recent requests in its history. The cost is the flood check over the
// origin's history, the hand-over and the copies queued on the other 15 links.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/Services.h"
#include "net/SocketManager.h"
#include "peernet/LinkOrigin.h"
#include "peernet/PrimaryLink.h"
#include "platform/Clock.h"

namespace {

constexpr size_t kHosts = 10000;
constexpr size_t kHistory = 100;
constexpr size_t kLinks = 16;

class QuietOrigin : public linktest::FakeOrigin {
  public:
    void OnRoutedPacket(const uint8_t*, size_t) override { ++handed; }
    void SendDatagram(int, uint32_t, uint16_t, const uint8_t*, size_t) override {}
    size_t handed = 0;
};

uint32_t HostIp(size_t i) {
    // 11.x.y.z: public-looking, one bucket each
    return 11u | static_cast<uint32_t>(i >> 8 & 0xFF) << 8 | static_cast<uint32_t>(i & 0xFF) << 16 |
           static_cast<uint32_t>(1 + i % 200) << 24;
}

void BM_RouteOnePacket(benchmark::State& state) {
    platform::ManualClock clock;
    CSocketManager sockets;  // links are connections, though these have no socket
    services().socketManager = &sockets;
    QuietOrigin origin;
    CPrimaryLinkManager links(origin);
    // Histories spread over the nine minutes before the last one, so each host takes another
    // 30 requests within the limits of the flood check's windows.
    std::vector<Host*> hosts(kHosts);
    for (size_t i = 0; i < kHosts; ++i) hosts[i] = origin.cache.Find(HostIp(i), false);
    for (size_t r = 0; r < kHistory; ++r) {
        clock.Advance(4900);
        for (size_t i = 0; i < kHosts; ++i)
            origin.cache.AdmitRoutedRequest(hosts[i], static_cast<uint32_t>(r * kHosts + i),
                                            static_cast<uint32_t>(r * 7 + 1));
    }
    clock.Advance(65000);
    std::vector<CPrimaryLink*> all;
    for (size_t l = 0; l < kLinks; ++l)
        all.push_back(
            links.AddNegotiatedLinkForTest(0x0A000001u + (static_cast<uint32_t>(l) << 24), true));
    // A keyword search of 40 bytes from the host of the round, one hop away.
    std::vector<uint8_t> packet(kRoutedHeaderSize + 40, 0);
    packet[12] = 1;
    packet[4] = 0x10, packet[5] = 0x27, packet[6] = 0x2b, packet[7] = 0x1a;
    packet[15] = 40;
    packet[17] = 'S';
    std::memcpy(packet.data() + 20, "some words to look for", 22);
    std::vector<uint8_t> work(packet.size());
    uint32_t id = 50'000'000;
    size_t round = 0;
    for (auto _ : state) {
        std::memcpy(work.data(), packet.data(), packet.size());
        const uint32_t ip = HostIp(round % kHosts);
        std::memcpy(work.data(), &ip, 4);
        ++id;
        std::memcpy(work.data() + 8, &id, 4);
        std::memcpy(work.data() + 40, &id, 4);  // a fold of its own: no class repeats
        all[0]->Dispatch(work.data(), work.size());
        if (++round % 1024 == 0) {
            state.PauseTiming();
            for (CPrimaryLink* l : all) l->ClearWrittenForTest();
            state.ResumeTiming();
        }
    }
    // Every packet passed the flood check and was handed on.
    state.counters["refused"] = static_cast<double>(round - origin.handed);
    links.Reset();
    services().socketManager = nullptr;
}
// 25 packets per host: every one passes the flood check.
BENCHMARK(BM_RouteOnePacket)->Unit(benchmark::kMicrosecond)->Iterations(25 * kHosts);

}  // namespace
