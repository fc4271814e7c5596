// Figures of the bandwidth panel with all 1,990 columns of both graphs in view and a ring full of
// traffic: the once-a-second paint (the window's history scrolled left by a column, the four
// newest columns, the bars and the status strip, then the changed region copied to the window)
// against the full paint of every column that follows a scale change and comes at least every
// ten seconds. QT_QPA_PLATFORM picks the platform (offscreen when unset); on offscreen the
// window's scroll is a copy in this process, on X the server does it.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "tests/mainwnd/BandwidthRig.h"

namespace {

void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_bandwidth_window";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

// Wide enough for the borders, the label column, 1,990 seconds and the bar.
constexpr int kWidth =
    4 + CBandwidthWnd::kLabelColumn + CBandwidthWnd::kMaxColumns + CBandwidthWnd::kBarWidth + 10;
constexpr int kHeight = 600;
constexpr uint64_t kStartSecond = 100'000;

struct Panel : BandwidthRig {
    Panel() : BandwidthRig(kStartSecond * 1000) {
        // Every slot of the ring: a mix of categories each second and a peak every 50 seconds,
        // so that the scale holds however far the history has moved.
        for (uint64_t s = kStartSecond; s < kStartSecond + CBandwidthMonitor::kSlots; ++s) {
            for (int c = 0; c < CBandwidthMonitor::kCategories; ++c) {
                const uint32_t bytes = static_cast<uint32_t>((s * 7919 + c * 104'729) % 3000);
                Book(s, true, c, bytes);
                Book(s, false, (c + 3) % CBandwidthMonitor::kCategories, bytes / 2);
            }
            if (s % 50 == 0) {
                Book(s, true, 7, 60'000);
                Book(s, false, 7, 30'000);
            }
        }
        clock.Set((kStartSecond + CBandwidthMonitor::kSlots) * 1000 + 500);
        OpenPanel(kWidth, kHeight);
        // The first paint meets the peaks, the second is drawn to their scale.
        Second(1000);
        Second(1000);
    }

    // The main window's once-a-second call, and the paint event it asks for.
    void Second(uint64_t advanceMs) {
        clock.Advance(advanceMs);
        wnd->OnTick();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
};

void Report(benchmark::State& state, const Panel& panel, int expectedColumns) {
    state.counters["columns"] = panel.wnd->Incoming().columns;
    state.counters["painted"] = panel.wnd->PaintedColumns();
    if (panel.wnd->Incoming().columns != CBandwidthWnd::kMaxColumns ||
        panel.wnd->PaintedColumns() != expectedColumns)
        state.SkipWithError("the panel did not paint what this figure is about");
}

void BM_SecondPaint(benchmark::State& state) {
    EnsureApp();
    Panel panel;
    int sinceFull = 0;
    for (auto _ : state) {
        // Keep clear of the full paint due ten seconds after the last one.
        if (++sinceFull == 10) {
            state.PauseTiming();
            panel.Second(CBandwidthWnd::kFullPaintPeriodMs + 1000);
            sinceFull = 0;
            state.ResumeTiming();
        }
        panel.Second(1000);
    }
    Report(state, panel, CBandwidthWnd::kTickColumns);
}
BENCHMARK(BM_SecondPaint)->Unit(benchmark::kMicrosecond);

void BM_FullPaint(benchmark::State& state) {
    EnsureApp();
    Panel panel;
    // Each second arrives after more than ten seconds, so each paint is a full one.
    for (auto _ : state) panel.Second(CBandwidthWnd::kFullPaintPeriodMs + 1000);
    Report(state, panel, CBandwidthWnd::kMaxColumns);
}
BENCHMARK(BM_FullPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
