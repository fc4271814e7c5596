// The datagram socket over real loopback sockets: budget, priorities, expiry, size limits, the
// bound address.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "net/UserNotice.h"
#include "peernet/PeerDatagramSocket.h"
#include "peernet/ProtocolTables.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "support/Loopback.h"
#include "support/NetFixture.h"
#include "support/ThrottleStandIns.h"

namespace {

using testsupport::Ip;
using Bytes = std::vector<uint8_t>;

class FakePeerBandwidth : public IPeerBandwidth {
  public:
    bool primary = true;
    uint32_t limit = 0;
    uint32_t secondaries = 0;
    bool IsPrimary() const override { return primary; }
    uint32_t PrimaryBandwidthLimit() const override { return limit; }
    uint32_t SecondaryRate() const override { return secondaries; }
};

class CountingMonitor : public NullBandwidthMonitor {
  public:
    std::vector<std::pair<int, uint32_t>> in, out;
    void AddIncoming(int category, uint32_t bytes) override { in.emplace_back(category, bytes); }
    void AddOutgoing(int category, uint32_t bytes) override { out.emplace_back(category, bytes); }
};

class NoticeRecorder : public IUserNotice {
  public:
    std::vector<std::string> shown;
    void ShowMessageBox(const std::string& text) override { shown.push_back(text); }
};

class RecordingReceiver : public IDatagramReceiver {
  public:
    struct Got {
        uint32_t ip;
        uint16_t port;
        Bytes payload;
    };
    std::vector<Got> got;
    bool take = true;
    bool OnDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n) override {
        got.push_back({ip, port, Bytes(p, p + n)});
        return take;
    }
};

Bytes Payload(size_t n, uint8_t first) {
    Bytes b(n);
    platform::RandomBytes(b.data(), n);
    if (n > 0) b[0] = first;
    return b;
}

class PeerDatagramSocketTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    PeerDatagramSocketTest() {
        serviceScope->peerBandwidth = &peer;
        serviceScope->bandwidthMonitor = &monitor;
        settings.SetString("!BindAddress", "127.0.0.1");
        EXPECT_TRUE(target.Open(0));
        target.SetReceiver(&receiver);
        EXPECT_TRUE(sender.Open(0));
    }

    bool Send(CPeerDatagramSocket& from, int priority, const Bytes& payload) {
        return from.Queue(priority, Ip("127.0.0.1"), target.LocalPort(), payload.data(),
                          payload.size());
    }
    bool WaitForReceived(uint64_t n) {
        return RunUntil([&] { return target.GetCounters().received >= n; });
    }
    // Gives the loop time to deliver what might still arrive.
    void Settle() { runner.RunFor(50); }

    FakePeerBandwidth peer;
    CountingMonitor monitor;
    RecordingReceiver receiver;
    CPeerDatagramSocket target;
    CPeerDatagramSocket sender;
};

TEST_F(PeerDatagramSocketTest, TheBudgetRefillKeepsDebtsAndABurstAndReturnsTheRest) {
    struct Row {
        const char* name;
        bool primary;
        uint64_t added;   // budget given before
        size_t sentWire;  // then one datagram of this many bytes on the wire sent (0: none)
        int64_t before;   // the budget that leaves
        uint64_t grant, extra;
        uint64_t returned;
        int64_t after;
    } rows[] = {
        {"a secondary's budget does not bind: all back", false, 0, 0, 0, 300, 40, 340, 0},
        {"empty budget takes grant and extra", true, 0, 0, 0, 300, 40, 0, 340},
        {"unspent budget is kept with the step's bytes", true, 300, 0, 300, 500, 40, 0, 840},
        {"what passes the burst depth goes back", true, 4000, 0, 4000, 500, 40, 444, 4096},
        {"a grant deeper than the burst is kept whole", true, 300, 0, 300, 5000, 40, 340, 5000},
        {"a debt is paid off first", true, 100, 200, -112, 50, 30, 0, -32},
        {"the deepest debt one datagram leaves is kept", true, 1, 2048, -2059, 1000, 0, 0, -1059},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CPeerDatagramSocket s;
        ASSERT_TRUE(s.Open(0));
        peer.primary = r.primary;
        s.StartBudget();
        s.AddBudget(r.added);
        if (r.sentWire > 0) {
            const uint64_t before = target.GetCounters().received;
            ASSERT_TRUE(Send(s, 0, Payload(r.sentWire - kDatagramHeadSize, 'x')));
            ASSERT_TRUE(WaitForReceived(before + 1));
        }
        EXPECT_EQ(s.Budget(), r.before);
        EXPECT_EQ(s.RefillBudget(r.grant, r.extra), r.returned);
        EXPECT_EQ(s.Budget(), r.after);
    }
}

