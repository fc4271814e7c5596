// A secondary announcing 3,000 shared files: the time from the primary's accepting the secondary
// until its index holds every file. Primary, secondary and the cache host that sends the one to
// the other are processes of their own (tulgo_node, tulgo-cachehost) on loopback addresses of their
// own; the secondary's library is shared and scanned once, then each iteration attaches it
// again ("peer start") and detaches it ("peer stop", which withdraws its files).
//
// The primary's status is polled, so a figure carries up to about 10 ms of polling.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "node/PeerNode.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using node::CPeerNode;

constexpr int kFiles = 3000;
constexpr char kCacheHostIp[] = "127.0.1.60";
constexpr char kPrimaryIp[] = "127.0.1.61";
constexpr char kSecondaryIp[] = "127.0.1.62";

// Polls the primary until its status field has the value; the moment it was first seen, or
// nothing after timeoutSec.
bool WaitFor(CPeerNode& primary, const std::string& field, const std::string& value, int timeoutSec,
             Clock::time_point* seen = nullptr) {
    const auto until = Clock::now() + std::chrono::seconds(timeoutSec);
    while (Clock::now() < until) {
        if (primary.Status()[field] == value) {
            if (seen) *seen = Clock::now();
            return true;
        }
    }
    return false;
}

struct Network {
    testsupport::TempDir dir;
    std::unique_ptr<node::CCacheHostProcess> cacheHost;
    std::unique_ptr<CPeerNode> primary, secondary;
    std::string failure;

    Network() {
        namespace fs = std::filesystem;
        const std::string share = dir.File("Share");
        const std::string make = "set -e; mkdir -p '" + share + "'; cd '" + dir.Path() +
                                 "'; sox -n -r 22050 -c 1 -b 16 t.wav synth 0.3 sine 440; "
                                 "lame --quiet -b 32 t.wav one.mp3; rm t.wav";
        if (std::system(("bash -c \"" + make + "\"").c_str()) != 0) {
            failure = "cannot make the MP3 (sox, lame)";
            return;
        }
        for (int i = 0; i < kFiles; ++i)
            fs::copy_file(dir.File("one.mp3"), share + "/track " + std::to_string(i) + ".mp3");

        const uint16_t tcp = testsupport::FreePort(false), udp = testsupport::FreePort(true);
        cacheHost =
            std::make_unique<node::CCacheHostProcess>(dir, kCacheHostIp, kPrimaryIp, udp, tcp);
        primary = std::make_unique<CPeerNode>(dir, kPrimaryIp, tcp, udp, node::kPrimarySettings);
        secondary = std::make_unique<CPeerNode>(
            dir, kSecondaryIp, testsupport::FreePort(false), testsupport::FreePort(true),
            node::SecondarySettings(cacheHost->Entry(), "announcer", 6));
        primary->Run("peer start");
        secondary->Run("lib\tshare\t1\tShare\t" + share);
        if (secondary->Run("lib scan", 600).front() != "scanned") failure = "scan failed";
    }
};

void BM_SecondaryAnnounces3000Files(benchmark::State& state) {
    static Network net;
    if (!net.failure.empty()) {
        state.SkipWithError(net.failure.c_str());
        return;
    }
    for (auto _ : state) {
        net.secondary->Run("peer start");
        Clock::time_point accepted, indexed;
        if (!WaitFor(*net.primary, "secondaries", "1", 30, &accepted) ||
            !WaitFor(*net.primary, "files", std::to_string(kFiles), 120, &indexed)) {
            state.SkipWithError(
                ("not announced; primary: " + net.primary->Status()["files"] + " files").c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(indexed - accepted).count());
        net.secondary->Run("peer stop");
        if (!WaitFor(*net.primary, "secondaries", "0", 30) ||
            !WaitFor(*net.primary, "files", "0", 30)) {
            state.SkipWithError("files not withdrawn");
            return;
        }
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_SecondaryAnnounces3000Files)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
