#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "net/BandwidthThrottle.h"
#include "net/NetworkManager.h"
#include "net/QuotaShares.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"

namespace {

using testsupport::RecordingConnection;

// The peer network engine as the throttle sees it.
class FakePeerNet : public NullNetwork, public IPeerBandwidth {
  public:
    FakePeerNet() : NullNetwork("ZOLP") {}
    bool primary = false;
    uint32_t limit = 0;
    uint32_t secondaries = 0;
    bool OwnsUser(std::string_view n) override { return n.starts_with("Tulgo"); }
    bool IsPrimary() const override { return primary; }
    uint32_t PrimaryBandwidthLimit() const override { return limit; }
    uint32_t SecondaryRate() const override { return secondaries; }
};

class FakeDatagram : public IDatagramBudget {
  public:
    std::vector<std::string> calls;
    uint64_t giveBack = 0;
    uint64_t added = 0;
    bool waiting = false;
    int waitChecks = 0;
    uint64_t RefillBudget(uint64_t grant, uint64_t extra) override {
        calls.push_back("refill " + std::to_string(grant) + " " + std::to_string(extra));
        return giveBack;
    }
    void AddBudget(uint64_t bytes) override { added += bytes; }
    bool IsWaitingForBudget() const override {
        ++const_cast<FakeDatagram*>(this)->waitChecks;
        return waiting;
    }
    void Flush() override { calls.push_back("flush"); }
    void Receive() override { calls.push_back("receive"); }
    void ClearBlocking() override { calls.push_back("clear"); }
    void StartBudget() override { calls.push_back("budget"); }
};

class CountingTick : public ISecondTick {
  public:
    std::vector<uint64_t> at;
    void OnSecondTick() override { at.push_back(platform::NowMs()); }
};

class BandwidthThrottleTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    BandwidthThrottleTest() {
        localServices->bandwidthThrottle = &throttle;
        throttle.SetDatagramSocket(&datagram);
    }

    // The peer network exists from here on.
    FakePeerNet& WithPeerNet() {
        networks = std::make_unique<CNetworkManager>(std::vector<NetworkFactory>{[this] {
            auto p = std::make_unique<FakePeerNet>();
            peer = p.get();
            return std::unique_ptr<CNetwork>(std::move(p));
        }});
        localServices->networkManager = networks.get();
        localServices->peerBandwidth = peer;
        return *peer;
    }

    // A connected connection on a socket handle of its own (no real socket) whose reads and
    // writes are only counted.
    RecordingConnection& Connected(QuotaClass quotaClass, uint32_t weight = 100) {
        auto c = std::make_unique<RecordingConnection>();
        c->onReceive = [](RecordingConnection&) {};
        c->AttachConnectedSocket((uint64_t{1} << 40) + conns.size());
        for (ConnectionQuota* q : {&c->SendQuota(), &c->ReceiveQuota()}) {
            q->quotaClass = quotaClass;
            q->weight = weight;
        }
        throttle.SetThrottleFlags(*c);
        conns.push_back(std::move(c));
        return *conns.back();
    }

    void Store(const char* name, int value) { settings.SetInt(name, value, true); }

    CBandwidthThrottle throttle;
    FakeDatagram datagram;
    std::unique_ptr<CNetworkManager> networks;
    FakePeerNet* peer = nullptr;
    std::vector<std::unique_ptr<RecordingConnection>> conns;
    ServicesFixture localServices{services()};
};

