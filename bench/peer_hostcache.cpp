// The host cache at the size of a busy primary: Find should cost the same at 1,000 and at 100,000
// hosts, the once-a-second tick with 5,000 hosts on the recent list should stay far below a
// millisecond, and a host should cost few bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

#include "peernet/HostCache.h"
#include "peernet/HostCacheFixture.h"
#include "platform/Clock.h"

namespace {

using testsupport::Record;
using testsupport::RecordingCacheOwner;

// Distinct public-looking addresses spread as real ones are (a fixed xorshift sequence).
std::vector<uint32_t> Addresses(size_t n) {
    std::vector<uint32_t> out;
    out.reserve(n);
    uint32_t x = 0x9E3779B9u;
    while (out.size() < n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The address as it lies in memory, as the wire gives it: the first octet is the low byte.
        uint32_t first = x & 0xFF;
        if (first == 0 || first == 127 || first >= 224) continue;
        out.push_back(x);
    }
    return out;
}

class DiscardingOwner : public RecordingCacheOwner {
  public:
    void SendDatagram(int, uint32_t, uint16_t, const uint8_t*, size_t) override {}
    void SendHostAnnouncement(const uint8_t*, size_t) override {}
};

void BM_FindExisting(benchmark::State& state) {
    platform::ManualClock clock;
    DiscardingOwner owner;
    CHostCache cache(owner);
    std::vector<uint32_t> ips = Addresses(static_cast<size_t>(state.range(0)));
    for (uint32_t ip : ips) cache.Find(ip, false);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Find(ips[i], true));
        i = (i + 7919) % ips.size();
    }
    state.counters["hosts"] = static_cast<double>(cache.HostCount());
}
BENCHMARK(BM_FindExisting)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_FindMissing(benchmark::State& state) {
    platform::ManualClock clock;
    DiscardingOwner owner;
    CHostCache cache(owner);
    std::vector<uint32_t> ips = Addresses(static_cast<size_t>(state.range(0)) + 4096);
    for (size_t k = 4096; k < ips.size(); ++k) cache.Find(ips[k], false);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Find(ips[i], true));
        i = (i + 1) % 4096;
    }
}
BENCHMARK(BM_FindMissing)->Arg(1000)->Arg(10000)->Arg(100000);

// 100,000 hosts, 5,000 of them on the recent list; every tick ages the list (as every fifth does
// in the client) besides sweeping its 256 buckets. Between timed ticks the hosts are reported
// again before they would age away or expire.
void BM_TickWith5000Recent(benchmark::State& state) {
    constexpr size_t kHosts = 100000, kRecent = 5000;
    platform::ManualClock clock;
    DiscardingOwner owner;
    owner.primary = true;
    CHostCache cache(owner);
    std::vector<uint32_t> ips = Addresses(kHosts);
    auto refreshAll = [&] {
        for (size_t k = kRecent; k < kHosts; ++k)
            cache.RemoveFromRecent(cache.EnterRecord(Record(ips[k])));
    };
    auto refreshRecent = [&] {
        for (size_t k = 0; k < kRecent; ++k) cache.EnterRecord(Record(ips[k]));
    };
    refreshAll();
    refreshRecent();
    size_t n = 0;
    for (auto _ : state) {
        clock.Advance(CHostCache::kAgeingPeriodMs);
        cache.Tick();
        if (++n % 3 == 0) {
            state.PauseTiming();
            if (n % 120 == 0) refreshAll();
            refreshRecent();
            state.ResumeTiming();
        }
    }
    state.counters["recent"] = static_cast<double>(cache.RecentCount());
    state.counters["hosts"] = static_cast<double>(cache.HostCount());
}
BENCHMARK(BM_TickWith5000Recent)->Unit(benchmark::kMicrosecond);

// Heap bytes per host, the bucket array included, at 100,000 hosts.
void BM_BytesPerHost(benchmark::State& state) {
    constexpr size_t kHosts = 100000;
    platform::ManualClock clock;
    DiscardingOwner owner;
    std::vector<uint32_t> ips = Addresses(kHosts);
    double perHost = 0;
    for (auto _ : state) {
        size_t before = mallinfo2().uordblks;
        auto cache = std::make_unique<CHostCache>(owner);
        for (uint32_t ip : ips) cache->Find(ip, false);
        size_t after = mallinfo2().uordblks;
        perHost = static_cast<double>(after - before) / kHosts;
        benchmark::DoNotOptimize(cache.get());
    }
    state.counters["bytes_per_host"] = perHost;
    state.counters["sizeof_host"] = static_cast<double>(sizeof(Host));
}
BENCHMARK(BM_BytesPerHost)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
