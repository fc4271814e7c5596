// Figures of the folder scan on the real workers: the first walk of 50,000 files in 2,000
// folders against find(1) over the same tree in the same run (warm cache), then the time until
// every file has its media state, then a rescan of the unchanged tree, which must read no file
// again. A second figure: one folder of 20,000 files, half of an extension no folder filetype
// covers (each such file asks every member of its folder before the library answers). A third:
// the first scan of 100,000 files to the last media state, its wall time against the CPU time
// the process spent on it (threads that wait on each other, or sleep while work waits, show as
// wall time above the CPU time).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/SharedFolder.h"
#include "support/LibraryWorkers.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using Workers = testsupport::LibraryWorkers;
using Library = testsupport::ScanLibrary;

void WriteFile(const std::string& path, size_t bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string data(bytes, '\x5a');
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double FindMs(const std::string& root) {
    const std::string command = "find '" + root + "' -printf '%s\\n' >/dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return MsSince(start);
}

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 25;

// folders × files of 2 KiB each under root.
void MakeTree(const std::string& root, int folders) {
    std::filesystem::create_directory(root);
    for (int d = 0; d < folders; ++d) {
        const std::string folder = root + "/d" + std::to_string(d);
        std::filesystem::create_directory(folder);
        for (int f = 0; f < kFilesPerFolder; ++f)
            WriteFile(folder + "/track " + std::to_string(f) + ".mp3", 2048);
    }
}

void BM_ScanTree(benchmark::State& state) {
    testsupport::TempDir dir(true);
    const std::string root = dir.File("tree");
    MakeTree(root, kFolders);
    FindMs(root);  // warms the cache

    for (auto _ : state) {
        Workers w;
        Library lib;
        const double findMs = FindMs(root);
        auto start = Clock::now();
        CSharedFolder* folder = lib.Share("Tree", root);
        w.RunUntil([&] { return !lib.Walking() && w.findFile.IsIdle(); });
        const double walkMs = MsSince(start);
        w.RunUntil([&] { return w.mediaInfo.IsIdle(); });
        const double mediaMs = MsSince(start);
        const uint32_t files = folder->ValueOr(PROP_SUM_FILES, 0);

        // The unchanged tree again, every folder of it: no file may join the media queue.
        uint32_t queuedSeen = 0;
        start = Clock::now();
        folder->SetValue(PROP_REFRESH, 1);
        w.RunUntil([&] {
            queuedSeen =
                std::max(queuedSeen, folder->Sums().infoQueued + folder->Sums().infoActive);
            return !lib.Walking() && w.findFile.IsIdle() && w.mediaInfo.IsIdle();
        });
        const double rescanMs = MsSince(start);

        state.counters["files"] = files;
        state.counters["find_ms"] = findMs;
        state.counters["walk_ms"] = walkMs;
        state.counters["walk_vs_find"] = findMs > 0 ? walkMs / findMs : 0;
        state.counters["all_media_ms"] = mediaMs;
        state.counters["rescan_ms"] = rescanMs;
        state.counters["rescan_reads"] = queuedSeen;
        state.counters["rescan_files"] = folder->ValueOr(PROP_SUM_FILES, 0);
    }
}
BENCHMARK(BM_ScanTree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScanFlatFolderHalfUncovered(benchmark::State& state) {
    testsupport::TempDir dir(true);
    const std::string root = dir.File("flat");
    std::filesystem::create_directories(root + "/sub");
    for (int f = 0; f < 10000; ++f) {
        WriteFile(root + "/sub/song " + std::to_string(f) + ".mp3", 512);
        WriteFile(root + "/sub/note " + std::to_string(f) + ".txt", 16);
    }
    for (auto _ : state) {
        Workers w;
        Library lib;
        auto start = Clock::now();
        lib.Share("Flat", root);
        w.RunUntil([&] { return !lib.Walking() && w.findFile.IsIdle(); });
        state.counters["walk_ms"] = MsSince(start);
        w.RunUntil([&] { return w.mediaInfo.IsIdle(); });
    }
}
BENCHMARK(BM_ScanFlatFolderHalfUncovered)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FirstScanWallVsCpu(benchmark::State& state) {
    testsupport::TempDir dir(true);
    const std::string root = dir.File("tree");
    MakeTree(root, 4000);
    FindMs(root);
    for (auto _ : state) {
        Workers w;
        Library lib;
        const auto start = Clock::now();
        const double cpuStart = CpuMs();
        CSharedFolder* folder = lib.Share("Tree", root);
        w.RunUntil([&] { return !lib.Walking() && w.Idle(); });
        const double wallMs = MsSince(start);
        const double cpuMs = CpuMs() - cpuStart;
        state.counters["files"] = folder->ValueOr(PROP_SUM_FILES, 0);
        state.counters["wall_ms"] = wallMs;
        state.counters["cpu_ms"] = cpuMs;
        state.counters["wall_vs_cpu"] = cpuMs > 0 ? wallMs / cpuMs : 0;
    }
}
BENCHMARK(BM_FirstScanWallVsCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
