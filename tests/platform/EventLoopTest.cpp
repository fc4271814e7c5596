#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "support/TestPipe.h"

using platform::EventLoop;

namespace {

using Pipe = testsupport::TestPipe;

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

uint64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - since)
                                     .count());
}

class LoopTimers : public ::testing::Test {
  protected:
    platform::ManualClock clock{10'000};
    EventLoop loop;
    std::string log;
    void Step(uint64_t ms) {
        clock.Advance(ms);
        loop.Dispatch();
    }
};

}  // namespace

TEST_F(LoopTimers, FireInDueOrderThenArmingOrder) {
    loop.SetOneShot(30, [&] { log += 'c'; });
    loop.SetTimer(10, [&] { log += 'a'; });
    loop.SetOneShot(10, [&] { log += 'b'; });  // same due as a's first beat, armed later
    loop.SetOneShot(0, [&] { log += '0'; });
    EXPECT_EQ(*loop.NextDeadline(), 10'000u);
    loop.Dispatch();
    EXPECT_EQ(log, "0");
    Step(9);
    EXPECT_EQ(log, "0");
    Step(1);
    EXPECT_EQ(log, "0ab");
    Step(25);  // a was due at 20 and 30: one call, no catch-up; then c
    EXPECT_EQ(log, "0abac");
    Step(5);
    EXPECT_EQ(log, "0abaca");
}

TEST_F(LoopTimers, RepeatingTimerKeepsRhythmAndSkipsMissedBeats) {
    int calls = 0;
    EventLoop::TimerId id = loop.SetTimer(100, [&] { ++calls; });
    Step(150);  // late by 50: the next beat stays on the old rhythm
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*loop.NextDeadline(), 10'200u);
    Step(900);  // a stall over eight beats: one call, no burst
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(*loop.NextDeadline(), 11'100u);
    loop.Dispatch();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(loop.HasTimer(id));
}

TEST_F(LoopTimers, KillInsideCallbacks) {
    EventLoop::TimerId self = 0, other = 0;
    int selfCalls = 0;
    self = loop.SetTimer(10, [&] {
        if (++selfCalls == 2) {
            loop.KillTimer(self);
            loop.KillTimer(other);  // due in this same pass, not yet called
            loop.KillTimer(self);   // twice is harmless
        }
    });
    other = loop.SetOneShot(25, [&] { log += 'o'; });
    Step(10);
    Step(15);  // self at 20, then other at 25, in one pass
    Step(100);
    EXPECT_EQ(selfCalls, 2);
    EXPECT_EQ(log, "");
    EXPECT_FALSE(loop.HasTimer(self));
    EXPECT_FALSE(loop.HasTimer(other));
    EXPECT_FALSE(loop.NextDeadline().has_value());
    loop.KillTimer(123456789);  // unknown ids are ignored
    loop.KillTimer(0);
}

TEST_F(LoopTimers, OneShotRunsOnceAndIdsAreUnique) {
    int calls = 0;
    EventLoop::TimerId a = loop.SetOneShot(5, [&] { ++calls; });
    EventLoop::TimerId b = loop.SetOneShot(5, [] {});
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    Step(5);
    Step(5);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(loop.HasTimer(a));
    EventLoop other;
    EXPECT_GT(other.SetOneShot(1, [] {}), b);  // ids are process-wide
}

TEST_F(LoopTimers, RearmWithoutDelayWaitsForTheNextPass) {
    int calls = 0;
    std::function<void()> again = [&] {
        ++calls;
        loop.SetOneShot(0, again);
    };
    loop.SetOneShot(0, again);
    loop.Dispatch();
    EXPECT_EQ(calls, 1);
    loop.Dispatch();
    EXPECT_EQ(calls, 2);
}

TEST_F(LoopTimers, ManyKilledTimersDoNotPileUp) {
    std::vector<EventLoop::TimerId> ids;
    for (int i = 0; i < 10'000; ++i) ids.push_back(loop.SetOneShot(1000 + i, [&] { log += 'x'; }));
    int kept = 0;
    loop.SetOneShot(500, [&] { ++kept; });
    for (auto id : ids) loop.KillTimer(id);
    EXPECT_EQ(*loop.NextDeadline(), 10'500u);
    Step(20'000);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(log, "");
}

TEST(EventLoop, PostedJobsRunInOrderOnTheLoopThread) {
    EventLoop loop;
    std::vector<int> order;
    std::thread::id loopThread = std::this_thread::get_id();
    loop.Post([&] {
        order.push_back(1);
        loop.Post([&] { order.push_back(4); });  // after the jobs already posted
    });
    loop.Post([&] { order.push_back(2); });
    std::thread poster([&] {
        loop.Post([&] {
            EXPECT_EQ(std::this_thread::get_id(), loopThread);
            order.push_back(3);
        });
    });
    poster.join();
    loop.Dispatch();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    loop.Dispatch();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(EventLoop, NestedDispatchKeepsPostOrder) {
    // A job that runs a nested loop (a modal dialog) must not let newer jobs overtake older ones.
    EventLoop loop;
    std::string log;
    loop.Post([&] {
        log += 'a';
        loop.Post([&] { log += 'c'; });
        loop.Dispatch();
        log += '|';
    });
    loop.Post([&] { log += 'b'; });
    loop.Dispatch();
    EXPECT_EQ(log, "abc|");
}

// A job posted from inside a pass needs no wake while the loop runs on; a caller driving the
// loop from outside finds its fd readable for it after Dispatch or RunOnce.
TEST(EventLoop, JobsPostedInsideAPassAreNotLostToAnOutsideDriver) {
    EventLoop loop;
    int ran = 0;
    loop.Post([&] { loop.Post([&] { ++ran; }); });
    loop.Dispatch();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(Readable(loop.Fd()));
    loop.Dispatch();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(Readable(loop.Fd()));

    loop.Post([&] { loop.Post([&] { ++ran; }); });
    EXPECT_TRUE(loop.RunOnce(0));
    EXPECT_TRUE(Readable(loop.Fd()));
    EXPECT_TRUE(loop.RunOnce(0));
    EXPECT_EQ(ran, 2);

    // Run takes such jobs without waiting for anything else.
    loop.Post([&] {
        loop.Post([&] {
            ++ran;
            loop.Quit();
        });
    });
    loop.Run();
    EXPECT_EQ(ran, 3);
}

TEST(EventLoop, PostFromAnotherThreadWakesABlockingRunOnce) {
    EventLoop loop;
    bool ran = false;
    auto start = std::chrono::steady_clock::now();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        loop.Post([&] { ran = true; });
    });
    EXPECT_TRUE(loop.RunOnce(10'000));
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(ElapsedMs(start), 5000u);
}

TEST(EventLoop, ManyThreadsPostWithoutLosingJobs) {
    EventLoop loop;
    constexpr int kThreads = 4, kJobs = 20'000;
    int ran = 0;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kJobs; ++i)
                loop.Post([&, t, i] {
                    seen[t].push_back(i);
                    ++ran;
                });
        });
    }
    auto start = std::chrono::steady_clock::now();
    while (ran < kThreads * kJobs && ElapsedMs(start) < 20'000) loop.RunOnce(100);
    for (auto& p : posters) p.join();
    ASSERT_EQ(ran, kThreads * kJobs);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kJobs; ++i) ASSERT_EQ(seen[t][i], i);  // each poster's jobs in order
    }
}

TEST(EventLoop, IdleHookRunsOnceBeforeEachWaitAndNotWhileWorkIsPending) {
    platform::ManualClock clock;
    EventLoop loop;
    int idle = 0;
    std::string log;
    loop.SetIdleHook([&] {
        ++idle;
        log += 'i';
    });
    loop.Post([&] { log += 'p'; });
    EXPECT_TRUE(loop.RunOnce(0));
    EXPECT_EQ(log, "p");
    loop.SetOneShot(0, [&] { log += 't'; });
    EXPECT_TRUE(loop.RunOnce(0));
    EXPECT_EQ(log, "pt");
    EXPECT_TRUE(loop.RunOnce(0));
    EXPECT_TRUE(loop.RunOnce(0));
    EXPECT_EQ(log, "ptii");
    // Work that the idle hook makes is done after the wait of the same call.
    loop.SetIdleHook([&] {
        log += 'I';
        loop.Post([&] { log += 'q'; });
    });
    EXPECT_TRUE(loop.RunOnce(1000));
    EXPECT_EQ(log, "ptiiIq");
    loop.SetIdleHook({});
    loop.RunIdle();
    EXPECT_EQ(idle, 2);
}

TEST(EventLoop, IdleHookMayReplaceItself) {
    EventLoop loop;
    int calls = 0;
    loop.SetIdleHook([&] {
        ++calls;
        loop.SetIdleHook({});
    });
    loop.RunIdle();
    loop.RunIdle();
    EXPECT_EQ(calls, 1);
}

TEST(EventLoop, QuitFromAnotherThreadEndsRun) {
    EventLoop loop;
    std::thread quitter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.Quit();
    });
    auto start = std::chrono::steady_clock::now();
    loop.Run();
    quitter.join();
    EXPECT_LT(ElapsedMs(start), 5000u);
    bool ran = false;
    loop.Post([&] { ran = true; });
    EXPECT_FALSE(loop.RunOnce(-1));  // never waits once quit, but still does what is ready
    EXPECT_TRUE(ran);
}