TEST_F(BandwidthThrottleTest, LoadSettingsRaisesAndCutsTheLimits) {
    struct Row {
        int in, out, counter;  // stored; -1 leaves the key unset
        int primaryLimit;      // -1: no primary
        uint32_t wantIn, wantOut;
        int wantCounter;
    } rows[] = {
        {-1, -1, -1, -1, 15000, 15000, 4},
        {500, 1999, 50, -1, 2000, 2000, 20},
        {2000, 2001, 20, -1, 2000, 2001, 20},
        {3000, 3000, 4, 7168, 13752, 9168, 4},
        {20000, 20000, 4, 7168, 20000, 20000, 4},
        {10'000'000, 8'000'000, 1, 0, 10'000'000, 8'000'000, 1},
    };
    for (const Row& r : rows) {
        settings.Clear();
        if (r.in >= 0) Store("BandwidthThrottle_IncomingLimit", r.in);
        if (r.out >= 0) Store("BandwidthThrottle_OutgoingLimit", r.out);
        if (r.counter >= 0) Store("BandwidthThrottle_CounterLimit", r.counter);
        if (r.primaryLimit >= 0) {
            FakePeerNet& p = WithPeerNet();
            p.primary = true;
            p.limit = static_cast<uint32_t>(r.primaryLimit);
        }
        throttle.LoadSettings();
        EXPECT_EQ(throttle.IncomingLimit(), r.wantIn) << r.in;
        EXPECT_EQ(throttle.OutgoingLimit(), r.wantOut) << r.out;
        EXPECT_EQ(throttle.CounterLimit(), r.wantCounter) << r.counter;
        localServices->networkManager = nullptr;
        localServices->peerBandwidth = nullptr;
        networks.reset();
    }
}

TEST_F(BandwidthThrottleTest, NegativeStoredLimitsAreTheLeastNotTheMost) {
    // A negative limit once became 4,294,967,295 bytes a second.
    Store("BandwidthThrottle_IncomingLimit", -1);
    Store("BandwidthThrottle_OutgoingLimit", INT32_MIN);
    Store("BandwidthThrottle_CounterLimit", -3);
    throttle.LoadSettings();
    EXPECT_EQ(throttle.IncomingLimit(), CBandwidthThrottle::kMinimumLimit);
    EXPECT_EQ(throttle.OutgoingLimit(), CBandwidthThrottle::kMinimumLimit);
    EXPECT_EQ(throttle.CounterLimit(), 0);
}

TEST_F(BandwidthThrottleTest, LoadSettingsAppliesFlagsAndRestartsTheDatagramSocket) {
    RecordingConnection& download = Connected(QuotaClass::Downloads);
    EXPECT_FALSE(download.ReceiveQuota().throttled);
    Store("BandwidthThrottle_IncomingEnabled", 1);
    throttle.LoadSettings();
    EXPECT_TRUE(download.ReceiveQuota().throttled);
    EXPECT_FALSE(download.SendQuota().throttled);
    EXPECT_EQ(datagram.calls, (std::vector<std::string>{"clear", "flush", "receive", "budget",
                                                        "flush", "receive"}));
}

TEST_F(BandwidthThrottleTest, ThrottleFlagsFollowTheClassAndDirection) {
    for (bool in : {false, true}) {
        for (bool out : {false, true}) {
            Store("BandwidthThrottle_IncomingEnabled", in);
            Store("BandwidthThrottle_OutgoingEnabled", out);
            throttle.LoadSettings();
            for (int cls = 0; cls <= 9; ++cls) {
                RecordingConnection c;
                c.ReceiveQuota().quotaClass = static_cast<QuotaClass>(cls);
                c.SendQuota().quotaClass = static_cast<QuotaClass>(cls);
                throttle.SetThrottleFlags(c);
                bool limited = cls == 1 || cls == 2 || cls == 5 || cls == 7;
                bool always = cls == 6 || cls == 8;
                EXPECT_EQ(c.ReceiveQuota().throttled, always || (limited && in)) << cls;
                EXPECT_EQ(c.SendQuota().throttled, always || (limited && out)) << cls;
            }
        }
    }
}

