// What a lib4.dat of 100,000 files (4,000 shared folders) adds before the client's first
// window: the time from the start of the program until its main window is on the desktop,
// with the file and without it, the two starts taking turns in the same run. The counters give
// both medians and what the file adds; TULGO_CLIENT names another client program to measure
// (an older build, for the figure before a change).
//
// The client runs under an X server and window manager of its own (Xvfb, openbox); the window
// manager's list is polled every 2 ms. The file is written anew before every start, as the
// client saves it again when it ends.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientBench.h"
#include "bench/LibraryBench.h"
#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFolders = 4000;  // × 25 files
constexpr int kStartsEach = 7;

using clientbench::WaitUntil;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void LibraryStart(benchmark::State& state) {
    testsupport::DesktopSession desktop;
    if (const std::string missing = testsupport::DesktopSession::MissingPrograms(false);
        !missing.empty()) {
        state.SkipWithError(("not installed: " + missing).c_str());
        return;
    }
    if (!desktop.Start(false)) {
        state.SkipWithError(desktop.Error().c_str());
        return;
    }
    // Made before the client's folder: a folder points the runtime folder into itself for as
    // long as it lives, and the client must not find that one gone.
    std::string library;
    {
        testsupport::TempDir build;
        librarybench::SavedLibrary saved(build.Path() + "/", kFolders);
        library = testsupport::TempDir::ReadFile(saved.Path());
        state.counters["file_bytes"] = static_cast<double>(library.size());
    }
    testsupport::TempDir dir;
    const std::string data = dir.File("data/Tulgo/");
    std::filesystem::create_directories(data);
    clientbench::WriteFinishedFirstRun(data, [](CSettingsStore&) {});
    std::filesystem::create_directories(dir.File("Music"));
    const std::vector<std::string> env = {"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb",
                                          "HOME=" + dir.Path(),
                                          "XDG_DATA_HOME=" + dir.File("data")};
    const char* other = std::getenv("TULGO_CLIENT");
    const std::string program = other && *other ? other : std::string(TULGO_BIN_DIR) + "/tulgo";

    // Seconds until the main window is on the desktop.
    auto start = [&](bool withFile) -> double {
        std::filesystem::remove(data + "lib4.dat");
        if (withFile) testsupport::TempDir::WriteFile(data + "lib4.dat", library);
        const auto begin = Clock::now();
        testsupport::ChildProcess client({program}, dir.File("client.log"), env);
        if (!WaitUntil([&] { return !desktop.StackingOrder().empty(); }, 30000, 2)) return -1;
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        client.Stop();
        WaitUntil([&] { return desktop.StackingOrder().empty(); }, 30000);
        return seconds;
    };
    std::vector<double> without, with;
    for (auto _ : state) {
        for (int i = 0; i < kStartsEach; ++i) {
            const double a = start(false);
            const double b = start(true);
            if (a < 0 || b < 0) {
                state.SkipWithError("no main window");
                return;
            }
            without.push_back(a);
            with.push_back(b);
        }
        state.SetIterationTime(Median(with));
    }
    state.counters["without_ms"] = Median(without) * 1000;
    state.counters["with_ms"] = Median(with) * 1000;
    state.counters["added_ms"] = (Median(with) - Median(without)) * 1000;
}

}  // namespace

BENCHMARK(LibraryStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
