/*
 * Checks that signals given to a watcher reach its handler from the event loop instead of
 * interrupting the thread. The watcher blocks its signals while it lives, so a raised one stays
 * pending until a turn of the loop reads it. Destroying the watcher lifts the block, and the
 * handler itself may do that.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <vector>

#include "platform/SignalWatcher.h"

namespace {
bool Blocked(int sig) {
    sigset_t now;
    // With a null set the mask is not changed, only read into now.
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}
}  // namespace

TEST(SignalWatcher, DeliversSignalsOnTheLoopAndUnblocksThemAfterwards) {
    ASSERT_FALSE(Blocked(SIGUSR1));
    platform::EventLoop loop;
    std::vector<int> got;
    {
        platform::SignalWatcher watcher(loop, {SIGUSR1, SIGUSR2},
                                        [&](int sig) { got.push_back(sig); });
        EXPECT_TRUE(Blocked(SIGUSR1));
        // Directed at this thread, which blocks it: it waits in the signalfd until the loop reads
        // it.
        ASSERT_EQ(raise(SIGUSR1), 0);
        EXPECT_TRUE(got.empty());
        // A turn may end without the signal, so up to 100 turns of 50 ms are tried.
        for (int i = 0; i < 100 && got.empty(); ++i) loop.RunOnce(50);
        ASSERT_EQ(got, std::vector<int>{SIGUSR1});
        ASSERT_EQ(raise(SIGUSR2), 0);
        for (int i = 0; i < 100 && got.size() < 2; ++i) loop.RunOnce(50);
        EXPECT_EQ(got, (std::vector<int>{SIGUSR1, SIGUSR2}));
    }
    EXPECT_FALSE(Blocked(SIGUSR1));
    EXPECT_FALSE(Blocked(SIGUSR2));
}

TEST(SignalWatcher, HandlerMayDestroyTheWatcher) {
    platform::EventLoop loop;
    int calls = 0;
    platform::SignalWatcher* watcher = nullptr;
    // The lambda captures the pointer by reference, since it gets its value only after the
    // constructor returns. Deleting the watcher also destroys the running lambda, so nothing may
    // follow the delete.
    watcher = new platform::SignalWatcher(loop, {SIGUSR1}, [&](int) {
        ++calls;
        delete watcher;
    });
    ASSERT_EQ(raise(SIGUSR1), 0);
    for (int i = 0; i < 100 && calls == 0; ++i) loop.RunOnce(50);
    EXPECT_EQ(calls, 1);
}
