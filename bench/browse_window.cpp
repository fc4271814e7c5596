// A browse of 20,000 files arriving in one burst into an offscreen browse window sorted by name.
// Figures: the burst itself (the longest pause the user-interface thread sees, as if every entry
// came in one read), the timer tick that shows them (rebuild and a paint of the list), the time
// until all are shown (both together; the tick itself comes within a second), a header click
// that re-sorts them by size, a tick with every row chosen, and the heap bytes per entry held. For
// comparison, the same entries inserted by a walk from the head of a linked list, as a plain sorted
// list would.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/WindowBench.h"
#include "core/Util.h"
#include "search/windows/BrowseWnd.h"

namespace {

using windowbench::EnsureApp;
using windowbench::Ms;

constexpr int kEntries = 20000;

std::unique_ptr<BrowseEntry> MakeEntry(std::mt19937& random, int n) {
    auto e = std::make_unique<BrowseEntry>();
    e->path = "C:\\Music\\Artist " + std::to_string(random() % 300) + "\\" +
              std::to_string(random() % 20) + " - Track " + std::to_string(n) + ".mp3";
    e->size = 2'000'000 + random() % 8'000'000;
    e->available = e->size;
    e->bitrate = 128;
    e->sampleRate = 44100;
    e->duration = 120 + random() % 300;
    return e;
}

void BM_BrowseBurst(benchmark::State& state) {
    EnsureApp();
    windowbench::TextServices serviceScope;
    double burst = 0, tick = 0, resort = 0, selectedTick = 0, bytesPerEntry = 0;
    int rows = 0;
    for (auto _ : state) {
        auto window = std::make_unique<CBrowseWnd>();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(640, 380);
        window->show();
        window->StartBrowse();
        QApplication::processEvents();
        QImage image(window->List()->viewport()->size(), QImage::Format_RGB32);
        std::mt19937 random(5);
        std::vector<std::unique_ptr<BrowseEntry>> made;
        for (int n = 0; n < kEntries; ++n) made.push_back(MakeEntry(random, n));
        const size_t heapBefore = mallinfo2().uordblks;
        const auto start = std::chrono::steady_clock::now();
        for (auto& e : made) window->AddEntry(std::move(e));
        window->AddEntry(nullptr);
        burst = Ms(std::chrono::steady_clock::now() - start);
        // The entries' own records and texts were on the heap before; what the window adds is
        // its order and its rows.
        const auto tickStart = std::chrono::steady_clock::now();
        window->OnTimer();
        window->List()->viewport()->render(&image);
        tick = Ms(std::chrono::steady_clock::now() - tickStart);
        bytesPerEntry = static_cast<double>(mallinfo2().uordblks - heapBefore) / kEntries;
        const auto clickStart = std::chrono::steady_clock::now();
        window->OnColumnClick(CBrowseList::kBytes);
        window->List()->viewport()->render(&image);
        resort = Ms(std::chrono::steady_clock::now() - clickStart);
        rows = window->List()->ItemCount();
        // Every row chosen while more arrive: the next two ticks.
        window->List()->selectAll();
        for (int k = 0; k < 2; ++k) {
            window->AddEntry(MakeEntry(random, kEntries + k));
            const auto tickStart2 = std::chrono::steady_clock::now();
            window->OnTimer();
            window->List()->viewport()->render(&image);
            selectedTick =
                std::max(selectedTick, Ms(std::chrono::steady_clock::now() - tickStart2));
        }
    }
    state.counters["burst_ms"] = burst;
    state.counters["tick_paint_ms"] = tick;
    state.counters["all_shown_ms"] = burst + tick;
    state.counters["longest_pause_ms"] = std::max(burst, tick);
    state.counters["size_click_ms"] = resort;
    state.counters["all_selected_tick_ms"] = selectedTick;
    state.counters["rows"] = rows;
    state.counters["window_bytes_per_entry"] = bytesPerEntry;
}
BENCHMARK(BM_BrowseBurst)->Unit(benchmark::kMillisecond)->Iterations(1);

// The record and path of one entry, as the networks allocate them.
void BM_EntryBytes(benchmark::State& state) {
    double bytesPerEntry = 0;
    for (auto _ : state) {
        std::mt19937 random(5);
        const size_t before = mallinfo2().uordblks;
        std::vector<std::unique_ptr<BrowseEntry>> made;
        made.reserve(kEntries);
        for (int n = 0; n < kEntries; ++n) made.push_back(MakeEntry(random, n));
        bytesPerEntry = static_cast<double>(mallinfo2().uordblks - before) / kEntries;
    }
    state.counters["entry_bytes"] = bytesPerEntry;
}
BENCHMARK(BM_EntryBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same burst by a walk from the head of a sorted linked list (names compared after
// cleaning, ASCII folded).
void BM_LinkedListWalk(benchmark::State& state) {
    double ms = 0;
    for (auto _ : state) {
        std::mt19937 random(5);
        std::vector<std::unique_ptr<BrowseEntry>> made;
        for (int n = 0; n < kEntries; ++n) made.push_back(MakeEntry(random, n));
        std::list<const BrowseEntry*> list;
        const auto start = std::chrono::steady_clock::now();
        std::string bufA, bufB;
        for (const auto& e : made) {
            const std::string_view key = PlainSortName(e->Name(), bufA);
            auto it = list.begin();
            while (it != list.end() &&
                   CompareAsciiNoCase(PlainSortName((*it)->Name(), bufB), key) <= 0)
                ++it;
            list.insert(it, e.get());
        }
        ms = Ms(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(list);
    }
    state.counters["burst_ms"] = ms;
}
BENCHMARK(BM_LinkedListWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