TEST_F(PeerDatagramSocketTest, ASpentBudgetHoldsTheRestUntilTheNextStep) {
    sender.StartBudget();
    sender.AddBudget(100);
    const Bytes first = Payload(196, 'a'), second = Payload(196, 'b');
    ASSERT_TRUE(Send(sender, 3, first));
    ASSERT_TRUE(Send(sender, 3, second));
    ASSERT_TRUE(WaitForReceived(1));
    Settle();
    ASSERT_EQ(receiver.got.size(), 1u);
    EXPECT_EQ(receiver.got[0].payload, first);
    EXPECT_EQ(sender.Budget(), -112);
    EXPECT_TRUE(sender.IsWaitingForBudget());
    EXPECT_EQ(sender.QueuedCount(3), 1u);
    EXPECT_EQ(monitor.out, (std::vector<std::pair<int, uint32_t>>{{5, 212}}));

    // The throttle's next step: a refill, then a flush because the socket waits for budget.
    EXPECT_EQ(sender.RefillBudget(300, 0), 0u);
    sender.Flush();
    ASSERT_TRUE(WaitForReceived(2));
    EXPECT_EQ(receiver.got[1].payload, second);
    EXPECT_EQ(sender.Budget(), 188 - 212);
    EXPECT_EQ(sender.State(), CPeerDatagramSocket::SendState::Idle);
}

TEST_F(PeerDatagramSocketTest, APrimarysThrottleStepsLetTheQueuesDrainAtItsRate) {
    peer.limit = 7168;
    peer.secondaries = 4000;
    CBandwidthThrottle throttle;
    throttle.SetDatagramSocket(&sender);
    throttle.LoadSettings();  // the budget starts empty
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Send(sender, 4, Payload(996, 'q')));
    EXPECT_TRUE(sender.IsWaitingForBudget());

    // A second's step with no links and no secondaries: the whole reservation of 7168 bytes
    // comes to the datagrams, 1012 bytes charged for each.
    throttle.ComputeBudgets(1000);
    ASSERT_TRUE(WaitForReceived(8));
    Settle();
    EXPECT_EQ(receiver.got.size(), 8u);
    EXPECT_EQ(sender.Budget(), 7168 - 8 * 1012);
    EXPECT_EQ(sender.QueuedCount(4), 2u);
    throttle.ComputeBudgets(1000);
    ASSERT_TRUE(WaitForReceived(10));
    EXPECT_EQ(sender.State(), CPeerDatagramSocket::SendState::Idle);
    throttle.SetDatagramSocket(nullptr);
}

// An idle primary's budget fills up to the burst over a few steps, so the results of one search
// (a datagram per file, its own and its secondaries') leave at once, not one step's grant every
// 200 ms; a burst spent is paid back from the next steps.
TEST_F(PeerDatagramSocketTest, AnIdlePrimarysResultsForOneSearchLeaveTogether) {
    peer.limit = 7168;
    peer.secondaries = 2800;
    CBandwidthThrottle throttle;
    throttle.SetDatagramSocket(&sender);
    throttle.LoadSettings();
    for (int i = 0; i < 5; ++i) throttle.ComputeBudgets(200);
    EXPECT_EQ(sender.Budget(), static_cast<int64_t>(CPeerDatagramSocket::kBurstBytes));

    constexpr int kResults = 12;
    for (int i = 0; i < kResults; ++i) ASSERT_TRUE(Send(sender, 4, Payload(300, 'r')));
    ASSERT_TRUE(WaitForReceived(kResults));
    EXPECT_EQ(sender.State(), CPeerDatagramSocket::SendState::Idle);
    const int64_t left = 4096 - kResults * (300 + kDatagramHeadSize + 12);
    EXPECT_EQ(sender.Budget(), left);

    // Spent, the burst refills from the next steps' bytes and never holds more than its depth.
    throttle.ComputeBudgets(200);
    EXPECT_GT(sender.Budget(), left);
    EXPECT_LE(sender.Budget(), 4096);
    throttle.SetDatagramSocket(nullptr);
}

