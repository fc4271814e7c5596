#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/TickRegistry.h"
#include "platform/Clock.h"

namespace {

struct Client : CTickClient {
    void OnTick() override {
        calls.push_back(*now);
        auto run = action;  // the action may replace itself or destroy this client
        if (run) run();
    }
    const int* now = nullptr;
    std::vector<int> calls;  // the seconds it was called in
    std::function<void()> action;
};

// The registry's timer runs on a test loop with a hand-stepped clock; Second() is one timer call.
class Ticks : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetMainLoop(&loop); }
    void TearDown() override {
        for (auto& c : clients) {
            if (c) CTickRegistry::Unregister(c.get());
        }
        clients.clear();
        platform::SetMainLoop(nullptr);
    }
    Client* Make() {
        clients.push_back(std::make_unique<Client>());
        clients.back()->now = &seconds;
        return clients.back().get();
    }
    void Destroy(Client* c) {
        for (auto& p : clients)
            if (p.get() == c) p.reset();
    }
    void Seconds(int n) {
        for (int i = 0; i < n; ++i) {
            ++seconds;
            clock.Advance(1000);
            loop.Dispatch();
        }
    }
    platform::ManualClock clock;
    platform::EventLoop loop;
    int seconds = 0;
    std::vector<std::unique_ptr<Client>> clients;
};

using Calls = std::vector<int>;

}  // namespace

TEST_F(Ticks, FirstDelayAndPeriod) {
    struct Case {
        uint32_t delay, period;
        bool keep;
        Calls calls;  // within 12 seconds
    };
    const Case cases[] = {
        {1, 1, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {2, 5, false, {2, 7, 12}},
        {0, 4, false, {4, 8, 12}},
        {3, 0, false, {3}},  // one call, three timer calls later
        {0, 0, false, {}},   // period 0 and no delay: not registered at all
        {5, 3, true, {5}},   // keep on a new client keeps its period 0: one call
    };
    for (const Case& c : cases) {
        Client* client = Make();
        CTickRegistry::Register(client, c.delay, c.period, c.keep);
        int start = seconds;
        Seconds(12);
        for (int& s : client->calls) s -= start;
        EXPECT_EQ(client->calls, c.calls) << c.delay << "," << c.period << "," << c.keep;
        if (c.period == 0 || c.keep) {
            EXPECT_EQ(client->Countdown(), 0u);
        }
        CTickRegistry::Unregister(client);
    }
}

TEST_F(Ticks, RegisteringAgainRestartsTheCountdownAndKeepKeepsThePeriod) {
    Client* c = Make();
    CTickRegistry::Register(c, 3, 3);
    Seconds(2);
    CTickRegistry::Register(c, 3, 3);  // restarts: due 3 seconds from now, not next second
    Seconds(4);
    EXPECT_EQ(c->calls, (Calls{5}));
    CTickRegistry::Register(c, 1, 9, true);
    EXPECT_EQ(c->Period(), 3u);
    EXPECT_EQ(c->Countdown(), 1u);
    Seconds(4);
    EXPECT_EQ(c->calls, (Calls{5, 7, 10}));
    CTickRegistry::Register(c, 0, 0);  // takes it out
    EXPECT_EQ(c->Period(), 0u);
    EXPECT_EQ(c->Countdown(), 0u);
    Seconds(5);
    EXPECT_EQ(c->calls, (Calls{5, 7, 10}));
}

TEST_F(Ticks, UnregisterStopsEveryKindOfRegistration) {
    // Whatever the client was armed with, including a pending one-shot call, nothing more comes;
    // (d, 0) would have armed a call instead of stopping it.
    struct Case {
        uint32_t delay, period;
        bool keep, registered;
    };
    const Case cases[] = {
        {1, 1, false, true}, {3, 0, false, true},  {2, 5, false, true},
        {5, 3, true, true},  {0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << "," << c.period << "," << c.keep);
        Client* client = Make();
        if (c.registered) CTickRegistry::Register(client, c.delay, c.period, c.keep);
        CTickRegistry::Unregister(client);
        CTickRegistry::Unregister(client);  // twice is harmless
        EXPECT_EQ(client->Period(), 0u);
        EXPECT_EQ(client->Countdown(), 0u);
        Seconds(12);
        EXPECT_TRUE(client->calls.empty());
    }
    CTickRegistry::Unregister(nullptr);
}

TEST_F(Ticks, UnregisterFromItsOwnTickEndsThePeriodicCalls) {
    Client* self = Make();
    Client* after = Make();
    CTickRegistry::Register(self, 1, 1);
    CTickRegistry::Register(after, 1, 1);
    self->action = [&] {
        if (self->calls.size() == 2) CTickRegistry::Unregister(self);
    };
    Seconds(5);
    EXPECT_EQ(self->calls, (Calls{1, 2}));
    EXPECT_EQ(after->calls, (Calls{1, 2, 3, 4, 5}));
}

TEST_F(Ticks, ClientsThatRemoveOrDestroyEachOtherDuringTheTick) {
    // Two clients due in the same second; whichever runs first destroys or unregisters the other,
    // which then must not be called (ASan catches a call through a freed client).
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy);
        Client* a = Make();
        Client* b = Make();
        auto silence = [&, destroy](Client* victim) {
            return [&, destroy, victim] {
                if (destroy)
                    Destroy(victim);
                else
                    CTickRegistry::Unregister(victim);
            };
        };
        CTickRegistry::Register(a, 1, 1);
        CTickRegistry::Register(b, 1, 1);
        bool aFirst = true;
        a->action = [&, f = silence(b)] {
            f();
            a->action = nullptr;
        };
        b->action = [&, f = silence(a)] {
            aFirst = false;
            f();
            b->action = nullptr;
        };
        Seconds(1);
        Client* survivor = aFirst ? a : b;
        EXPECT_EQ(survivor->calls.size(), 1u);
        if (!destroy) {
            EXPECT_TRUE((aFirst ? b : a)->calls.empty());
        }
        Seconds(2);
        EXPECT_EQ(survivor->calls.size(), 3u);
        for (auto& p : clients) {
            if (p) CTickRegistry::Unregister(p.get());
        }
        clients.clear();
    }
}

