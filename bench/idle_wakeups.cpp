// How often an idle client wakes, beside an empty Qt window program in the same run: both run on
// an X server and window manager of their own (Xvfb, openbox) with nothing happening on the
// desktop; once settled, the voluntary context switches of every thread over 20 s are the times
// it went to sleep and was woken again. The client starts into its main window with the peer
// network off (no connection, no datagram waiting); with arg ports 1 it also listens on a TCP
// port and holds its UDP socket on a port of its own. Per-thread figures go to stderr.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClientBench.h"
#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempDir.h"

namespace {

constexpr int kSettleMs = 3000;
constexpr int kWindowS = 20;

using clientbench::WaitUntil;

// Voluntary context switches by thread id, with the thread's name.
struct ThreadCount {
    std::string name;
    long switches = 0;
};
std::map<int, ThreadCount> ThreadSwitches(int pid) {
    std::map<int, ThreadCount> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return threads;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream status(dir + "/" + e->d_name + "/status");
        ThreadCount t;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Name:")) {
                std::istringstream in(line.substr(5));
                std::getline(in >> std::ws, t.name);
            } else if (line.starts_with("voluntary_ctxt_switches:")) {
                t.switches = std::stol(line.substr(24));
            }
        }
        threads[std::stoi(e->d_name)] = t;
    }
    closedir(d);
    return threads;
}

// Wake-ups per second of the whole process and of its busiest thread over the window; the
// per-thread figures to stderr.
struct Wakeups {
    double total = 0;
    double busiest = 0;
    size_t threads = 0;
};
Wakeups Measure(int pid, const char* label) {
    const auto before = ThreadSwitches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kWindowS));
    const auto after = ThreadSwitches(pid);
    Wakeups w;
    w.threads = after.size();
    for (const auto& [tid, t] : after) {
        auto was = before.find(tid);
        const double perSecond =
            static_cast<double>(t.switches - (was != before.end() ? was->second.switches : 0)) /
            kWindowS;
        std::fprintf(stderr, "%-12s %-7d %-16s %8.2f /s\n", label, tid, t.name.c_str(), perSecond);
        w.total += perSecond;
        w.busiest = std::max(w.busiest, perSecond);
    }
    return w;
}

// Starts the program on the desktop, waits for its window and lets it settle.
Wakeups Idle(testsupport::DesktopSession& desktop, const std::string& program,
             const testsupport::TempDir& dir, const char* label, bool& ok) {
    std::vector<std::string> env = {"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb",
                                    "HOME=" + dir.Path(), "XDG_DATA_HOME=" + dir.File("data")};
    testsupport::ChildProcess child({program}, dir.File(std::string(label) + ".log"), env);
    ok = WaitUntil([&] { return !desktop.StackingOrder().empty(); }, 30000);
    Wakeups w;
    if (ok) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        w = Measure(child.Pid(), label);
    }
    child.Stop();
    WaitUntil([&] { return desktop.StackingOrder().empty(); }, 10000);
    return w;
}

void IdleWakeups(benchmark::State& state) {
    std::string failure;
    testsupport::DesktopSession* desktop = clientbench::Desktop(failure);
    if (!desktop) {
        state.SkipWithError(failure.c_str());
        return;
    }
    testsupport::TempDir dir;
    const bool ports = state.range(0) != 0;
    clientbench::WriteFinishedFirstRun(dir.File("data/Tulgo"), [&](CSettingsStore& settings) {
        settings.SetInt("TCPPort", ports ? testsupport::FreePort(false) : 0);
        settings.SetInt("UDPPort", ports ? testsupport::FreePort(true) : 0);
    });
    std::filesystem::create_directories(dir.File("Music"));
    Wakeups reference, client;
    for (auto _ : state) {
        bool ok = false;
        reference = Idle(*desktop, std::string(TULGO_BIN_DIR) + "/empty_qt_window", dir,
                         "empty_window", ok);
        if (ok) client = Idle(*desktop, std::string(TULGO_BIN_DIR) + "/tulgo", dir, "client", ok);
        if (!ok) {
            state.SkipWithError("no window came up");
            return;
        }
    }
    state.counters["client_wakeups_s"] = client.total;
    state.counters["client_busiest_s"] = client.busiest;
    state.counters["client_threads"] = static_cast<double>(client.threads);
    state.counters["window_wakeups_s"] = reference.total;
    state.counters["window_threads"] = static_cast<double>(reference.threads);
    state.counters["extra_wakeups_s"] = client.total - reference.total;
}

}  // namespace

BENCHMARK(IdleWakeups)->ArgName("ports")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