TEST_F(PeerDatagramSocketTest, ASecondarySendsWithoutBudget) {
    peer.primary = false;
    sender.StartBudget();
    ASSERT_TRUE(Send(sender, 0, Payload(10, 's')));
    ASSERT_TRUE(WaitForReceived(1));
    EXPECT_EQ(sender.Budget(), 0);
    EXPECT_EQ(sender.State(), CPeerDatagramSocket::SendState::Idle);
}

TEST_F(PeerDatagramSocketTest, PrioritiesAreClampedAndTheMostUrgentGoesFirst) {
    sender.StartBudget();  // nothing goes until the budget comes
    const std::pair<int, char> queued[] = {{-3, 'a'}, {99, 'b'}, {7, 'c'}, {0, 'd'},
                                           {15, 'e'}, {8, 'f'},  {7, 'g'}};
    for (auto [priority, kind] : queued) ASSERT_TRUE(Send(sender, priority, Payload(20, kind)));
    EXPECT_EQ(sender.QueuedCount(0), 2u);
    EXPECT_EQ(sender.QueuedCount(15), 2u);
    EXPECT_EQ(sender.QueuedCount(7), 2u);
    EXPECT_EQ(sender.QueuedCount(8), 1u);
    EXPECT_TRUE(sender.IsWaitingForBudget());

    sender.AddBudget(100000);
    sender.Flush();
    ASSERT_TRUE(WaitForReceived(7));
    std::string order;
    for (const auto& g : receiver.got) order += static_cast<char>(g.payload[0]);
    EXPECT_EQ(order, "adcgfbe");
}

TEST_F(PeerDatagramSocketTest, DatagramsWaitingLongerThanNineSecondsAreDropped) {
    platform::ManualClock clock;
    sender.StartBudget();
    ASSERT_TRUE(Send(sender, 0, Payload(20, '1')));
    ASSERT_TRUE(Send(sender, 9, Payload(20, '2')));
    clock.Advance(5000);
    ASSERT_TRUE(Send(sender, 0, Payload(20, '3')));
    clock.Advance(4000);
    sender.ExpireQueued();  // 9000 ms is not yet too long
    EXPECT_EQ(sender.QueuedCount(0) + sender.QueuedCount(9), 3u);
    clock.Advance(1);
    sender.ExpireQueued();
    EXPECT_EQ(sender.QueuedCount(0), 1u);
    EXPECT_EQ(sender.QueuedCount(9), 0u);

    sender.AddBudget(1000);
    sender.Flush();
    ASSERT_TRUE(WaitForReceived(1));
    Settle();
    ASSERT_EQ(receiver.got.size(), 1u);
    EXPECT_EQ(receiver.got[0].payload[0], '3');

    ASSERT_TRUE(Send(sender, 0, Payload(20, '4')));
    clock.Advance(9001);
    sender.ExpireQueued();
    EXPECT_EQ(sender.QueuedCount(0), 0u);
}

TEST_F(PeerDatagramSocketTest, PayloadsOverWhatReceiversTakeAreRefused) {
    peer.primary = false;
    struct Row {
        size_t length;
        bool queued;
    } rows[] = {{0, false}, {1, true}, {2044, true}, {2045, false}, {4050, false}};
    std::vector<Bytes> sent;
    for (const Row& r : rows) {
        Bytes p = Payload(r.length, 'p');
        EXPECT_EQ(Send(sender, 0, p), r.queued) << r.length;
        if (r.queued) sent.push_back(p);
    }
    EXPECT_EQ(sender.QueuedCount(0), 0u);
    ASSERT_TRUE(WaitForReceived(sent.size()));
    Settle();
    ASSERT_EQ(receiver.got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(receiver.got[i].payload, sent[i]);
        EXPECT_EQ(receiver.got[i].ip, Ip("127.0.0.1"));
        EXPECT_EQ(receiver.got[i].port, sender.LocalPort());
    }
    EXPECT_EQ(target.GetCounters().droppedSize, 0u);
}

// The system's cap on a socket's receive buffer (what SO_RCVBUF may ask for); 0 when unknown.
size_t SystemReceiveBufferCap() {
    std::ifstream in("/proc/sys/net/core/rmem_max");
    size_t cap = 0;
    in >> cap;
    return cap;
}