TEST_F(BandwidthThrottleTest, ClassBudgetIsSharedByWeight) {
    // Two uploads that had not spent their allowances: the old allowances go back.
    RecordingConnection& a = Connected(QuotaClass::Secondaries, 100);
    RecordingConnection& b = Connected(QuotaClass::Secondaries, 300);
    a.SendQuota().allowance = 7;
    b.SendQuota().allowance = 11;
    CQuotaShares shares;
    shares.Collect(manager);
    EXPECT_EQ(shares.ShareSendBudget(QuotaClass::Secondaries, 4000, 5), 23u);
    EXPECT_EQ(a.SendQuota().allowance, 1000u);
    EXPECT_EQ(b.SendQuota().allowance, 3000u);
    // Nobody of the class: budget and carry come back; a budget of 0 drops the carry.
    EXPECT_EQ(shares.ShareSendBudget(QuotaClass::Uploads, 4000, 5), 4005u);
    EXPECT_EQ(shares.ShareSendBudget(QuotaClass::Secondaries, 0, 5), 0u);
    EXPECT_EQ(shares.ShareSendLeftover(QuotaClass::Secondaries, 50), 50u);
    // An idle connection and one of another direction take no part.
    EXPECT_EQ(shares.SendCount(QuotaClass::Secondaries), 2u);
    EXPECT_EQ(shares.ReceiveCount(QuotaClass::Secondaries), 2u);
    a.Reset();
    shares.Collect(manager);
    EXPECT_EQ(shares.SendCount(QuotaClass::Secondaries), 1u);
}

TEST_F(BandwidthThrottleTest, StarvedConnectionGetsWhatTheOthersDidNotSpend) {
    RecordingConnection& spent = Connected(QuotaClass::PrimaryLinks, 100);
    RecordingConnection& idle = Connected(QuotaClass::PrimaryLinks, 100);
    RecordingConnection& light = Connected(QuotaClass::PrimaryLinks, 200);
    spent.ReceiveQuota().allowance = 0;
    idle.ReceiveQuota().allowance = 600;
    light.ReceiveQuota().allowance = 200;
    CQuotaShares shares;
    shares.Collect(manager);
    // Unspent 800 plus carry 200 all go to the starved one, besides its normal share.
    EXPECT_EQ(shares.ShareReceiveBudget(QuotaClass::PrimaryLinks, 4000, 200), 0u);
    EXPECT_EQ(spent.ReceiveQuota().allowance, 1000u + 1000u);
    EXPECT_EQ(idle.ReceiveQuota().allowance, 1000u);
    EXPECT_EQ(light.ReceiveQuota().allowance, 2000u);
    EXPECT_EQ(spent.ReceiveQuota().starvedWeight, 100u);
    // Leftovers of other classes go to the starved ones by weight, once.
    EXPECT_EQ(shares.ShareReceiveLeftover(QuotaClass::PrimaryLinks, 300), 0u);
    EXPECT_EQ(spent.ReceiveQuota().allowance, 2300u);
    EXPECT_EQ(shares.ShareReceiveLeftover(QuotaClass::PrimaryLinks, 300), 300u);
}