TEST(EventLoop, WatchReportsEventsAndModifyChangesThem) {
    EventLoop loop;
    Pipe p;
    std::vector<uint32_t> seen;
    EventLoop::WatchId id = loop.Watch(p.w, EPOLLOUT, [&](uint32_t ev) { seen.push_back(ev); });
    ASSERT_NE(id, 0u);
    loop.Dispatch();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0] & EPOLLOUT);
    loop.Modify(id, 0);
    loop.Dispatch();
    EXPECT_EQ(seen.size(), 1u);
    loop.Modify(id, EPOLLOUT);
    loop.Dispatch();
    EXPECT_EQ(seen.size(), 2u);
    loop.Unwatch(id);
    loop.Unwatch(id);
    loop.Modify(id, EPOLLOUT);
    loop.Dispatch();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(loop.Watch(-1, EPOLLIN, [](uint32_t) {}), 0u);
}

TEST(EventLoop, UnwatchInsideACallbackSuppressesCollectedEvents) {
    EventLoop loop;
    Pipe a, b;
    a.Fill();
    b.Fill();
    int calls[2] = {0, 0};
    EventLoop::WatchId wa = 0, wb = 0;
    wa = loop.Watch(a.r, EPOLLIN, [&](uint32_t) {
        ++calls[0];
        loop.Unwatch(wb);
    });
    wb = loop.Watch(b.r, EPOLLIN, [&](uint32_t) {
        ++calls[1];
        loop.Unwatch(wa);
    });
    loop.Dispatch();  // both were ready in the same pass; whichever ran first silenced the other
    EXPECT_EQ(calls[0] + calls[1], 1);
    loop.Dispatch();  // the survivor is still readable, the other stays silent
    EXPECT_TRUE((calls[0] == 2 && calls[1] == 0) || (calls[0] == 0 && calls[1] == 2));
}