// Counts the read events that reach the socket.
class CountingSocket : public CPeerDatagramSocket {
  public:
    void Receive() override {
        ++receives;
        CPeerDatagramSocket::Receive();
    }
    int receives = 0;
};

// A search's answers come from the whole network at once: the socket asks the kernel for a
// buffer that holds them (as much as the system allows), and one read event reads what waits.
TEST_F(PeerDatagramSocketTest, ABurstOfDatagramsIsHeldAndReadInFewReadEvents) {
    CountingSocket burst;
    ASSERT_TRUE(burst.Open(0));
    burst.SetReceiver(&receiver);
    const size_t granted = burst.ReceiveBufferBytes();
    // The kernel counts its bookkeeping in the buffer and grants twice what it was asked for.
    if (const size_t cap = SystemReceiveBufferCap(); cap != 0) {
        EXPECT_GE(granted, 2 * std::min(CPeerDatagramSocket::kReceiveBufferBytes, cap));
    }

    // What fits the granted buffer with room to spare (a small datagram costs about 1 KB).
    const size_t count = std::min<size_t>(800, granted / 4096);
    ASSERT_GE(count, 50u);
    int raw = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in to = testsupport::LoopbackAddress(burst.LocalPort());
    const Bytes b = Payload(300, 'N');
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(sendto(raw, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(b.size()));
    close(raw);
    ASSERT_TRUE(RunUntil([&] { return burst.GetCounters().received >= count; }));
    Settle();
    EXPECT_EQ(receiver.got.size(), count);
    // One read event per datagram would let the kernel drop a burst that came faster than the
    // loop turns.
    EXPECT_LT(burst.receives, static_cast<int>(count / 10)) << burst.receives << " read events";
}

TEST_F(PeerDatagramSocketTest, ReceivedDatagramsOutsideTheLimitsAreCountedAndDropped) {
    int raw = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in to = testsupport::LoopbackAddress(target.LocalPort());
    const size_t sizes[] = {1, 4, 5, 2048, 2049, 4100};
    for (size_t n : sizes) {
        Bytes b = Payload(n, 0);
        ASSERT_EQ(sendto(raw, b.data(), n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(n));
    }
    close(raw);
    ASSERT_TRUE(WaitForReceived(std::size(sizes)));
    const auto& c = target.GetCounters();
    EXPECT_EQ(c.droppedSize, 4u);
    ASSERT_EQ(receiver.got.size(), 2u);
    EXPECT_EQ(receiver.got[0].payload.size(), 1u);
    EXPECT_EQ(receiver.got[1].payload.size(), 2044u);
    // Every byte read is counted, the dropped ones too (a read asks for 4080 bytes at most).
    EXPECT_EQ(monitor.in, (std::vector<std::pair<int, uint32_t>>{
                              {5, 1}, {5, 4}, {5, 5}, {5, 2048}, {5, 2049}, {5, 4080}}));

    // What the receiver does not take, or no receiver at all, is counted too.
    peer.primary = false;
    receiver.take = false;
    ASSERT_TRUE(Send(sender, 0, Payload(30, 'n')));
    ASSERT_TRUE(WaitForReceived(std::size(sizes) + 1));
    target.SetReceiver(nullptr);
    ASSERT_TRUE(Send(sender, 0, Payload(30, 'n')));
    ASSERT_TRUE(WaitForReceived(std::size(sizes) + 2));
    EXPECT_EQ(c.notTaken, 2u);
    EXPECT_EQ(receiver.got.size(), 3u);
}

TEST_F(PeerDatagramSocketTest, TheBindAddressIsTheSourceAndTheBoundPortIsTheOneAskedFor) {
    peer.primary = false;
    settings.SetString("!BindAddress", "127.0.1.7");
    CPeerDatagramSocket own;
    ASSERT_TRUE(own.Open(0));
    EXPECT_EQ(own.BoundPort(), 0);  // the system's pick is no port to announce
    const uint16_t port = own.LocalPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Send(own, 0, Payload(8, 'o')));
    ASSERT_TRUE(WaitForReceived(1));
    EXPECT_EQ(receiver.got[0].ip, Ip("127.0.1.7"));
    EXPECT_EQ(receiver.got[0].port, port);

    // A second open on the port the socket holds keeps it; datagrams queued meanwhile go.
    peer.primary = true;
    own.StartBudget();
    const Bytes waiting = Payload(8, 'w');
    ASSERT_TRUE(Send(own, 0, waiting));
    ASSERT_TRUE(own.Open(port));
    EXPECT_EQ(own.BoundPort(), port);
    EXPECT_EQ(own.LocalPort(), port);
    own.AddBudget(100);
    own.Flush();
    ASSERT_TRUE(WaitForReceived(2));
    EXPECT_EQ(receiver.got[1].payload, waiting);

    // An address this machine does not have: the socket stays where it was.
    settings.SetString("!BindAddress", "192.0.2.55");
    EXPECT_FALSE(own.Open(static_cast<uint16_t>(port + 1)));
    EXPECT_TRUE(own.IsOpen());
    EXPECT_EQ(own.BoundPort(), port);
    EXPECT_EQ(own.LocalPort(), port);
    // Without a socket before, none.
    CPeerDatagramSocket none;
    EXPECT_FALSE(none.Open(port));
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.BoundPort(), 0);
    EXPECT_EQ(none.LocalPort(), 0);
}

