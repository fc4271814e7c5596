/*
 * Checks platform::TimedMutex through the standard lock wrappers, with real threads contending for
 * it. One test holds the lock so that a short timed wait expires, then frees it so that a long one
 * succeeds; the other mixes timed and plain locking around one shared counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/TimedMutex.h"

namespace {

using namespace std::chrono_literals;

TEST(ThreadedTimedMutex, TimedWaitGivesUpWhileHeldAndGetsInOnceFree) {
    platform::TimedMutex m;
    std::unique_lock<platform::TimedMutex> held(m);
    // Starts true, so only a try_lock_for that gave up can satisfy the check after the join.
    bool got = true;
    std::thread early([&] {
        got = m.try_lock_for(20ms);
        if (got) m.unlock();
    });
    early.join();
    EXPECT_FALSE(got);
    EXPECT_FALSE(m.try_lock());

    std::atomic<bool> in{false};
    std::thread waiter([&] {
        std::unique_lock<platform::TimedMutex> lock(m, 60s);
        in = lock.owns_lock();
    });
    // Gives the waiter time to block, so that the unlock normally has to wake it.
    std::this_thread::sleep_for(10ms);
    held.unlock();
    waiter.join();
    EXPECT_TRUE(in);
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

TEST(ThreadedTimedMutex, ExcludesEveryOtherHolder) {
    platform::TimedMutex m;
    int counter = 0;  // plain: the sanitizer build sees any access outside the lock
    auto work = [&](bool timed) {
        for (int i = 0; i < 20000; ++i) {
            if (timed) {
                std::unique_lock<platform::TimedMutex> lock(m, 60s);
                ASSERT_TRUE(lock.owns_lock());
                ++counter;
            } else {
                std::lock_guard<platform::TimedMutex> lock(m);
                ++counter;
            }
        }
    };
    std::thread a(work, true), b(work, false);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