TEST(EventLoop, CallbackMayCloseAndUnwatchItsOwnFd) {
    EventLoop loop;
    Pipe a;
    a.Fill();
    int calls = 0;
    EventLoop::WatchId id = 0;
    id = loop.Watch(a.r, EPOLLIN, [&](uint32_t) {
        ++calls;
        close(a.r);
        a.r = -1;
        loop.Unwatch(id);  // the callback object outlives its own removal
    });
    loop.Dispatch();
    loop.Dispatch();
    EXPECT_EQ(calls, 1);
}

TEST(EventLoop, ReusedFdNumberGetsNoEventsOfTheOldRegistration) {
    // Two ready pipes; the first callback to run puts a new, empty pipe on the other's fd number
    // and watches it. The events already collected for the old registration must not reach it.
    for (bool unwatchFirst : {true, false}) {
        SCOPED_TRACE(unwatchFirst);
        EventLoop loop;
        Pipe a, b, fresh;
        a.Fill();
        b.Fill();
        std::string log;
        EventLoop::WatchId ids[2] = {0, 0};
        int* fds[2] = {&a.r, &b.r};
        bool replaced = false;
        for (int i = 0; i < 2; ++i) {
            ids[i] = loop.Watch(*fds[i], EPOLLIN, [&, i](uint32_t) {
                log += static_cast<char>('A' + i);
                if (replaced) return;
                replaced = true;
                int victim = 1 - i;
                if (unwatchFirst) loop.Unwatch(ids[victim]);
                ASSERT_EQ(dup2(fresh.r, *fds[victim]), *fds[victim]);  // same number, new file
                loop.Watch(*fds[victim], EPOLLIN, [&](uint32_t) { log += 'N'; });
            });
        }
        loop.Dispatch();
        EXPECT_EQ(log.find('N'), std::string::npos) << log;
        // Without an Unwatch the old watch still gets what was collected for it, and nothing more.
        EXPECT_EQ(log.size(), unwatchFirst ? 1u : 2u) << log;
        // Removing the old watches must leave the new registration of the number in place.
        loop.Unwatch(ids[0]);
        loop.Unwatch(ids[1]);
        log.clear();
        fresh.Fill();
        loop.Dispatch();
        EXPECT_EQ(log, "N");
    }
}