// A new port is bound before the old socket goes: one another program holds leaves the socket
// where it was, and the notice names the port and the system's reason; a free one takes over and
// frees the old port.
TEST_F(PeerDatagramSocketTest, ANewPortIsBoundBeforeTheOldGoesAndABusyOneLeavesItAsItWas) {
    peer.primary = false;  // datagrams go out without a budget
    NoticeRecorder notice;
    serviceScope->userNotice = &notice;
    const uint16_t first = target.LocalPort();
    ASSERT_TRUE(target.Open(first));
    testsupport::HeldLoopbackPort taken(SOCK_DGRAM);
    EXPECT_FALSE(target.Open(taken.Port()));
    EXPECT_EQ(target.BoundPort(), first);
    EXPECT_EQ(target.LocalPort(), first);
    EXPECT_EQ(notice.shown,
              std::vector<std::string>{"Could not open a UDP port for the peer network.\r\nPort " +
                                       std::to_string(taken.Port()) +
                                       ": Address in use\r\nTulgo keeps sending and receiving "
                                       "datagrams on port " +
                                       std::to_string(first) + "."});
    ASSERT_TRUE(Send(sender, 0, Payload(8, 'a')));
    ASSERT_TRUE(WaitForReceived(1));

    taken.Release();
    const uint16_t second = taken.Port();
    ASSERT_TRUE(target.Open(second));
    EXPECT_EQ(target.BoundPort(), second);
    EXPECT_EQ(target.LocalPort(), second);
    ASSERT_TRUE(Send(sender, 0, Payload(8, 'b')));
    ASSERT_TRUE(WaitForReceived(2));
    EXPECT_EQ(receiver.got[1].payload[0], 'b');
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in old = testsupport::LoopbackAddress(first);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&old), sizeof old), 0) << "the old port is free";
    close(fd);
    EXPECT_EQ(notice.shown.size(), 1u);
    serviceScope->userNotice = nullptr;
}

}  // namespace

TEST_F(PeerDatagramSocketTest, TheDatagramAConnectionTestWaitsForIsReportedOnceAndNotDelivered) {
    peer.primary = false;
    EXPECT_TRUE(target.HoldsTestPort(target.LocalPort()));
    EXPECT_FALSE(target.HoldsTestPort(static_cast<uint16_t>(target.LocalPort() + 1)));
    int reports = 0;
    target.ReportNextFrom(Ip("127.0.1.8"), [&] { ++reports; });
    // Another sender's datagram goes its usual way.
    ASSERT_TRUE(Send(sender, 0, Payload(8, 'p')));
    ASSERT_TRUE(WaitForReceived(1));
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(receiver.got.size(), 1u);

    settings.SetString("!BindAddress", "127.0.1.8");
    CPeerDatagramSocket server;
    ASSERT_TRUE(server.Open(0));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Send(server, 0, Payload(8, 's')));
    ASSERT_TRUE(WaitForReceived(3));
    EXPECT_EQ(reports, 1);
    // The first was the test's; the second is a datagram as any.
    ASSERT_EQ(receiver.got.size(), 2u);
    EXPECT_EQ(receiver.got[1].ip, Ip("127.0.1.8"));
    EXPECT_EQ(target.GetCounters().notTaken, 0u);
}
