// 100,000 search results into one window's result model: 70 % without a hash (each its own
// group), 30 % over 5,000 hashed files, from 2,000 users. Per sort order: the mean and the
// longest single insertion, the heap bytes the model holds per result, and the per-second row
// rebuild at the end (capped at 16,380 rows). The aim is a longest insertion far below the
// 100 ms a user notices, at 16,000 groups and more.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "search/SearchResultModel.h"

namespace {

constexpr size_t kResults = 100000;

std::vector<std::unique_ptr<SearchResult>> MakeResults() {
    std::mt19937 rng(7);
    std::vector<std::unique_ptr<SearchResult>> results;
    results.reserve(kResults);
    for (size_t i = 0; i < kResults; ++i) {
        auto r = std::make_unique<SearchResult>();
        const uint32_t user = rng() % 2000;
        const bool hashed = rng() % 10 < 3;
        const uint32_t file = hashed ? rng() % 5000 : static_cast<uint32_t>(i);
        r->path = "C:\\Music\\Some Artist - Track " + std::to_string(file) + ".mp3";
        if (hashed) {
            r->contentHash.SetWord(0, file + 1);
            r->contentHash.SetWord(1, 0x9e3779b9u * (file + 1));
        }
        r->size = 3000000 + file;
        r->availableSize = r->size;
        r->bitrate = static_cast<uint16_t>(128 + 32 * (rng() % 3));
        r->frequency = 44100;
        r->duration = 200 + rng() % 100;
        r->user = "sharer" + std::to_string(user);
        r->connectionClass = static_cast<uint16_t>(rng() % 11);
        r->address = 0x0a000000u + user;
        if (rng() % 2) {
            r->network = "Tulgo 0a00000112c4";
            r->availabilityText = std::to_string(8990 + rng() % 20);
        } else {
            r->network = "[server] OpenNap";
            r->availabilityText = r->network;
        }
        results.push_back(std::move(r));
    }
    return results;
}

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BM_AddResults(benchmark::State& state) {
    const uint32_t mode = static_cast<uint32_t>(state.range(0));
    const bool onTop = state.range(1) != 0;
    double longestUs = 0, bytesPerResult = 0, recordBytes = 0, rebuildMs = 0, groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The records' heap before the model takes them: the model keeps their texts and frees
        // the rest.
        const size_t withoutInput = HeapInUse();
        auto results = MakeResults();
        const size_t inputBytes = HeapInUse() - withoutInput;
        CSearchResultModel model;
        model.BeginSearch(0, 0, true);
        model.SetSortMode(mode);
        model.SetAvailableOnTop(onTop);
        state.ResumeTiming();
        for (auto& r : results) {
            const auto start = std::chrono::steady_clock::now();
            model.AddResult(std::move(r));
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count();
            longestUs = std::max(longestUs, us);
        }
        state.PauseTiming();
        results.clear();
        bytesPerResult =
            static_cast<double>(HeapInUse() - withoutInput) / static_cast<double>(kResults);
        recordBytes = static_cast<double>(inputBytes) / static_cast<double>(kResults);
        const auto start = std::chrono::steady_clock::now();
        model.RebuildRows();
        rebuildMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        groups = static_cast<double>(model.GroupCount());
        benchmark::DoNotOptimize(model.Rows().size());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kResults));
    state.counters["longest_insert_us"] = longestUs;
    // Heap per result: the model with the texts it took over, and the record as delivered.
    state.counters["model_bytes_per_result"] = bytesPerResult;
    state.counters["record_bytes_per_result"] = recordBytes;
    state.counters["rebuild_rows_ms"] = rebuildMs;
    state.counters["groups"] = groups;
}

void BM_Resort(benchmark::State& state) {
    CSearchResultModel model;
    model.BeginSearch(0, 0, true);
    for (auto& r : MakeResults()) model.AddResult(std::move(r));
    uint32_t mode = 0;
    for (auto _ : state) {
        mode = mode == 8 ? 1 : 8;
        model.SetSortMode(mode);
        model.SetAvailableOnTop(true);
        model.Resort();
        benchmark::DoNotOptimize(model.Rows().size());
    }
}

}  // namespace

BENCHMARK(BM_AddResults)
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({6, 0})
    ->Args({8, 1})
    ->Args({105, 0})
    ->Args({12, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Resort)->Unit(benchmark::kMillisecond);
