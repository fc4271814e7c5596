/*
 * Drives the socket manager with loopback connections and checks the rules it keeps among them:
 * the order of its registry, when queued close notices are delivered, the replay of deferred reads
 * and writes, time-outs, setting ranges and the wake-up after throttling. Work reaches a
 * connection in two ways, through the event loop that RunUntil turns and through direct calls such
 * as FlushQueuedCloses or CheckTimeouts, which the tests use to fix the moment. The recording
 * connections count their callbacks, so many checks compare exact counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/Throttle.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"
#include "support/ThrottleStandIns.h"

namespace {

using testsupport::Ip;
using testsupport::RecordingConnection;
using testsupport::RecordingListener;

class SocketManagerTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    // Every connected or listening connection stands before every idle or connecting one.
    void ExpectActiveFirst() {
        bool seenInactive = false;
        for (CAsyncConnection* c : manager.Registry()) {
            bool active = c->State() == ConnState::Connected || c->State() == ConnState::Listening;
            if (!active) seenInactive = true;
            EXPECT_FALSE(active && seenInactive) << "an active connection behind an inactive one";
        }
        // The order alone would not show a wrong count, so the active connections are counted anew
        // and compared with the number the manager reports.
        size_t active = 0;
        for (CAsyncConnection* c : manager.Registry())
            if (c->State() == ConnState::Connected || c->State() == ConnState::Listening) ++active;
        EXPECT_EQ(active, manager.ActiveCount());
    }
};

TEST_F(SocketManagerTest, RegistryKeepsActiveConnectionsFirstThroughEveryChange) {
    RecordingListener listener;
    std::vector<std::unique_ptr<RecordingConnection>> conns;
    for (int i = 0; i < 6; ++i) conns.push_back(std::make_unique<RecordingConnection>());
    // Six connections and the listener; a connection is registered from its construction, before
    // it has a socket.
    EXPECT_EQ(manager.ConnectionCount(), 7u);
    uint16_t port = listener.Open();
    ExpectActiveFirst();
    for (auto& c : conns) {
        c->ConnectToAddress(Ip("127.0.0.1"), port);
        ExpectActiveFirst();
    }
    ASSERT_TRUE(RunUntil([&] {
        for (auto& c : conns)
            if (c->connects == 0) return false;
        return listener.accepted.size() == conns.size();
    }));
    ExpectActiveFirst();
    conns[1]->Close();
    conns[3]->Reset();
    ExpectActiveFirst();
    RunUntil([&] { return conns[1]->State() == ConnState::Idle; });
    ExpectActiveFirst();
    // A remote close moves a connection back through the end step.
    listener.accepted[4]->Close();
    // Accepts need not come in the order of the connects, so the peer of accepted[4] may be
    // another connection than conns[4].
    ASSERT_TRUE(RunUntil(
        [&] { return conns[4]->closes == 1 || conns[5]->closes == 1 || conns[0]->closes == 1; }));
    ExpectActiveFirst();
    conns[2]->Listen(0);
    ExpectActiveFirst();
    // The open socket moves from one connection to another: conns[0] leaves the active part and
    // conns[3], idle since its Reset, joins it.
    platform::SocketHandle s = conns[0]->DetachSocket();
    ExpectActiveFirst();
    conns[3]->AttachConnectedSocket(s);
    ExpectActiveFirst();
    conns.erase(conns.begin() + 2);
    ExpectActiveFirst();
    // The listener and the five connections left make 6, and the accepted peers are registered
    // too.
    EXPECT_EQ(manager.ConnectionCount(), 6u + listener.accepted.size());
}

TEST_F(SocketManagerTest, NoticesQueuedDuringAFlushWaitForTheNext) {
    RecordingConnection a, b;
    RecordingListener listener;
    uint16_t port = listener.Open();
    a.ConnectToAddress(Ip("127.0.0.1"), port);
    b.ConnectToAddress(Ip("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil([&] { return a.connects && b.connects; }));
    std::vector<std::string> order;
    a.onClose = [&](RecordingConnection&) {
        order.push_back("a");
        // b's notice is queued while the flush is running. Delivered in the same flush, handlers
        // that keep closing connections could hold it there without end.
        b.Close("from a's handler");
    };
    b.onClose = [&](RecordingConnection&) { order.push_back("b"); };
    a.Close("a");
    manager.FlushQueuedCloses();
    EXPECT_EQ(order, std::vector<std::string>{"a"});
    manager.FlushQueuedCloses();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(b.closeStatus, "from a's handler");

    // A close event for a connection that is already idle and has no socket is ignored.
    manager.QueueClose(0, &a);
    manager.FlushQueuedCloses();
    EXPECT_EQ(a.closes, 1);
}

TEST_F(SocketManagerTest, ResetDuringAFlushDropsTheTakenNotice) {
    RecordingConnection a;
    RecordingListener listener;
    uint16_t port = listener.Open();
    a.ConnectToAddress(Ip("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil([&] { return a.connects == 1; }));
    RecordingConnection other;
    other.ConnectToAddress(Ip("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil([&] { return other.connects == 1; }));
    // other's handler restarts a; a's older notice in the same flush must not end the new attempt.
    other.onClose = [&](RecordingConnection&) { a.ConnectToAddress(Ip("127.0.0.1"), port); };
    // The order counts: other's notice comes first, so its handler has reconnected a by the time
    // the flush reaches a's notice, which it has already taken from the queue.
    other.Close();
    manager.QueueClose(CAsyncConnection::kClosedWithReason, &a);
    manager.FlushQueuedCloses();
    EXPECT_EQ(a.closes, 0);
    ASSERT_TRUE(RunUntil([&] { return a.connects == 2; }));
}

TEST_F(SocketManagerTest, DeferredSocketsAreReplayedOnceEach) {
    RecordingConnection c;
    RecordingListener listener;
    uint16_t port = listener.Open();
    c.ConnectToAddress(Ip("127.0.0.1"), port);
    // Waits for the first write event too, so that the second one below can only come from the
    // replay.
    ASSERT_TRUE(RunUntil([&] { return c.connects == 1 && c.sends == 1; }));
    // Five deferrals of one handle leave one entry, so the replay calls it once.
    for (int i = 0; i < 5; ++i) manager.DeferWrite(c.Socket());
    EXPECT_EQ(manager.DeferredWriteCount(), 1u);
    manager.ReplayDeferredWrites();
    EXPECT_EQ(c.sends, 2);
    EXPECT_EQ(manager.DeferredWriteCount(), 0u);

    // However many sockets wait, none is left behind (a full list would strand one for good).
    for (platform::SocketHandle s = 1; s <= 3000; ++s) manager.DeferRead(s);
    // c goes in last, behind 3000 handles, where a list of fixed size could have lost it. The
    // count of 3001 needs a handle of c outside 1 to 3000.
    manager.DeferRead(c.Socket());
    EXPECT_EQ(manager.DeferredReadCount(), 3001u);
    c.onReceive = [](RecordingConnection&) {};
    manager.ReplayDeferredReads();
    EXPECT_EQ(c.receives, 1);
    EXPECT_EQ(manager.DeferredReadCount(), 0u);
}

TEST_F(SocketManagerTest, AStaleEventNeverReachesALaterSocket) {
    RecordingListener listener;
    uint16_t port = listener.Open();
    auto first = std::make_unique<RecordingConnection>();
    first->ConnectToAddress(Ip("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil([&] { return first->connects == 1; }));
    platform::SocketHandle old = first->Socket();
    // Events for the old socket are waiting when it closes.
    for (uint32_t e : {platform::kFdRead, platform::kFdWrite, platform::kFdClose})
        platform::PostSocketEvent(old, platform::MakeEventWord(e, 0));
    first.reset();
    RecordingConnection second;
    second.ConnectToAddress(Ip("127.0.0.1"), port);
    // Events carry a socket handle, so giving the old one out again at once could send the waiting
    // events to second.
    EXPECT_NE(second.Socket(), old);
    ASSERT_TRUE(RunUntil([&] { return second.connects == 1; }));
    runner.RunFor(30);
    EXPECT_EQ(second.receives, 0);
    EXPECT_EQ(second.closes, 0);
    EXPECT_EQ(second.sends, 1);
}

TEST_F(SocketManagerTest, ConnectAndLookupTimeOuts) {
    platform::ManualClock clock;
    // A proxy that accepts and never answers: the connection stays connecting.
    RecordingListener silent;
    silent.prepare = [](RecordingConnection& p) { p.readNothing = true; };
    uint16_t port = silent.Open();
    Proxy(2, "127.0.0.1:" + std::to_string(port));
    RecordingConnection c;
    c.ConnectToAddress(Ip("127.0.0.1"), 9);
    // In seconds, while the clock counts milliseconds: at 8000 the connection still stands, at
    // 8001 it is closed, so the limit itself is allowed.
    c.SetConnectTimeout(8);
    ASSERT_TRUE(RunUntil([&] { return !silent.accepted.empty(); }));
    clock.Advance(8000);
    manager.CheckTimeouts();
    EXPECT_EQ(c.closes, 0);
    clock.Advance(1);
    manager.CheckTimeouts();
    EXPECT_EQ(c.closes, 1);
    // A proxy that stalls is closed at the time-out, and says so.
    EXPECT_EQ(c.closeStatus, "Connection Timed Out");

    // With a lookup pending the resolve time-out counts, not the connect time-out.
    Proxy(0, "");
    settings.SetString("ExternalDNS_Address", "127.0.0.1");
    settings.SetInt("ExternalDNS_Port", port);  // a TCP port: nobody answers the datagram
    settings.SetInt("Resolve_Timeout", 20);
    manager.ReloadSettings();
    RecordingConnection named;
    named.SetConnectTimeout(5);
    named.ConnectTo("nobody.test:80", 0);
    // The two steps below add up to 6000 + 14001 = 20001 ms: the first passes the connect limit of
    // 5 s without effect, the second passes the resolve limit of 20 s. That needs a lookup still
    // pending, hence the assert.
    ASSERT_NE(named.LookupHandle(), 0u);
    clock.Advance(6000);
    manager.CheckTimeouts();
    EXPECT_EQ(named.closes, 0);
    clock.Advance(14001);
    manager.CheckTimeouts();
    EXPECT_EQ(named.closes, 1);
    EXPECT_EQ(named.closeStatus, "Connection Timed Out");
    EXPECT_EQ(named.LookupHandle(), 0u);
}

class FlagThrottle : public NullBandwidthThrottle {
  public:
    int calls = 0;
    void SetThrottleFlags(CAsyncConnection& c) override {
        ++calls;
        c.ReceiveQuota().throttled = c.ReceiveQuota().quotaClass == QuotaClass::Downloads;
    }
};

// A negative time-out once wrapped into one that never fired; stored values now keep to the
// range of what they mean.
TEST_F(SocketManagerTest, StoredSettingsKeepToTheirRanges) {
    struct Row {
        int32_t stored;
        uint32_t timeout;  // resolve and connect time-outs, seconds
        uint16_t dnsPort;
        int proxyType;
    } rows[] = {
        {-1, 1, 1, 2},           {0, 1, 1, 0},         {3, 3, 3, 3}, {4, 4, 4, 2},
        {70000, 3600, 65535, 2}, {INT32_MIN, 1, 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        // One value goes under four keys, each with its own range: 70000 becomes 3600 as a
        // time-out and 65535 as a port, while a proxy type outside 0 to 3 becomes 2.
        for (const char* name :
             {"Resolve_Timeout", "Connect_Timeout", "ExternalDNS_Port", "Proxy_Type"})
            settings.SetInt(name, r.stored, true);
        manager.ReloadSettings();
        RecordingConnection c;
        EXPECT_EQ(manager.ResolveTimeout(), r.timeout);
        EXPECT_EQ(c.ConnectTimeout(), r.timeout);
        EXPECT_EQ(manager.DnsPort(), r.dnsPort);
        EXPECT_EQ(manager.ProxyType(), r.proxyType);
    }
    // Missing keys read as the defaults the time-out path relies on.
    settings.Clear();
    manager.ReloadSettings();
    RecordingConnection c;
    EXPECT_EQ(manager.ResolveTimeout(), 25u);
    EXPECT_EQ(c.ConnectTimeout(), 25u);
    EXPECT_EQ(manager.DnsPort(), 53);
    EXPECT_EQ(manager.ProxyType(), 0);
    EXPECT_EQ(CSocketManager().ResolveTimeout(), 25u);  // before any settings are read
}

TEST_F(SocketManagerTest, ApplyThrottleFlagsWakesConnectedConnections) {
    FlagThrottle throttle;
    ServicesFixture localServices{services()};
    localServices->bandwidthThrottle = &throttle;
    RecordingListener listener;
    uint16_t port = listener.Open();
    RecordingConnection c, idle;
    c.ReceiveQuota().quotaClass = QuotaClass::Downloads;
    c.ConnectToAddress(Ip("127.0.0.1"), port);
    // Waits until connecting has settled, or its own events would mix with those of the wake-up.
    ASSERT_TRUE(
        RunUntil([&] { return c.connects == 1 && c.sends == 1 && listener.accepted.size() == 1; }));
    c.onReceive = [](RecordingConnection&) {};
    int receives = c.receives, sends = c.sends;
    c.ReceiveQuota().allowance = 10;
    manager.ApplyThrottleFlags();
    EXPECT_EQ(throttle.calls, 4);  // listener, c, idle and the accepted peer
    EXPECT_TRUE(c.ReceiveQuota().throttled);
    // The peer has sent no data, so the extra receive comes from the wake-up, as does the extra
    // send.
    ASSERT_TRUE(RunUntil([&] { return c.receives == receives + 1 && c.sends == sends + 1; }));
    EXPECT_EQ(idle.receives, 0);
}

}  // namespace
