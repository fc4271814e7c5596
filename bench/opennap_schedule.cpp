// The network's once-a-second work over 1,000 active groups of 3 servers each, every server
// idle and waiting out its pause: the sort by users (nothing to move) and one scheduling pass
// of every group.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/NetBench.h"
#include "opennap/OpenNapGroup.h"
#include "opennap/OpenNapNetwork.h"
#include "platform/Clock.h"

namespace {

void BM_SortAndSchedule(benchmark::State& state) {
    netbench::Wiring w;
    platform::ManualClock clock;
    COpenNapNetwork network;
    network.OnIdle();  // the first call loads the (missing) file
    for (int g = 0; g < 1000; ++g)
        for (int s = 0; s < 3; ++s) {
            OpenNapServerRecord r;
            r.group = "Network " + std::to_string(g);
            r.address = "server" + std::to_string(s) + ".example";
            network.AddServerRecord(r);
        }
    const int64_t farAhead = static_cast<int64_t>(clock.Now() / 1000) + 1000000000;
    for (size_t g = 0; g < network.GroupCount(); ++g) {
        COpenNapGroup& group = network.Group(g);
        group.SetActive(true);
        for (size_t s = 0; s < group.ServerCount(); ++s)
            group.Server(s).SetLastAttemptTime(farAhead);
    }
    for (auto _ : state) {
        clock.Advance(COpenNapGroup::kPassMs + 1);
        network.Tick();
        network.OnIdle();
    }
    if (network.CountConnecting() != 0) state.SkipWithError("a server started");
}
BENCHMARK(BM_SortAndSchedule)->Unit(benchmark::kMicrosecond);

}  // namespace
