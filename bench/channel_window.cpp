// Figures of the channel window: 10,000 chat lines into a shown window whose user list holds
// 1,000 members, with a member leaving and another entering every 50 lines, the window's
// paints run as the loop would run them. Reports lines per second and the longest pause of the
// user-interface thread (one line's handling, or one pass of the loop with its paints).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <string>

#include "bench/WindowBench.h"
#include "chat/windows/ChannelWnd.h"
#include "net/DeliveryValues.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_ChannelLines(benchmark::State& state) {
    windowbench::EnsureApp();
    windowbench::TextServices services;
    const int64_t lines = state.range(0);
    const int64_t users = state.range(1);
    double longestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* window = new CChannelWnd();
        window->resize(800, 500);
        window->CreateWnd(std::nullopt, "[Net] bench:1", "#busy");
        window->show();
        for (int64_t u = 0; u < users; ++u)
            window->AddUser("member" + std::to_string(u * 7919 % 100000),
                            {.connectionClass = uint16_t(u % 11),
                             .sharedFiles = uint32_t(u * 31 % 5000),
                             .initialList = true});
        QApplication::processEvents();
        state.ResumeTiming();

        longestMs = 0;
        const auto pause = [&](auto&& work) {
            const auto start = Clock::now();
            work();
            longestMs = std::max(longestMs, windowbench::Ms(Clock::now() - start));
        };
        for (int64_t i = 0; i < lines; ++i) {
            const std::string user = "member" + std::to_string(i * 7919 % 100000);
            pause([&] {
                window->AddMessageLine(user,
                                       "line " + std::to_string(i) +
                                           " of a busy channel, long enough to wrap now and "
                                           "then at the right edge of the view",
                                       false);
            });
            if (i % 50 == 49)
                pause([&] {
                    window->RemoveUser(user, {});
                    window->AddUser(user, {.connectionClass = 3, .sharedFiles = 12});
                });
            if (i % 10 == 9) pause([] { QApplication::processEvents(); });
        }
        pause([] { QApplication::processEvents(); });

        state.PauseTiming();
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(lines * int64_t(state.iterations()));
    state.counters["longest_pause_ms"] = longestMs;
}
BENCHMARK(BM_ChannelLines)->Args({10'000, 1'000})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
