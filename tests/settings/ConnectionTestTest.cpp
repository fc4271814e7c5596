// The connection test's course without test servers: the countdown, the order of the hosts,
// the lookup and its time-out, the progress, stopping, and the test with no host configured.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/ConnectionTest.h"
#include "settings/ConnectionTestFixture.h"

namespace {

using testsupport::Ip;

// Steps the connection test through its course with a clock moved by hand and a resolver that
// holds each lookup until it is answered. Start() makes the object through the fixture, installs
// the resolver and only then begins the countdown; PassCountdown() leads to the first lookup,
// which Answer() or elapsed time then decides. Queued work runs in Settle(), so checks before and
// after that call can see different states. The order of the hosts is read from resolver.asked,
// the outcome from endStep and endings.
const std::vector<std::string> kEight = {"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"};

// Lookups that wait until the test answers them.
struct FakeResolver {
    struct Pending {
        uint64_t handle;
        platform::HostLookupCallback callback;
    };
    std::vector<std::string> asked;
    std::vector<Pending> pending;
    // Fn() counts up before it uses the value, so the first handle is 5001 and no handle equals
    // the 0 that means a refusal.
    uint64_t next = 5000;
    bool refuse = false;

    // The lambda keeps a pointer to this object, so the resolver must stay at its address as long
    // as the connection test may call it.
    CConnectionTest::Resolver Fn() {
        return [this](const std::string& name, platform::HostLookupCallback callback) -> uint64_t {
            if (refuse) return 0;
            asked.push_back(name);
            pending.push_back({++next, std::move(callback)});
            return next;
        };
    }
    // Answers the oldest waiting lookup.
    void Answer(std::vector<uint32_t> addresses, int error = 0) {
        ASSERT_FALSE(pending.empty());
        // The entry leaves the list before its callback runs, because a callback that begins
        // another lookup would append to pending and could move its elements.
        Pending p = std::move(pending.front());
        pending.erase(pending.begin());
        platform::HostLookupAnswer a;
        a.handle = p.handle;
        a.resultWord = platform::MakeEventWord(0, static_cast<uint32_t>(error));
        a.addresses = std::move(addresses);
        p.callback(a);
    }
};

class ConnectionTestCourse : public ::testing::Test, public testsupport::ConnectionTestFixture {
  protected:
    CConnectionTest& Start(std::vector<std::string> hosts = kEight) {
        CConnectionTest& e = Make(std::move(hosts));
        e.SetResolver(resolver.Fn());
        e.SetTaps(nullptr, nullptr);
        e.StartTest();
        return e;
    }
    FakeResolver resolver;
};

TEST_F(ConnectionTestCourse, FiveTicksOfCountdownThenTheFirstLookup) {
    CConnectionTest& e = Start();
    EXPECT_TRUE(e.Running());
    EXPECT_EQ(e.StatusText(), "Initializing test...");
    std::vector<int> progress;
    for (int i = 0; i < CConnectionTest::kCountdownTicks; ++i) {
        EXPECT_TRUE(resolver.asked.empty()) << "tick " << i;
        progress.push_back(e.Progress());
        Advance(CConnectionTest::kTickMs);
    }
    EXPECT_EQ(progress, (std::vector<int>{4, 8, 12, 16, 20}));
    ASSERT_EQ(resolver.asked, std::vector<std::string>{"h1"});
    EXPECT_EQ(e.Stage(), CConnectionTest::kLookup);
    EXPECT_EQ(e.StatusText(), "Waiting for DNS response...");
    EXPECT_EQ(e.HostIndex(), 1);
    // 25 + 8 per host tried + the stage + a step every 1.5 s in it.
    EXPECT_EQ(e.Progress(), 25 + 8 + 1);
    Advance(3000);
    EXPECT_EQ(e.Progress(), 25 + 8 + 1 + 2);
}

TEST_F(ConnectionTestCourse, OnlyTheFirstFourHostsAreShuffled) {
    CConnectionTest& e = Make(kEight);
    e.SetResolver(resolver.Fn());
    e.SetTaps(nullptr, nullptr);
    // Every coin comes up: each of the nine passes moves the first name to fourth place.
    e.SetRandomSource([] { return uint8_t{1}; });
    // Nine rotations of four names come to one, as 9 = 2 * 4 + 1: h1 h2 h3 h4 becomes h2 h3 h4 h1.
    for (int run = 0; run < 2; ++run) {
        resolver.asked.clear();
        // Without this the second run would find the first run's step and skip the loop below.
        endStep.reset();
        e.StartTest();
        PassCountdown();
        while (!endStep) {
            ASSERT_LE(resolver.asked.size(), kEight.size());
            resolver.Answer({}, platform::wsa::kHostNotFound);
            Settle();
        }
        // The next start shuffles the order the last one left: one more rotation of four.
        const std::vector<std::string> expected =
            run == 0 ? std::vector<std::string>{"h2", "h3", "h4", "h1", "h5", "h6", "h7", "h8"}
                     : std::vector<std::string>{"h3", "h4", "h1", "h2", "h5", "h6", "h7", "h8"};
        EXPECT_EQ(resolver.asked, expected) << "run " << run;
        EXPECT_EQ(endStep, CConnectionTest::kStepOutgoingFailed);
    }
}

TEST_F(ConnectionTestCourse, ALookupGetsFiveSecondsThenTheNextHostIsTried) {
    CConnectionTest& e = Start({"slow", "next"});
    PassCountdown();
    ASSERT_EQ(resolver.asked.size(), 1u);
    Advance(5000);
    EXPECT_EQ(resolver.asked.size(), 1u) << "5000 ms is not more than the time-out";
    Advance(1000);
    ASSERT_EQ(resolver.asked.size(), 2u);
    EXPECT_EQ(resolver.asked.back(), "next");
    // The late answer of the abandoned lookup changes nothing.
    resolver.Answer({Ip("198.51.100.7")});
    // Answer() serves the oldest entry, here "slow", so its handle differs from that of the lookup
    // now waiting for "next".
    Settle();
    EXPECT_EQ(e.Stage(), CConnectionTest::kLookup);
    Advance(6000);
    EXPECT_EQ(endStep, CConnectionTest::kStepOutgoingFailed);
    EXPECT_EQ(endings, 1);
    EXPECT_FALSE(e.Running());
    EXPECT_EQ(e.BestStage(), 0) << "reset at the end";
}

TEST_F(ConnectionTestCourse, AnAnswerThatNamesThisMachineCountsAsNotFound) {
    struct Case {
        const char* answer;
        int allowLoopback;
        bool connects;
    };
    const Case cases[] = {
        {"127.0.0.1", 0, false},
        {"127.8.9.10", 0, false},
        {"0.0.0.0", 0, false},
        // Tests name their servers on loopback with the memory-only setting.
        {"127.0.0.1", 1, true},
    };
    for (const Case& c : cases) {
        settings.SetInt("!AllowLoopbackTargets", c.allowLoopback);
        // Assigned in place, so that asked counts from zero for each row while the address Fn()
        // captures stays the same.
        resolver = FakeResolver{};
        CConnectionTest& e = Start({"server", "other"});
        PassCountdown();
        // The second address is no loopback one, yet it does not save an answer whose first
        // address is refused.
        resolver.Answer({Ip(c.answer), Ip("198.51.100.7")});
        EXPECT_EQ(e.Stage() == CConnectionTest::kConnecting, c.connects) << c.answer;
        Settle();
        if (!c.connects) {
            EXPECT_EQ(resolver.asked.size(), 2u) << c.answer << ": the next host at once";
            EXPECT_EQ(e.BestStage(), CConnectionTest::kLookup) << c.answer;
        }
    }
}

TEST_F(ConnectionTestCourse, TwoReasonsToGiveUpAHostInOnePassSkipOnlyOne) {
    Start({"a", "b", "c"});
    PassCountdown();
    // The tick finds the time-out; before its step runs, the lookup fails too.
    clock.Advance(6000);
    // One pass of the loop runs the tick but not the step it queues, so the failed lookup below
    // adds a second reason while the first still waits.
    runner.Loop().Dispatch();
    ASSERT_EQ(resolver.asked.size(), 1u);
    resolver.Answer({}, platform::wsa::kHostNotFound);
    Settle();
    // The third host is there to show a double skip: "b" would be passed over or "c" asked as
    // well.
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ConnectionTestCourse, ALookupThatCannotStartEndsTheTestWithWhatItHas) {
    Start();
    // Fn() now returns 0 and drops the callback, so no answer can come for this lookup; the ending
    // has to follow from the returned 0.
    resolver.refuse = true;
    PassCountdown();
    Settle();
    EXPECT_EQ(endStep, CConnectionTest::kStepOutgoingFailed);
    EXPECT_EQ(endings, 1);
}

TEST_F(ConnectionTestCourse, StoppingDropsWhatWasUnderWay) {
    CConnectionTest& e = Start();
    Advance(CConnectionTest::kTickMs);
    e.StopTest();
    EXPECT_FALSE(e.Running());
    EXPECT_EQ(e.Countdown(), 0);
    EXPECT_EQ(e.Progress(), 2);
    // Twice the five ticks of the countdown: a timer that outlived StopTest() would have asked for
    // a host by now.
    Advance(10 * CConnectionTest::kTickMs);
    EXPECT_TRUE(resolver.asked.empty());

    // Stopped while a lookup and a posted step wait: neither does anything.
    e.StartTest();
    PassCountdown();
    ASSERT_EQ(resolver.asked.size(), 1u);
    // Not settled before StopTest(), so the move to the next host is still queued when the test
    // stops.
    resolver.Answer({}, platform::wsa::kHostNotFound);
    e.StopTest();
    Advance(20 * CConnectionTest::kTickMs);
    EXPECT_EQ(resolver.asked.size(), 1u);
    // Stopping is not an ending: no step is reported.
    EXPECT_FALSE(endStep.has_value());
    EXPECT_EQ(e.Stage(), CConnectionTest::kIdle);
}

TEST_F(ConnectionTestCourse, WithoutTestServersItSaysSoAndLeadsToTheManualPages) {
    for (const char* configured : {"", "  \t "}) {
        // Stored before the object is made, which gets its hosts from this setting; blanks and a
        // tab count as no name.
        settings.SetString("ConnectionTestHosts", configured);
        CConnectionTest e(runner.Loop());
        e.SetResolver(resolver.Fn());
        std::optional<int> step;
        std::vector<std::string> shown;
        e.SetOnStatus([&] { shown.push_back(e.StatusText()); });
        e.SetOnEnded([&](int s) { step = s; });
        e.StartTest();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), "No test servers are configured");
        Settle();
        EXPECT_EQ(step, CConnectionTest::kStepManual);
        EXPECT_EQ(e.StatusText(), "No test servers are configured");
        EXPECT_TRUE(resolver.asked.empty());
        EXPECT_FALSE(e.Running());
    }
}

TEST_F(ConnectionTestCourse, TheHostsSettingGivesAtMostEightNames) {
    settings.SetString("ConnectionTestHosts", "a.test b.test\tc.test d e f g h i j");
    CConnectionTest e(runner.Loop());
    // Ten names are given, and i and j are dropped. The check is fatal because the iterators below
    // need at least four names.
    ASSERT_EQ(e.Hosts().size(), CConnectionTest::kMaxHosts);
    // The first four may come in any order; the rest keep theirs.
    EXPECT_EQ(std::vector<std::string>(e.Hosts().begin() + 4, e.Hosts().end()),
              (std::vector<std::string>{"e", "f", "g", "h"}));
}

}  // namespace
