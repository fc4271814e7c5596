// Start-up cost of the language table: built-in texts, a full-size language file, the checksum.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/LanguageTable.h"

static void BM_LoadDefaults(benchmark::State& state) {
    CLanguageTable table;
    for (auto _ : state) {
        // One table serves every pass, so construction is not timed and later passes reload a
        // table already loaded.
        table.LoadDefaults();
        benchmark::DoNotOptimize(table.Text(11100));
    }
}
BENCHMARK(BM_LoadDefaults);

static void BM_LoadFullSizeFile(benchmark::State& state) {
    std::string bytes;
    // A line takes 33 bytes at slot 100 (5 + 23 + 3 + 2) and 35 at slot 10000, so the 40 spare
    // bytes keep the file below the limit.
    for (int slot = 100; bytes.size() + 40 < CLanguageTable::kMaxFileBytes; ++slot) {
        char line[64];
        std::snprintf(line, sizeof line, "%05dTranslated text number %d\r\n", slot, slot);
        bytes += line;
    }
    // A writable array, because mkstemp puts the real name over the X's and LoadFile then opens
    // it.
    char path[] = "/tmp/tulgo-bench-language-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("cannot write the language file");
        return;
    }
    close(fd);
    for (auto _ : state) {
        CLanguageTable table;
        benchmark::DoNotOptimize(table.LoadFile(path));
    }
    unlink(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadFullSizeFile);

static void BM_Checksum(benchmark::State& state) {
    CLanguageTable table;
    // Filled before the loop, so only Checksum is timed.
    table.LoadDefaults();
    for (auto _ : state) benchmark::DoNotOptimize(table.Checksum());
}
BENCHMARK(BM_Checksum);