// Shares by weight add up to what is shared: a thousand connections at a slow rate lost a tenth
// of it when every share was cut down on its own.
TEST_F(BandwidthThrottleTest, SharesByWeightAddUpToTheBytesShared) {
    std::vector<RecordingConnection*> crowd;
    for (int i = 0; i < 1000; ++i)
        crowd.push_back(&Connected(QuotaClass::PrimaryLinks, 100 + 100 * (i % 3)));
    crowd[0]->ReceiveQuota().allowance = 7;  // one that had not spent all of its allowance
    CQuotaShares shares;
    shares.Collect(manager);
    auto total = [&] {
        uint64_t sum = 0;
        for (RecordingConnection* c : crowd) sum += c->ReceiveQuota().allowance;
        return sum;
    };
    EXPECT_EQ(shares.ShareReceiveBudget(QuotaClass::PrimaryLinks, 10'000, 2'501), 0u);
    EXPECT_EQ(total(), 10'000u + 2'501u + 7u);
    // Each share is its weight's part of the budget (all weights 199,900) and of the unspent
    // bytes (the starved ones' weights 199,800), rounded either way.
    EXPECT_NEAR(crowd[1]->ReceiveQuota().allowance,
                200.0 * 10'000 / 199'900 + 200.0 * 2'508 / 199'800, 2.0);
    EXPECT_EQ(shares.ShareReceiveLeftover(QuotaClass::PrimaryLinks, 3'333), 0u);
    EXPECT_EQ(total(), 10'000u + 2'501u + 7u + 3'333u);
    EXPECT_EQ(shares.ShareReceiveSpare(std::vector<QuotaClass>{QuotaClass::PrimaryLinks}, 999), 0u);
    EXPECT_EQ(total(), 10'000u + 2'501u + 7u + 3'333u + 999u);
    EXPECT_EQ(shares.ShareReceiveSpare(std::vector<QuotaClass>{QuotaClass::Uploads}, 999), 999u);
}

// What the classes without members would have had goes out in the same step even when nobody
// is starved: a download that could not read its whole allowance before the step got a quarter
// of the rate in the next one, and its unspent bytes only as a carry.
TEST_F(BandwidthThrottleTest, ClassesWithoutMembersLeaveTheirPartToTheOthersInTheSameStep) {
    Store("BandwidthThrottle_IncomingLimit", 20'000);
    Store("BandwidthThrottle_OutgoingLimit", 20'000);
    Store("BandwidthThrottle_IncomingEnabled", 1);
    Store("BandwidthThrottle_OutgoingEnabled", 1);
    throttle.LoadSettings();
    RecordingConnection& download = Connected(QuotaClass::Downloads);
    download.ReceiveQuota().allowance = 500;
    download.SendQuota().allowance = 600;
    throttle.ComputeBudgets(200);
    EXPECT_EQ(download.ReceiveQuota().allowance, 4000u);
    EXPECT_EQ(download.SendQuota().allowance, 4000u);
    EXPECT_EQ(throttle.IncomingCarry(), 500u);
    EXPECT_EQ(throttle.OutgoingCarry(), 600u);
    // A starved one still takes the unspent bytes first, as the leftover of its class; the
    // empty classes' parts then need no second offer.
    RecordingConnection& upload = Connected(QuotaClass::Uploads, 300);
    upload.ReceiveQuota().allowance = 100;
    download.ReceiveQuota().allowance = 0;
    throttle.ComputeBudgets(200);
    EXPECT_EQ(upload.ReceiveQuota().allowance, 1000u);
    EXPECT_EQ(download.ReceiveQuota().allowance, 1000u + 500u + 100u + 2000u);
    EXPECT_EQ(throttle.IncomingCarry(), 0u);
    // Nobody starved: the empty classes' parts go to both by weight, the unspent stays the carry.
    throttle.ComputeBudgets(200);
    EXPECT_EQ(upload.ReceiveQuota().allowance, 1000u + 1500u);
    EXPECT_EQ(download.ReceiveQuota().allowance, 1000u + 500u);
    EXPECT_EQ(throttle.IncomingCarry(), 1000u + 3600u);
}

TEST_F(BandwidthThrottleTest, WithoutThePeerNetworkBudgetsStillFlowAndDeferredReadsReplay) {
    Store("BandwidthThrottle_IncomingLimit", 5'000'000);
    Store("BandwidthThrottle_IncomingEnabled", 1);
    throttle.LoadSettings();
    RecordingConnection& download = Connected(QuotaClass::Downloads);
    ASSERT_TRUE(download.ReceiveQuota().throttled);
    // More waiting sockets than the original fixed lists held.
    std::vector<RecordingConnection*> waiting{&download};
    for (int i = 0; i < 1500; ++i) waiting.push_back(&Connected(QuotaClass::Downloads));
    for (RecordingConnection* c : waiting) manager.DeferRead(c->Socket());
    throttle.ComputeBudgets(200);
    // The whole budget of 200 ms reaches the class when nobody else wants any.
    uint64_t total = 0;
    for (RecordingConnection* c : waiting) total += c->ReceiveQuota().allowance;
    EXPECT_EQ(total, 1'000'000u);
    for (RecordingConnection* c : waiting) {
        EXPECT_GT(c->ReceiveQuota().allowance, 0u);
        EXPECT_EQ(c->receives, 1);
    }
    EXPECT_EQ(manager.DeferredReadCount(), 0u);
}

TEST_F(BandwidthThrottleTest, BudgetsAbove4MBPerSecondDoNotWrap) {
    Store("BandwidthThrottle_IncomingLimit", 10'000'000);
    Store("BandwidthThrottle_OutgoingLimit", 2'000'000'000);
    Store("BandwidthThrottle_IncomingEnabled", 1);
    Store("BandwidthThrottle_OutgoingEnabled", 1);
    throttle.LoadSettings();
    RecordingConnection& c = Connected(QuotaClass::Downloads);
    throttle.ComputeBudgets(1000);
    EXPECT_EQ(c.ReceiveQuota().allowance, 10'000'000u);
    EXPECT_EQ(c.SendQuota().allowance, 2'000'000'000u);
    // Normal figures are unchanged: 15000 B/s over 200 ms.
    Store("BandwidthThrottle_IncomingLimit", 15000);
    throttle.LoadSettings();
    c.ReceiveQuota().allowance = 0;
    throttle.ComputeBudgets(200);
    EXPECT_EQ(c.ReceiveQuota().allowance, 3000u);
}

TEST_F(BandwidthThrottleTest, PrimaryReservesLinksSecondariesAndDatagrams) {
    FakePeerNet& p = WithPeerNet();
    p.primary = true;
    p.limit = 7168;
    p.secondaries = 2048;
    RecordingConnection& link = Connected(QuotaClass::PrimaryLinks);
    throttle.ComputeBudgets(1000);
    // A = 7168, S = 2048: links get 3A/2 - 3S/2 when receiving and A - S when sending.
    // No secondaries: their 3S/2 goes to the links as a leftover.
    EXPECT_EQ(link.ReceiveQuota().allowance, 7680u + 3072u);
    EXPECT_EQ(link.SendQuota().allowance, 5120u);
    ASSERT_EQ(datagram.calls.size(), 1u);
    EXPECT_EQ(datagram.calls[0], "refill 1024 0");
    // Nobody took the secondaries' half: the datagram socket's budget takes it.
    EXPECT_EQ(datagram.added, 1024u);
    EXPECT_EQ(throttle.OutgoingCarry(), 0u);

    // With the secondary rate above the whole reservation the links get nothing, not a wrap.
    p.secondaries = 9000;
    link.ReceiveQuota().allowance = 0;
    link.SendQuota().allowance = 0;
    RecordingConnection& secondary = Connected(QuotaClass::Secondaries);
    throttle.ComputeBudgets(1000);
    EXPECT_EQ(link.ReceiveQuota().allowance, 0u);
    EXPECT_EQ(link.SendQuota().allowance, 0u);
    EXPECT_EQ(secondary.ReceiveQuota().allowance, 13500u);
}

TEST_F(BandwidthThrottleTest, TimerStepsBudgetsEveryFourthTickAndCountsAtMostOneSecond) {
    platform::ManualClock clock;
    CBandwidthThrottle timed;
    ServicesFixture timedServices{services()};
    timedServices->bandwidthThrottle = &timed;
    timed.SetDatagramSocket(&datagram);
    Store("BandwidthThrottle_IncomingLimit", 50000);
    Store("BandwidthThrottle_IncomingEnabled", 1);
    timed.LoadSettings();
    timed.StartTimer(runner.Loop());
    RecordingConnection& c = Connected(QuotaClass::Downloads);
    timed.SetThrottleFlags(c);
    auto tick = [&] {
        clock.Advance(CBandwidthThrottle::kTimerMs);
        runner.Loop().RunOnce(0);
    };
    // Only a budget step asks the datagram socket from here on.
    const int before = datagram.waitChecks;
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(datagram.waitChecks - before, 0);
    tick();
    EXPECT_EQ(datagram.waitChecks - before, 1);
    EXPECT_EQ(c.ReceiveQuota().allowance, 10000u);  // 200 ms at 50000 B/s
    // A stall of 5 seconds counts as 1000 ms.
    c.ReceiveQuota().allowance = 0;
    clock.Advance(5000);
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(datagram.waitChecks - before, 2);
    EXPECT_EQ(c.ReceiveQuota().allowance, 50000u);
}

TEST_F(BandwidthThrottleTest, SecondTickWaitsForTheMainWindowAndRunsOncePerSecond) {
    // With a throttled connection the 50 ms timer drives it; without, the idle timer on each
    // second's start.
    for (bool withConnection : {true, false}) {
        SCOPED_TRACE(withConnection);
        platform::ManualClock clock(10'000'500);
        std::unique_ptr<RecordingConnection> c;
        if (withConnection) {
            c = std::make_unique<RecordingConnection>();
            c->ReceiveQuota().quotaClass = QuotaClass::PrimaryLinks;
            throttle.SetThrottleFlags(*c);
        }
        CBandwidthThrottle timed;
        timed.StartTimer(runner.Loop());
        CountingTick window;
        auto run = [&](int ms) {
            for (int t = 0; t < ms; t += 50) {
                clock.Advance(50);
                runner.Loop().RunOnce(0);
            }
        };
        run(2000);
        EXPECT_TRUE(window.at.empty());
        timed.SetSecondTick(&window);
        // The first step after it registers runs the job; then one per second of the clock.
        run(3000);
        ASSERT_EQ(window.at.size(), withConnection ? 4u : 3u);
        EXPECT_EQ(window.at[0], withConnection ? 10'002'550u : 10'003'000u);
        for (size_t i = 1; i < window.at.size(); ++i)
            EXPECT_EQ(window.at[i] / 1000, window.at[i - 1] / 1000 + 1);
        g_appClosing = true;
        run(2000);
        g_appClosing = false;
        EXPECT_EQ(window.at.size(), withConnection ? 4u : 3u);
    }
}

// With nothing to step the throttle wakes the loop once a second, not twenty times: connections
// that are never throttled and a datagram socket with budget to spare give a step no work.
TEST_F(BandwidthThrottleTest, TheStepTimerRunsOnlyWhileAStepHasWork) {
    platform::ManualClock clock(20'000'250);
    CBandwidthThrottle timed;
    services().bandwidthThrottle = &timed;
    timed.SetDatagramSocket(&datagram);
    timed.StartTimer(runner.Loop());
    auto nextWake = [&] { return runner.Loop().NextDeadline().value_or(0); };
    auto tick = [&] {
        clock.Advance(CBandwidthThrottle::kTimerMs);
        runner.Loop().RunOnce(0);
    };
    auto idle = [&] {
        return timed.TimerPeriodMs() == CBandwidthThrottle::kIdleTimerMs &&
               nextWake() == (clock.Now() / 1000 + 1) * 1000;
    };
    EXPECT_TRUE(idle());
    RecordingConnection listener;
    listener.AttachConnectedSocket(uint64_t{1} << 41);
    EXPECT_TRUE(idle());
    {
        RecordingConnection& link = Connected(QuotaClass::PrimaryLinks);
        EXPECT_EQ(timed.TimerPeriodMs(), CBandwidthThrottle::kTimerMs);
        EXPECT_EQ(nextWake(), clock.Now() + CBandwidthThrottle::kTimerMs);
        for (int i = 0; i < 8; ++i) tick();
        EXPECT_EQ(timed.TimerPeriodMs(), CBandwidthThrottle::kTimerMs);
        EXPECT_TRUE(link.ReceiveQuota().throttled);
        conns.clear();
    }
    tick();
    EXPECT_TRUE(idle());
    // A read deferred by a connection that is not throttled (nothing asked for) waits for the
    // next budget step's replay; then the steps stop again.
    listener.readNothing = true;
    manager.DeferRead(listener.Socket());
    EXPECT_EQ(timed.TimerPeriodMs(), CBandwidthThrottle::kTimerMs);
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(listener.receives, 1);
    EXPECT_TRUE(idle());
    // The datagram socket that ran out of budget keeps the steps going while it waits.
    datagram.waiting = true;
    timed.WakeSteps();
    for (int i = 0; i < 8; ++i) tick();
    EXPECT_EQ(timed.TimerPeriodMs(), CBandwidthThrottle::kTimerMs);
    EXPECT_EQ(datagram.calls, (std::vector<std::string>{"flush", "flush"}));
    datagram.waiting = false;
    tick();
    EXPECT_TRUE(idle());
    // A throttle started while a connection is throttled steps at once.
    Connected(QuotaClass::PrimaryLinks);
    CBandwidthThrottle late;
    late.StartTimer(runner.Loop());
    EXPECT_EQ(late.TimerPeriodMs(), CBandwidthThrottle::kTimerMs);
    conns.clear();
    services().bandwidthThrottle = &throttle;
}

// A primary whose links are not throttled idles between searches; the datagram socket that runs
// out of budget then wakes the steps. The step the quiet spell left due runs on the loop's next
// pass, for one step's time (200 ms of budget, not the spell's), and the rhythm counts from it;
// a wake soon after a step waits for the rhythm as before.
TEST_F(BandwidthThrottleTest, AStepAQuietSpellLeftDueRunsOnTheNextPassForOneStepsTime) {
    FakePeerNet& p = WithPeerNet();
    p.primary = true;
    p.limit = 7168;
    p.secondaries = 2000;
    platform::ManualClock clock(30'000'000);
    CBandwidthThrottle timed;
    services().bandwidthThrottle = &timed;
    timed.SetDatagramSocket(&datagram);
    timed.StartTimer(runner.Loop());
    ASSERT_EQ(timed.TimerPeriodMs(), CBandwidthThrottle::kIdleTimerMs);
    clock.Advance(2500);
    runner.Loop().RunOnce(0);

    datagram.waiting = true;
    timed.WakeSteps();
    EXPECT_TRUE(datagram.calls.empty());  // not inside the caller that woke the steps
    runner.Loop().RunOnce(0);             // no time passes
    // 200 ms of A = 7168 and S = 2000: S/2 granted, A - S as the links' (no links) extra.
    EXPECT_EQ(datagram.calls, (std::vector<std::string>{"refill 200 1033", "flush"}));
    datagram.calls.clear();
    auto tick = [&] {
        clock.Advance(CBandwidthThrottle::kTimerMs);
        runner.Loop().RunOnce(0);
    };
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_TRUE(datagram.calls.empty());
    tick();  // the rhythm counts from the due step
    EXPECT_EQ(datagram.calls, (std::vector<std::string>{"refill 200 1033", "flush"}));

    // Sent: the steps stop at the next tick. Woken again within a step's time, nothing runs
    // before the rhythm's fourth tick.
    datagram.waiting = false;
    tick();
    ASSERT_EQ(timed.TimerPeriodMs(), CBandwidthThrottle::kIdleTimerMs);
    datagram.calls.clear();
    datagram.waiting = true;
    timed.WakeSteps();
    runner.Loop().RunOnce(0);
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_TRUE(datagram.calls.empty());
    tick();
    EXPECT_EQ(datagram.calls, (std::vector<std::string>{"refill 200 1033", "flush"}));
    datagram.waiting = false;
    timed.SetDatagramSocket(nullptr);
    services().bandwidthThrottle = &throttle;
}

TEST_F(BandwidthThrottleTest, BudgetStepVisitsOnlyTheThrottledConnections) {
    Store("BandwidthThrottle_IncomingEnabled", 1);
    throttle.LoadSettings();
    for (int i = 0; i < 200; ++i) Connected(QuotaClass::None);
    std::vector<RecordingConnection*> throttled;
    for (int i = 0; i < 4; ++i) throttled.push_back(&Connected(QuotaClass::Downloads));
    // One leaves by a change of class, one by going away.
    RecordingConnection& moved = Connected(QuotaClass::Uploads);
    moved.ReceiveQuota().quotaClass = moved.SendQuota().quotaClass = QuotaClass::None;
    throttle.SetThrottleFlags(moved);
    RecordingConnection* gone = throttled[1];
    throttled.erase(throttled.begin() + 1);
    for (auto it = conns.begin(); it != conns.end(); ++it) {
        if (it->get() == gone) {
            conns.erase(it);
            break;
        }
    }
    EXPECT_EQ(manager.ThrottledCount(), 3u);
    throttle.ComputeBudgets(200);
    EXPECT_EQ(throttle.Shares().Visited(), 3u);
    for (RecordingConnection* c : throttled)
        EXPECT_EQ(c->ReceiveQuota().allowance, 1000u);  // 3000 B / 3
    EXPECT_EQ(moved.ReceiveQuota().allowance, 0u);
}

}  // namespace
