// A flood of results into an offscreen search window: 100,000 results (70 % without a hash, 30 %
// spread over 5,000 hashed files) at 10,000 per second, that is 100 for every 10-ms timer turn
// of the user-interface thread. Figures: the longest such turn (the longest pause a 10-ms timer
// sees), the longest per-second tick with its row rebuild and a paint of the list, the rows
// shown (capped at 16,380) and the heap bytes per result held.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "bench/WindowBench.h"
#include "platform/Clock.h"
#include "search/windows/SearchResultList.h"
#include "search/windows/SearchWnd.h"

namespace {

using windowbench::EnsureApp;
using windowbench::Ms;

std::unique_ptr<SearchResult> MakeResult(std::mt19937& random, uint32_t n) {
    auto r = std::make_unique<SearchResult>();
    const bool hashed = random() % 10 < 3;
    const uint32_t file = hashed ? random() % 5000 : n;
    r->path = "C:\\Music\\Artist " + std::to_string(file % 97) + "\\Track " + std::to_string(file) +
              ".mp3";
    if (hashed) {
        r->contentHash.bytes[0] = static_cast<uint8_t>(file & 0xff);
        r->contentHash.bytes[1] = static_cast<uint8_t>(file >> 8);
        r->contentHash.bytes[15] = 1;
    }
    r->size = 3'000'000 + file;
    r->availableSize = r->size;
    r->bitrate = 128;
    r->frequency = 44100;
    r->duration = 200 + file % 100;
    r->user = "user" + std::to_string(random() % 20000);
    r->address = random();
    r->connectionClass = static_cast<uint16_t>(random() % 11);
    if (random() % 2) {
        r->network = "Tulgo 0100007f1a0a";
        r->availabilityText = std::to_string(8990 + random() % 20) + " ok";
    } else {
        r->network = "[Net] 127.0.0.1:8888";
        r->availabilityText = r->network;
    }
    return r;
}

void BM_ResultFlood(benchmark::State& state) {
    EnsureApp();
    platform::ManualClock clock;
    windowbench::TextServices serviceScope;
    serviceScope.settings.SetInt("SearchWnd_DefaultFileTypeB", 1);  // any file
    constexpr uint32_t kResults = 100'000;
    constexpr uint32_t kPerTurn = 100;  // 10,000 per second in 10-ms turns
    double longestTurn = 0, longestTick = 0, bytesPerResult = 0;
    size_t rows = 0;
    for (auto _ : state) {
        auto window = std::make_unique<CSearchWnd>();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(1000, 700);
        window->show();
        clock.Advance(6000);
        qobject_cast<QWidget*>(window->Control(CSearchWnd::kIdText1))->setProperty("text", "x");
        window->OnCommand(CSearchWnd::kIdSearch);
        QImage image(window->List()->viewport()->size(), QImage::Format_RGB32);
        std::mt19937 random(7);
        const size_t heapBefore = mallinfo2().uordblks;
        for (uint32_t n = 0; n < kResults; n += kPerTurn) {
            const auto start = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i < kPerTurn; ++i) window->AddResult(MakeResult(random, n + i));
            longestTurn = std::max(longestTurn, Ms(std::chrono::steady_clock::now() - start));
            if ((n / kPerTurn) % 100 == 99) {
                const auto tickStart = std::chrono::steady_clock::now();
                clock.Advance(1000);
                window->OnTick();
                window->List()->viewport()->render(&image);
                longestTick =
                    std::max(longestTick, Ms(std::chrono::steady_clock::now() - tickStart));
            }
        }
        bytesPerResult =
            static_cast<double>(mallinfo2().uordblks - heapBefore) / static_cast<double>(kResults);
        rows = static_cast<size_t>(window->List()->ItemCount());
    }
    state.counters["longest_turn_ms"] = longestTurn;
    state.counters["longest_tick_paint_ms"] = longestTick;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes_per_result"] = bytesPerResult;
}
BENCHMARK(BM_ResultFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
