// opennapconfig.dat with 10,000 servers in 100 groups: saving it from the network, and loading
// it into a network that has none yet (every server object made anew).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/NetBench.h"
#include "opennap/OpenNapGroup.h"
#include "opennap/OpenNapNetwork.h"

namespace {

// Times the saving and loading of a generated server list. Fill builds it through AddServerRecord;
// BM_SaveConfig then saves one network repeatedly, while BM_LoadConfig saves once and reads the
// result into a new network each round.
constexpr int kGroups = 100;
constexpr int kServersPerGroup = 100;

void Fill(COpenNapNetwork& network) {
    for (int g = 0; g < kGroups; ++g)
        for (int s = 0; s < kServersPerGroup; ++s) {
            OpenNapServerRecord r;
            r.group = "Network " + std::to_string(g);
            // Holds both numbers, so no two servers share an address: group 3, server 7 gives
            // server7.network3.example.
            r.address = "server" + std::to_string(s) + ".network" + std::to_string(g) + ".example";
            r.login = "listener";
            r.password = "password";
            r.clientVersions = "v1.0|v1.1";
            network.AddServerRecord(r);
        }
}

void BM_SaveConfig(benchmark::State& state) {
    netbench::Wiring w;
    COpenNapNetwork network;
    Fill(network);
    for (auto _ : state)
        if (!network.SaveConfig()) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveConfig)->Unit(benchmark::kMillisecond);

void BM_LoadConfig(benchmark::State& state) {
    // Declared before the networks, so it is destroyed after them.
    netbench::Wiring w;
    {
        COpenNapNetwork network;
        Fill(network);
        // The filled network ends with this block, leaving the saved configuration as the source
        // for the loads below.
        network.SaveConfig();
    }
    size_t servers = 0;
    for (auto _ : state) {
        auto network = std::make_unique<COpenNapNetwork>();
        network->LoadConfig();
        // Counting and destroying the servers stay outside the measured time; constructing the
        // network is inside it.
        state.PauseTiming();
        servers = 0;
        for (size_t g = 0; g < network->GroupCount(); ++g)
            servers += network->Group(g).ServerCount();
        network.reset();
        state.ResumeTiming();
    }
    // Shows 10,000 when the last load brought back every server.
    state.counters["servers"] = static_cast<double>(servers);
}
BENCHMARK(BM_LoadConfig)->Unit(benchmark::kMillisecond);

}  // namespace
