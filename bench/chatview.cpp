// Figures of the chat view: the cost of one appended line stays the same from 1,000 to 100,000
// lines (amortised constant), a paint costs what is in view whatever the backscroll holds, and
// the memory kept is bounded by the backscroll.
#include "ui/windows/ChatView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <string>

namespace {

void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_chatview";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

std::string ChatLine(int64_t i) {
    return "\x03\x01<user_" + std::to_string(10000 + i % 50000) + ">\x03\x04 message number " +
           std::to_string(i) +
           " with a few more words so that some of the lines wrap at the right edge of the "
           "view\r\n";
}

// Appends range(0) lines to a fresh 600 x 400 view keeping range(1) display lines.
void BM_AppendLines(benchmark::State& state) {
    EnsureApp();
    const int64_t lines = state.range(0);
    for (auto _ : state) {
        CChatView view;
        view.resize(600, 400);
        view.SetBackscroll(static_cast<int>(state.range(1)));
        for (int64_t i = 0; i < lines; ++i) view.AppendText(ChatLine(i));
        benchmark::DoNotOptimize(view.Buffer().LineCount());
        state.counters["text_bytes_kept"] = static_cast<double>(view.Buffer().StoredBytes());
        state.counters["positions_kept"] = static_cast<double>(view.Buffer().StoredPositions());
        state.counters["display_lines"] = static_cast<double>(view.Buffer().LineCount());
    }
    state.SetItemsProcessed(lines * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_AppendLines)
    ->Args({1'000, 300})
    ->Args({10'000, 300})
    ->Args({100'000, 300})
    ->Args({100'000, 16'380})
    ->Unit(benchmark::kMillisecond);

// One paint of a 600 x 400 view holding range(0) display lines, at the end and at the top.
void BM_Paint(benchmark::State& state) {
    EnsureApp();
    CChatView view;
    view.resize(600, 400);
    view.SetBackscroll(static_cast<int>(state.range(0)));
    for (int64_t i = 0; i < state.range(0); ++i)
        view.AppendText("line " + std::to_string(i) +
                        " \x03"
                        "2of\x03"
                        "4 chat\r\n");
    if (state.range(1) != 0) view.verticalScrollBar()->setValue(0);
    QImage image(view.size(), QImage::Format_RGB32);
    for (auto _ : state) view.viewport()->render(&image);
    state.counters["display_lines"] = static_cast<double>(view.Buffer().LineCount());
}
BENCHMARK(BM_Paint)
    ->Args({300, 0})
    ->Args({16'380, 0})
    ->Args({16'380, 1})
    ->Unit(benchmark::kMicrosecond);

// Re-wrapping everything after a resize: linear in what the backscroll holds, never in what was
// appended.
void BM_Rewrap(benchmark::State& state) {
    EnsureApp();
    CChatView view;
    view.resize(600, 400);
    view.SetBackscroll(static_cast<int>(state.range(0)));
    for (int64_t i = 0; i < 2 * state.range(0); ++i) view.AppendText(ChatLine(i));
    int width = 600;
    for (auto _ : state) {
        width = width == 600 ? 450 : 600;
        view.resize(width, 400);
        view.AppendText(std::nullopt);
    }
    state.SetItemsProcessed(state.range(0) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Rewrap)->Arg(300)->Arg(16'380)->Unit(benchmark::kMillisecond);

}  // namespace
