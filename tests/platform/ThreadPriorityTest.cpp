// Thread priorities as the settings pages set them: nice values per thread, the idle class for
// the lowest background level, and what a thread without the right to raise them can do.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "platform/ThreadPriority.h"
#include "support/NoNiceRight.h"

namespace {

int OwnNice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// Runs fn on a thread of its own, so the test's thread keeps its priority.
template <class F>
void OnOwnThread(F&& fn) {
    std::thread thread(std::forward<F>(fn));
    thread.join();
}

TEST(ThreadPriority, LevelsAreNiceValuesOfTheOneThreadAndNeverARealTimeClass) {
    OnOwnThread([] {
        const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        ASSERT_TRUE(platform::SetCurrentThreadPriority(1));
        EXPECT_EQ(OwnNice(), 10);
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
        ASSERT_TRUE(platform::SetCurrentBackgroundPriority(0));
        EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
        if (platform::MayRaiseThreadPriority()) {
            EXPECT_TRUE(platform::SetCurrentBackgroundPriority(2));
            EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
            EXPECT_EQ(OwnNice(), 5);
            EXPECT_TRUE(platform::SetCurrentThreadPriority(6));
            EXPECT_EQ(OwnNice(), -20);
            EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
        }
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())), before)
            << "the process's other threads keep theirs";
    });
}

TEST(ThreadPriority, WithoutTheRightALoweredThreadStaysLowAndSaysSo) {
    OnOwnThread([] {
        testsupport::NoNiceRight without;
        EXPECT_FALSE(platform::MayRaiseThreadPriority());
        ASSERT_TRUE(platform::SetCurrentThreadPriority(1));
        EXPECT_FALSE(platform::SetCurrentThreadPriority(3));
        EXPECT_EQ(OwnNice(), 10);
        ASSERT_TRUE(platform::SetCurrentBackgroundPriority(0));
        // Level 1 is the nice value the thread has; the idle class is what it cannot leave.
        EXPECT_FALSE(platform::SetCurrentBackgroundPriority(1));
        EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
    });
}

}  // namespace
