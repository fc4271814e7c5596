// Content hash throughput: the media reader over large files, in bytes of file per second, next
// to md5sum and sha1sum over the same files in the same run. The reader samples about ten
// 128 KB blocks of a file where the others read every byte, so the figures compare what a
// library scan of these files costs. Warm: the files sit in the page cache. Cold: the files' own
// pages are dropped before every pass through posix_fadvise. Nothing else is dropped: the
// machine is shared, and emptying every process's cache would slow the others and skew them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "library/MediaInfoReader.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

constexpr int kFiles = 20;
constexpr size_t kFileBytes = 64u << 20;

// Created once, on the disk (not in memory, so that the cold figures mean something).
struct FileSet {
    testsupport::TempDir dir{false};
    std::vector<std::string> paths;
    FileSet() {
        std::vector<char> chunk(1 << 20);
        uint64_t x = 88172645463325252ULL;
        for (int f = 0; f < kFiles; ++f) {
            paths.push_back(dir.File("large" + std::to_string(f) + ".bin"));
            std::FILE* out = std::fopen(paths.back().c_str(), "wb");
            if (!out) std::abort();
            for (size_t done = 0; done < kFileBytes; done += chunk.size()) {
                for (char& c : chunk) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    c = static_cast<char>(x);
                }
                std::fwrite(chunk.data(), 1, chunk.size(), out);
            }
            // On the disk, so that its pages are clean and can be dropped.
            if (std::fflush(out) != 0 || ::fdatasync(::fileno(out)) != 0) std::abort();
            std::fclose(out);
        }
    }
};

FileSet& Files() {
    static FileSet set;
    return set;
}

// The files' pages leave the page cache (they are clean: each file was synced when made).
void DropFilePages(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void WarmUp(const std::vector<std::string>& paths) {
    std::vector<char> buffer(1 << 20);
    for (const std::string& p : paths) {
        std::FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) continue;
        while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
        }
        std::fclose(f);
    }
}

void RunTool(const char* tool, const std::vector<std::string>& paths) {
    std::vector<std::string> args{tool};
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, tool, &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void HashWithReader(const std::vector<std::string>& paths) {
    static CMediaInfoReader reader;
    for (const std::string& p : paths) {
        if (!reader.Open(p, 0) || !reader.contentHash) std::abort();
        benchmark::DoNotOptimize(reader.contentHash->bytes[0]);
    }
}

template <class Pass>
void Measure(benchmark::State& state, bool cold, Pass pass) {
    const std::vector<std::string>& paths = Files().paths;
    if (!cold) WarmUp(paths);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            DropFilePages(paths);
            state.ResumeTiming();
        }
        pass(paths);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles *
                            static_cast<int64_t>(kFileBytes));
}

void BM_HashReader(benchmark::State& state) {
    Measure(state, state.range(0), HashWithReader);
}
void BM_HashMd5sum(benchmark::State& state) {
    Measure(state, state.range(0), [](const auto& p) { RunTool("md5sum", p); });
}
void BM_HashSha1sum(benchmark::State& state) {
    Measure(state, state.range(0), [](const auto& p) { RunTool("sha1sum", p); });
}

// range(0): 0 warm, 1 cold. Real time: the tools run in processes of their own.
BENCHMARK(BM_HashReader)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashMd5sum)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashSha1sum)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashReader)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashMd5sum)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashSha1sum)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
