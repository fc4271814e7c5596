// 200-byte datagrams through the peer datagram socket over loopback (queue, scramble, send, the
// loop's read event, receive, unscramble, dispatch) against a bare sendto/recvfrom loop moving
// the same datagrams in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "bench/NetBench.h"
#include "net/BandwidthMonitor.h"
#include "peernet/PeerDatagramSocket.h"
#include "peernet/ProtocolTables.h"
#include "support/Loopback.h"

namespace {

constexpr size_t kWire = 200;
constexpr int kBatch = 64;  // queued before the receiver catches up, well inside the socket buffer
// A whole number of batches, 200000 / 64 = 3125, so both loops move exactly this many and
// BareSeconds can compare its count for equality.
constexpr int kTotal = 200000;

class Counter : public IDatagramReceiver {
  public:
    uint64_t taken = 0;
    bool OnDatagram(uint32_t, uint16_t, const uint8_t* payload, size_t) override {
        // Only payloads marked by OurSeconds with a leading 'N' count; anything else is declined
        // and leaves the total alone.
        if (payload[0] != 'N') return false;
        ++taken;
        return true;
    }
};

// Returns the seconds for kTotal datagrams, or 0 when a socket does not open or a batch does not
// arrive, which the caller reports as no figure.
double OurSeconds() {
    netbench::Wiring w;
    CBandwidthMonitor monitor;
    ServicesFixture scope{services()};
    scope->bandwidthMonitor = &monitor;
    Counter counter;
    CPeerDatagramSocket target, sender;
    if (!target.Open(0) || !sender.Open(0)) return 0;
    target.SetReceiver(&counter);
    // The head takes its share of the 200 bytes, so the datagram is as long as the one the bare
    // loop sends.
    std::vector<uint8_t> payload(kWire - kDatagramHeadSize, 'x');
    payload[0] = 'N';
    const uint32_t to = inet_addr("127.0.0.1");
    const uint16_t port = target.LocalPort();
    auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < kTotal; done += kBatch) {
        for (int i = 0; i < kBatch; ++i) sender.Queue(5, to, port, payload.data(), payload.size());
        // The counter is never reset, so the target is cumulative: 64 after the first batch, 128
        // after the second, 200000 after the last. Waiting here keeps one batch at most in flight.
        const uint64_t want = static_cast<uint64_t>(done + kBatch);
        if (!w.RunUntil([&] { return counter.taken >= want; })) return 0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BareSeconds() {
    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = testsupport::LoopbackAddress(0);
    bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // Bound to port 0, the socket got its port from the system; reading it back into a makes a the
    // destination for sendto below.
    getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<uint8_t> out(kWire, 'x'), in(4096);
    uint64_t got = 0;
    auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < kTotal; done += kBatch) {
        for (int i = 0; i < kBatch; ++i)
            sendto(tx, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        for (int i = 0; i < kBatch; ++i) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            if (recvfrom(rx, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from),
                         &fromLen) > 0)
                ++got;
        }
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(rx);
    close(tx);
    // A short count voids the run, since its time would cover fewer datagrams.
    return got == static_cast<uint64_t>(kTotal) ? s : 0;
}

void BM_Datagrams200(benchmark::State& state) {
    double ours = 0, bare = 0;
    for (auto _ : state) {
        bare = BareSeconds();
        ours = OurSeconds();
    }
    // Both times are overwritten each iteration, so the counters describe the last one; the
    // benchmark's own time spans both loops together.
    state.counters["ours_per_s"] = ours > 0 ? kTotal / ours : 0;
    state.counters["bare_per_s"] = bare > 0 ? kTotal / bare : 0;
    // Times are inverse to rates, so bare goes on top: 0.2 s bare against 0.4 s ours gives 0.5,
    // half the bare rate.
    state.counters["ours_vs_bare"] = (ours > 0 && bare > 0) ? bare / ours : 0;
}
BENCHMARK(BM_Datagrams200)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table steps alone (17 per byte each way), the floor under the path above.
void BM_ScrambleRoundTrip200(benchmark::State& state) {
    std::vector<uint8_t> b(kWire, 'x');
    for (auto _ : state) {
        ScrambleDatagram(b.data(), b.size());
        UnscrambleDatagram(b.data(), b.size());
        benchmark::DoNotOptimize(b.data());
    }
    // One item is a datagram scrambled and unscrambled, not one direction.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ScrambleRoundTrip200);

}  // namespace
