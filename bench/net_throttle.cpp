// The throttle's 50 ms step with many connections registered: the budget step shares out every
// class in both directions and replays the deferred lists; the other ticks only count.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/NetBench.h"
#include "net/BandwidthThrottle.h"
#include "net/NetworkManager.h"
#include "tests/support/NullNetwork.h"

namespace {

class Bare : public CAsyncConnection {
  public:
    void OnReceive() override {}
    void OnSend() override {}
};

class PrimaryPeerNet : public NullNetwork, public IPeerBandwidth {
  public:
    PrimaryPeerNet() : NullNetwork("ZOLP") {}
    bool IsPrimary() const override { return true; }
    uint32_t PrimaryBandwidthLimit() const override { return 65536; }
    uint32_t SecondaryRate() const override { return 16384; }
};

// n connected connections on socket handles of their own, in the throttled classes of a
// primary's traffic; about a third have spent their allowance and wait on the deferred lists.
struct Crowd {
    netbench::Wiring w;
    CBandwidthThrottle throttle;
    std::unique_ptr<CNetworkManager> networks;
    std::vector<std::unique_ptr<Bare>> conns;
    std::vector<std::unique_ptr<Bare>> bystanders;
    bool defer = true;

    // `unthrottled` more connected connections of the class that is never throttled.
    Crowd(size_t n, bool primary, size_t unthrottled = 0) {
        services().bandwidthThrottle = &throttle;
        if (primary) {
            networks = std::make_unique<CNetworkManager>(std::vector<NetworkFactory>{
                [] { return std::unique_ptr<CNetwork>(new PrimaryPeerNet); }});
            services().networkManager = networks.get();
            services().peerBandwidth = static_cast<PrimaryPeerNet*>(networks->FindPeerNet());
        }
        w.settings.SetInt("BandwidthThrottle_IncomingEnabled", 1, true);
        w.settings.SetInt("BandwidthThrottle_OutgoingEnabled", 1, true);
        w.settings.SetInt("BandwidthThrottle_IncomingLimit", 10'000'000, true);
        w.settings.SetInt("BandwidthThrottle_OutgoingLimit", 10'000'000, true);
        const QuotaClass classes[] = {QuotaClass::Downloads,   QuotaClass::Uploads,
                                      QuotaClass::OpenNap,     QuotaClass::Uplink,
                                      QuotaClass::Secondaries, QuotaClass::PrimaryLinks};
        for (size_t i = 0; i < n; ++i) {
            auto c = std::make_unique<Bare>();
            c->AttachConnectedSocket((uint64_t{1} << 40) + i);
            for (ConnectionQuota* q : {&c->SendQuota(), &c->ReceiveQuota()}) {
                q->quotaClass = classes[i % (primary ? 6 : 4)];
                q->weight = 100 + static_cast<uint32_t>(i % 3) * 100;
            }
            conns.push_back(std::move(c));
        }
        for (size_t i = 0; i < unthrottled; ++i) {
            bystanders.push_back(std::make_unique<Bare>());
            bystanders.back()->AttachConnectedSocket((uint64_t{1} << 41) + i);
            for (ConnectionQuota* q :
                 {&bystanders.back()->SendQuota(), &bystanders.back()->ReceiveQuota()})
                q->quotaClass = QuotaClass::None;
        }
        throttle.LoadSettings();
    }
    ~Crowd() {
        bystanders.clear();
        conns.clear();
        services().peerBandwidth = nullptr;
        services().networkManager = nullptr;
        services().bandwidthThrottle = nullptr;
    }
    // Spends the allowances of every third connection and puts it on the deferred lists.
    void Spend() {
        for (size_t i = 0; i < conns.size(); i += 3) {
            conns[i]->ReceiveQuota().allowance = 0;
            conns[i]->SendQuota().allowance = 0;
            if (defer) w.manager.DeferRead(conns[i]->Socket());
            if (defer) w.manager.DeferWrite(conns[i]->Socket());
        }
    }
};

void BM_BudgetStep(benchmark::State& state) {
    Crowd crowd(static_cast<size_t>(state.range(0)), state.range(1) != 0);
    crowd.defer = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        crowd.Spend();
        state.ResumeTiming();
        crowd.throttle.ComputeBudgets(200);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BudgetStep)
    ->ArgsProduct({{1000, 10000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A few throttled connections among many that are not: the step should cost what the few do.
void BM_BudgetStepAmongUnthrottled(benchmark::State& state) {
    Crowd crowd(1000, false, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        crowd.Spend();
        state.ResumeTiming();
        crowd.throttle.ComputeBudgets(200);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_BudgetStepAmongUnthrottled)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// The 50 ms timer as it runs: with the default counter limit every fourth call is a budget step.
void BM_TimerStep(benchmark::State& state) {
    Crowd crowd(static_cast<size_t>(state.range(0)), state.range(1) != 0);
    int tick = 0;
    for (auto _ : state) {
        if (++tick % 4 == 0) {
            state.PauseTiming();
            crowd.Spend();
            state.ResumeTiming();
        }
        crowd.throttle.OnTimer();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TimerStep)->ArgsProduct({{10000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
