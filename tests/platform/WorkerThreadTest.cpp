/*
 * Checks a worker thread from queueing to stopping: jobs run in order away from the caller's
 * thread and hand results back by posting to an event loop. A stop waits for the running job only
 * up to its time limit, drops the jobs still queued, and is final, even for a worker that was
 * never started.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/WorkerThread.h"

using platform::WorkerThread;
using Clock = std::chrono::steady_clock;

namespace {
uint64_t ElapsedMs(Clock::time_point since) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}
}  // namespace

TEST(WorkerThread, JobsRunInOrderOffTheLoopAtTheLowestPriority) {
    platform::EventLoop loop;
    WorkerThread worker;
    struct Result {
        int index;
        std::thread::id thread;
        bool lowest;
    };
    // Changed only by callbacks that RunOnce runs on the test's thread, so it needs no lock
    // although the jobs run elsewhere.
    std::vector<Result> results;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(worker.Queue([&loop, &results, &worker, i] {
            EXPECT_TRUE(worker.OnThread());
            // Either form counts: the idle scheduling class, or nice 19, the weakest nice value.
            bool lowest =
                sched_getscheduler(0) == SCHED_IDLE || getpriority(PRIO_PROCESS, gettid()) == 19;
            Result r{i, std::this_thread::get_id(), lowest};
            loop.Post([&results, r] { results.push_back(r); });  // completion goes back to the loop
        }));
    }
    auto start = Clock::now();
    while (results.size() < 3 && ElapsedMs(start) < 10'000) loop.RunOnce(100);
    // Ends the test here if the loop above timed out, as the indexing below needs three entries.
    ASSERT_EQ(results.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].index, i);
        EXPECT_NE(results[i].thread, std::this_thread::get_id());
        EXPECT_TRUE(results[i].lowest);
    }
    EXPECT_FALSE(worker.OnThread());
    start = Clock::now();
    EXPECT_TRUE(worker.StopAndWait(15'000));
    EXPECT_LT(ElapsedMs(start), 10'000u);  // woken by the stop at once
    // Stopping a worker that has already ended succeeds again, and from then on Queue refuses
    // jobs.
    EXPECT_TRUE(worker.StopAndWait(10));
    EXPECT_FALSE(worker.Queue([] {}));
}

TEST(WorkerThread, StopAndWaitGivesUpOnAJobThatBlocks) {
    // The job holds its own copies of the future and the finished flag, because its thread goes on
    // running after the worker is destroyed.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::promise<void> started;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        WorkerThread worker;
        worker.Queue([&started, released, finished] {
            started.set_value();
            released.wait_for(std::chrono::seconds(10));
            finished->store(true);
        });
        started.get_future().wait();
        auto start = Clock::now();
        EXPECT_FALSE(worker.StopAndWait(150));
        uint64_t took = ElapsedMs(start);
        // The lower bound shows that the 150 ms limit was really waited out, with 10 ms of
        // tolerance; the upper one shows that the stop did not wait for the job, which can block
        // for 10 s.
        EXPECT_GE(took, 140u);
        EXPECT_LT(took, 2000u);
        EXPECT_TRUE(worker.StopRequested());
    }  // the detached thread outlives its owner
    release->set_value();
    auto start = Clock::now();
    while (!finished->load() && ElapsedMs(start) < 10'000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(finished->load());
}

TEST(WorkerThread, JobsQueuedBehindAStopAreDropped) {
    WorkerThread worker;
    std::promise<void> started;
    std::atomic<bool> secondRan{false};
    worker.Queue([&] {
        started.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    // Once the first job is running, the second can only queue behind it, and the cancel normally
    // lands within the 50 ms sleep.
    started.get_future().wait();
    worker.Queue([&] { secondRan = true; });
    worker.Cancel();
    EXPECT_TRUE(worker.Cancelled());
    EXPECT_TRUE(worker.SharedFlags()->cancel.load());
    EXPECT_TRUE(worker.StopAndWait(4000));
    EXPECT_FALSE(secondRan.load());
}

TEST(WorkerThread, NeverStartedStopsAtOnce) {
    WorkerThread worker;
    EXPECT_FALSE(worker.Started());
    auto start = Clock::now();
    EXPECT_TRUE(worker.StopAndWait(4000));
    EXPECT_LT(ElapsedMs(start), 100u);
    EXPECT_FALSE(worker.Start());
}