TEST_F(Ticks, ClientThatDestroysItselfOrReregistersInItsTick) {
    Client* self = Make();
    Client* other = Make();
    CTickRegistry::Register(self, 1, 0);
    CTickRegistry::Register(other, 1, 1);
    self->action = [&] { Destroy(self); };
    int rearmed = 0;
    other->action = [&] {
        if (++rearmed == 1) CTickRegistry::Register(other, 2, 1);  // its own countdown, mid-walk
    };
    Seconds(4);
    EXPECT_EQ(other->calls, (Calls{1, 3, 4}));
}

TEST_F(Ticks, TimerStartsWithTheFirstRegisterAndRunsOnTheMainLoop) {
    platform::SetMainLoop(nullptr);
    Client* c = Make();
    CTickRegistry::Register(c, 1, 1);
    EXPECT_EQ(CTickRegistry::TimerId(), 0u);  // no loop yet
    Seconds(2);
    EXPECT_TRUE(c->calls.empty());
    platform::SetMainLoop(&loop);
    CTickRegistry::Register(c, 1, 1);
    platform::EventLoop::TimerId id = CTickRegistry::TimerId();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(loop.NextDeadline(), std::optional<uint64_t>(clock.Now() + 1000));
    CTickRegistry::Register(c, 1, 1);
    EXPECT_EQ(CTickRegistry::TimerId(), id);  // one timer
    Seconds(2);
    EXPECT_EQ(c->calls.size(), 2u);
    // The timer stops when a client goes while the registry is empty.
    CTickRegistry::Unregister(c);
    Destroy(c);
    EXPECT_EQ(CTickRegistry::TimerId(), 0u);
    EXPECT_FALSE(loop.HasTimer(id));
}

TEST_F(Ticks, NestedTickWalkKeepsTheOuterCursorValid) {
    // A client that runs a nested loop in its tick (a modal dialog) lets the timer fire again
    // inside; a client destroyed there must be skipped by the outer walk too.
    Client* runner = Make();
    Client* victim = Make();
    Client* killer = Make();
    CTickRegistry::Register(victim, 1, 1);
    CTickRegistry::Register(killer, 1, 1);
    CTickRegistry::Register(runner, 1, 1);
    runner->action = [&] {
        runner->action = nullptr;
        killer->action = [&] {
            killer->action = nullptr;
            Destroy(victim);
        };
        CTickRegistry::OnTimer();
    };
    Seconds(1);
    for (auto& p : clients) {
        if (p) {
            EXPECT_LE(p->calls.size(), 2u);
        }
    }
    Seconds(1);
    EXPECT_EQ(clients[1], nullptr);
}
