// Figures of the event loop: posted jobs per second, the cost of one due timer among many live
// ones, and watch churn.
#include "platform/EventLoop.h"

#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"

using platform::EventLoop;

// Jobs posted on the loop thread, run in batches of state.range(0).
static void BM_PostAndDispatch(benchmark::State& state) {
    EventLoop loop;
    const int64_t batch = state.range(0);
    int64_t ran = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) loop.Post([&ran] { ++ran; });
        loop.Dispatch();
    }
    if (ran != batch * static_cast<int64_t>(state.iterations())) state.SkipWithError("lost jobs");
    state.SetItemsProcessed(ran);
}
BENCHMARK(BM_PostAndDispatch)->Arg(1)->Arg(100)->Arg(10'000);

// Another thread posts as fast as it can while the loop runs them.
static void BM_PostFromAnotherThread(benchmark::State& state) {
    constexpr int64_t kJobs = 1'000'000;
    int64_t total = 0;
    for (auto _ : state) {
        EventLoop loop;
        int64_t ran = 0;
        std::thread poster([&] {
            for (int64_t i = 0; i < kJobs; ++i) loop.Post([&ran] { ++ran; });
        });
        while (ran < kJobs) loop.RunOnce(100);
        poster.join();
        total += ran;
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_PostFromAnotherThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// One due timer per pass while state.range(0) other timers wait far in the future.
static void BM_DueTimerAmongLiveTimers(benchmark::State& state) {
    platform::ManualClock clock;
    EventLoop loop;
    for (int64_t i = 0; i < state.range(0); ++i) loop.SetOneShot(1'000'000'000 + i, [] {});
    int64_t fired = 0;
    loop.SetTimer(1, [&fired] { ++fired; });
    for (auto _ : state) {
        clock.Advance(1);
        loop.Dispatch();
    }
    if (fired != static_cast<int64_t>(state.iterations())) state.SkipWithError("missed beats");
    state.SetItemsProcessed(fired);
}
BENCHMARK(BM_DueTimerAmongLiveTimers)->Arg(10)->Arg(1000)->Arg(100'000);

// The same without the epoll_wait of a pass: the timer bookkeeping alone (set and kill one
// one-shot among state.range(0) live timers).
static void BM_SetAndKillAmongLiveTimers(benchmark::State& state) {
    platform::ManualClock clock;
    EventLoop loop;
    for (int64_t i = 0; i < state.range(0); ++i) loop.SetOneShot(1'000'000'000 + i, [] {});
    for (auto _ : state) loop.KillTimer(loop.SetOneShot(1000, [] {}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetAndKillAmongLiveTimers)->Arg(10)->Arg(1000)->Arg(100'000);

// Watch and Unwatch of one fd while state.range(0) other fds stay watched.
static void BM_WatchUnwatch(benchmark::State& state) {
    EventLoop loop;
    std::vector<int> fds;
    for (int64_t i = 0; i < state.range(0); ++i) {
        int p[2];
        if (pipe(p) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        fds.push_back(p[0]);
        fds.push_back(p[1]);
        loop.Watch(p[0], EPOLLIN, [](uint32_t) {});
    }
    int p[2];
    if (pipe(p) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    for (auto _ : state) loop.Unwatch(loop.Watch(p[0], EPOLLIN, [](uint32_t) {}));
    state.SetItemsProcessed(state.iterations());
    close(p[0]);
    close(p[1]);
    for (int fd : fds) close(fd);
}
BENCHMARK(BM_WatchUnwatch)->Arg(0)->Arg(400);
