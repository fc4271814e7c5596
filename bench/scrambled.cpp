// Throughput of scrambled data files, written and read in pieces of range(0) bytes; range(1)
// chooses memory (1) or the disk (0) for the file.
#include <benchmark/benchmark.h>

#include <string>

#include "core/ScrambledFile.h"
#include "support/TempDir.h"

namespace {

// Times writing and reading a 64 MiB scrambled file, in large or 16-byte pieces. Both benchmarks
// use the same payload and writer, and every round opens the file anew.
constexpr size_t kFileBytes = 64 << 20;

std::string Payload() {
    std::string s(kFileBytes, '\0');
    // Adds 31 per byte and one more every 512 bytes, so neighbouring blocks differ: byte 0 is 0,
    // byte 1 is 31, byte 512 is 1.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 31 + (i >> 9));
    return s;
}

void WriteFile(const std::string& path, const std::string& payload, size_t piece) {
    CScrambledFile f(CScrambledFile::kWrite | CScrambledFile::kCreate, path, kCheckSettings);
    // The last piece may be shorter; 16-byte pieces make 4,194,304 calls.
    for (size_t at = 0; at < payload.size(); at += piece)
        f.Write(payload.data() + at, std::min(piece, payload.size() - at));
    f.Close();
}

void BM_ScrambledWrite(benchmark::State& state) {
    testsupport::TempDir folder(state.range(1) != 0);
    std::string path = folder.Path() + "/w.dat";
    std::string payload = Payload();
    size_t piece = static_cast<size_t>(state.range(0));
    for (auto _ : state) WriteFile(path, payload, piece);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void BM_ScrambledRead(benchmark::State& state) {
    testsupport::TempDir folder(state.range(1) != 0);
    std::string path = folder.Path() + "/r.dat";
    // Written once, in 1 MiB pieces whatever the read size, and outside the timed loop.
    WriteFile(path, Payload(), 1 << 20);
    size_t piece = static_cast<size_t>(state.range(0));
    std::string buf(piece, '\0');
    for (auto _ : state) {
        CScrambledFile f(CScrambledFile::kRead, path, kCheckSettings);
        size_t total = 0, n;
        while ((n = f.Read(buf.data(), piece)) > 0) total += n;
        benchmark::DoNotOptimize(total);
        // A truncated read would otherwise pass for a fast one.
        if (total != kFileBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

}  // namespace

// Wall-clock time is used because waiting for the disk takes no processor time.
BENCHMARK(BM_ScrambledWrite)
    ->Args({1 << 20, 1})
    ->Args({16, 1})
    ->Args({1 << 20, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ScrambledRead)
    ->Args({1 << 20, 1})
    ->Args({16, 1})
    ->Args({1 << 20, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
