// A keyword search across a backbone of 8 primaries: the time from the search command on one
// primary until the last of the 7 results (one file of each other primary matches) is
// printed (each search its own word of the shared names), as tulgo_node processes on loopback
// addresses of their own found through one cache host. Reported as the median of 100 searches.
//
// The searcher's log is polled every millisecond, so a figure carries about 1 ms of polling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node/BackboneNetwork.h"
#include "node/NodeProcess.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPrimaries = 8;
constexpr int kSearches = 100;

struct Network {
    testsupport::TempDir dir;
    std::unique_ptr<node::CBackbone> net;
    std::string failure;

    Network() {
        node::BackboneLayout layout;
        layout.cacheHost = "127.0.1.159";
        for (size_t i = 0; i < kPrimaries; ++i)
            layout.primaries.push_back("127.0.1." + std::to_string(151 + i));
        net = std::make_unique<node::CBackbone>(dir, layout);
        if (!net->WaitFormed(120)) {
            failure = "the primaries did not link";
            return;
        }
        for (size_t i = 0; i < kPrimaries; ++i) {
            const std::string folder = dir.File("share" + std::to_string(i));
            std::filesystem::create_directories(folder);
            // One word per search: a primary admits a repeat of the same query only so often.
            for (int w = 0; w < kSearches; ++w) {
                const std::string name =
                    folder + "/numbat " + std::to_string(i) + " w" + std::to_string(w) + ".avi";
                std::FILE* f = std::fopen(name.c_str(), "w");
                if (!f) {
                    failure = "cannot write the shared file";
                    return;
                }
                std::fputs(std::string(4000, 'a' + static_cast<char>(i)).c_str(), f);
                std::fclose(f);
            }
            node::CPeerNode& p = net->Primary(i);
            p.Run("lib\tshare\t1\tShare\t" + folder);
            if (p.Run("lib scan", 60).back() != "ok") failure = "scan failed";
        }
    }
};

// The results of search id printed so far.
size_t Results(node::CPeerNode& searcher, uint32_t id) {
    return node::LogLinesWith(searcher.Log(), "result\t" + std::to_string(id) + "\t").size();
}

void BM_SearchToLastResultOver8Primaries(benchmark::State& state) {
    static Network net;
    if (!net.failure.empty()) {
        state.SkipWithError(net.failure.c_str());
        return;
    }
    static uint32_t id = 1000;
    static bool failed = false;
    if (failed) {
        state.SkipWithError("an earlier search failed");
        return;
    }
    for (auto _ : state) {
        ++id;
        // The searches take turns among the primaries: every primary admits only so many routed
        // requests a minute from one origin (30), and 100 from one would be refused as a flood.
        node::CPeerNode& searcher = net.net->Primary(id % kPrimaries);
        const auto started = Clock::now();
        searcher.Run("search find " + std::to_string(id) + " 0 numbat w" +
                     std::to_string((id - 1001) % kSearches));
        const auto until = started + std::chrono::seconds(10);
        while (Results(searcher, id) < kPrimaries - 1 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Results(searcher, id) < kPrimaries - 1) {
            failed = true;
            state.SkipWithError(("search " + std::to_string(id) + ": " +
                                 std::to_string(Results(searcher, id)) + " results")
                                    .c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}
BENCHMARK(BM_SearchToLastResultOver8Primaries)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kSearches)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