TEST(EventLoop, DrivenFromOutsideThroughFdAndDeadline) {
    platform::ManualClock clock(5000);
    EventLoop loop;
    int idle = 0;
    loop.SetIdleHook([&] { ++idle; });
    EXPECT_FALSE(Readable(loop.Fd()));
    EXPECT_FALSE(loop.NextDeadline().has_value());

    bool posted = false;
    loop.Post([&] { posted = true; });
    EXPECT_TRUE(Readable(loop.Fd()));
    loop.Dispatch();
    EXPECT_TRUE(posted);
    EXPECT_FALSE(Readable(loop.Fd()));

    Pipe p;
    int fdCalls = 0;
    EventLoop::WatchId w = loop.Watch(p.r, EPOLLIN, [&](uint32_t) {
        char c;
        while (read(p.r, &c, 1) == 1) ++fdCalls;
    });
    p.Fill();
    EXPECT_TRUE(Readable(loop.Fd()));
    loop.Dispatch();
    EXPECT_EQ(fdCalls, 1);
    EXPECT_FALSE(Readable(loop.Fd()));
    loop.Unwatch(w);

    bool fired = false;
    EventLoop::TimerId t = loop.SetOneShot(250, [&] { fired = true; });
    EXPECT_EQ(loop.NextDeadline(), std::optional<uint64_t>(5250));
    clock.Advance(250);
    loop.Dispatch();
    EXPECT_TRUE(fired);
    t = loop.SetOneShot(10, [] {});
    loop.KillTimer(t);
    EXPECT_FALSE(loop.NextDeadline().has_value());
    EXPECT_EQ(idle, 0);  // Dispatch never runs the idle hook
}

TEST(EventLoop, RunOnceWaitsForTheNextTimer) {
    EventLoop loop;
    bool fired = false;
    loop.SetOneShot(30, [&] { fired = true; });
    auto start = std::chrono::steady_clock::now();
    while (!fired && ElapsedMs(start) < 5000) loop.RunOnce(-1);
    EXPECT_TRUE(fired);
    EXPECT_GE(ElapsedMs(start), 29u);
}

TEST(EventLoop, MainLoopClearsWhenItsLoopGoes) {
    {
        EventLoop loop;
        platform::SetMainLoop(&loop);
        EXPECT_EQ(platform::MainLoop(), &loop);
    }
    EXPECT_EQ(platform::MainLoop(), nullptr);
}
