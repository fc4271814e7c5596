// The OpenNap packet socket against a peer on loopback in the same loop: framing in both
// directions, the limits of both directions, the write ring and its notices, and the meta
// server's redirect with its returns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "opennap/OpenNapSocket.h"
#include "support/NetFixture.h"

namespace {

using testsupport::NetFixture;
using testsupport::RecordingConnection;
using testsupport::RecordingListener;

std::string Packet(uint16_t type, const std::string& payload) {
    std::string p;
    p += static_cast<char>(payload.size() & 0xFF);
    p += static_cast<char>(payload.size() >> 8);
    p += static_cast<char>(type & 0xFF);
    p += static_cast<char>(type >> 8);
    return p + payload;
}

// Announces a payload length without sending the payload.
std::string Header(uint16_t length, uint16_t type) {
    return Packet(type, "").replace(
        0, 2, std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)});
}

class TestSocket : public COpenNapSocket {
  public:
    std::vector<std::pair<uint16_t, std::string>> messages;
    int connects = 0, closes = 0, backlogs = 0, empties = 0, statusChanges = 0;
    int mostPerEvent = 0;
    bool terminated = true;  // every payload arrived NUL-terminated
    std::string closeStatus;
    std::function<void()> onEmpty;

    void OnConnect() override {
        ++connects;
        COpenNapSocket::OnConnect();
    }
    void OnClose() override {
        ++closes;
        closeStatus = StatusText();
        COpenNapSocket::OnClose();
    }
    void OnReceive() override {
        m_thisEvent = 0;
        COpenNapSocket::OnReceive();
        mostPerEvent = std::max(mostPerEvent, m_thisEvent);
    }
    void OnMessage(uint16_t type, char* payload, size_t length) override {
        ++m_thisEvent;
        terminated = terminated && payload[length] == '\0';
        messages.emplace_back(type, std::string(payload, length));
    }
    void OnQueueBacklog() override { ++backlogs; }
    void OnQueueEmpty() override {
        ++empties;
        if (onEmpty) onEmpty();
    }
    void OnStatusChanged() override { ++statusChanges; }

  private:
    int m_thisEvent = 0;
};

class OpenNapSocketTest : public ::testing::Test {
  protected:
    // Connects the socket to a new listener of the test; the listener's peer is Peer().
    void ConnectTo(RecordingListener& server) {
        const uint16_t port = server.Open();
        ASSERT_NE(port, 0);
        socket.SetTarget("127.0.0.1:" + std::to_string(port), 8888, 0);
        socket.ConnectTo(socket.TargetAddress(), socket.TargetPort());
        ASSERT_TRUE(f.RunUntil(
            [&] { return socket.State() == ConnState::Connected && !server.accepted.empty(); }));
    }
    RecordingConnection& Peer(RecordingListener& server) { return *server.accepted.back(); }

    NetFixture f;
    RecordingListener server;
    TestSocket socket;
};

TEST_F(OpenNapSocketTest, APacketThatArrivesByteByByteIsOneMessage) {
    ConnectTo(server);
    const std::string bytes = Packet(403, "#x ann \"hi there\"");
    for (char c : bytes) {
        ASSERT_TRUE(Peer(server).SendAll(std::string(1, c)));
        f.runner.Loop().Dispatch();
        f.RunUntil([] { return false; }, 5);
    }
    ASSERT_TRUE(f.RunUntil([&] { return !socket.messages.empty(); }));
    EXPECT_EQ(socket.messages,
              (std::vector<std::pair<uint16_t, std::string>>{{403, "#x ann \"hi there\""}}));
    EXPECT_TRUE(socket.terminated);
}

// A server's burst in one segment: one packet per read event, and every one of them arrives,
// because the loop signals a read again while bytes remain.
TEST_F(OpenNapSocketTest, AThousandPacketsInOneSegmentArriveOnePerReadEvent) {
    ConnectTo(server);
    std::string burst;
    for (int i = 0; i < 1000; ++i) burst += Packet(201, "file" + std::to_string(i));
    burst += Packet(202, "");
    ASSERT_TRUE(Peer(server).SendAll(burst));
    ASSERT_TRUE(f.RunUntil([&] { return socket.messages.size() == 1001; }));
    EXPECT_EQ(socket.mostPerEvent, 1);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(socket.messages[static_cast<size_t>(i)].second, "file" + std::to_string(i));
    EXPECT_EQ(socket.messages.back(), (std::pair<uint16_t, std::string>{202, ""}));
    EXPECT_TRUE(socket.terminated);
}

// A server that sends its last packets and closes: every packet read ahead is taken before the
// close is.
TEST_F(OpenNapSocketTest, PacketsBeforeTheServersCloseAreAllTakenFirst) {
    ConnectTo(server);
    std::string burst;
    for (int i = 0; i < 500; ++i) burst += Packet(212, "entry" + std::to_string(i));
    ASSERT_TRUE(Peer(server).SendAll(burst));
    Peer(server).Close();
    ASSERT_TRUE(f.RunUntil([&] { return socket.closes > 0; }));
    EXPECT_EQ(socket.messages.size(), 500u);
    EXPECT_EQ(socket.messages.back().second, "entry499");
}

TEST_F(OpenNapSocketTest, IncomingPayloadsUpTo2048AreTakenLongerOnesLoseSync) {
    const struct {
        size_t length;
        bool taken;
    } cases[] = {{0, true}, {2048, true}, {2049, false}, {65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        NetFixture fixture;
        RecordingListener listener;
        TestSocket s;
        const uint16_t port = listener.Open();
        s.SetTarget("127.0.0.1", port, 0);
        s.ConnectTo("127.0.0.1", port);
        ASSERT_TRUE(fixture.RunUntil(
            [&] { return s.State() == ConnState::Connected && !listener.accepted.empty(); }));
        const std::string bytes = c.length <= 2048 ? Packet(7, std::string(c.length, 'p'))
                                                   : Header(static_cast<uint16_t>(c.length), 7);
        ASSERT_TRUE(listener.accepted.back()->SendAll(bytes));
        ASSERT_TRUE(fixture.RunUntil([&] { return !s.messages.empty() || s.closes > 0; }));
        if (c.taken) {
            ASSERT_EQ(s.messages.size(), 1u);
            EXPECT_EQ(s.messages[0].second.size(), c.length);
            EXPECT_TRUE(s.terminated);
            EXPECT_EQ(s.closes, 0);
        } else {
            EXPECT_TRUE(s.messages.empty());
            EXPECT_EQ(s.closeStatus, "Server lost protocol sync");
        }
    }
}

TEST_F(OpenNapSocketTest, OutgoingPayloadsUpTo2044AreSentAndSaySo) {
    EXPECT_FALSE(socket.QueueText(2, "x")) << "nothing is queued before the connection is made";
    ConnectTo(server);
    EXPECT_TRUE(socket.QueueText(205, std::string(2044, 'a')));
    EXPECT_FALSE(socket.QueueText(205, std::string(2045, 'b')));
    EXPECT_TRUE(socket.QueueText(214, ""));
    const std::string expected = Packet(205, std::string(2044, 'a')) + Packet(214, "");
    ASSERT_TRUE(f.RunUntil([&] { return Peer(server).received.size() >= expected.size(); }));
    EXPECT_EQ(Peer(server).received, expected);
}

// A peer that reads nothing: the socket's buffers fill, then the ring, which holds one packet
// less than its slots; the queue's notices come as the session's flow control expects them.
TEST_F(OpenNapSocketTest, TheRingHoldsOneLessThanItsSlotsAndReportsBacklogAndEmpty) {
    server.prepare = [](RecordingConnection& peer) { peer.readNothing = true; };
    ConnectTo(server);
    const std::string payload(2044, 's');
    size_t queued = 0;
    while (socket.QueuedPackets() < COpenNapSocket::kRingSlots - 1 && queued < 100000) {
        ASSERT_TRUE(socket.QueueText(100, payload)) << queued;
        ++queued;
    }
    EXPECT_EQ(socket.QueuedPackets(), COpenNapSocket::kRingSlots - 1);
    EXPECT_FALSE(socket.QueueText(100, payload));
    EXPECT_GT(socket.backlogs, 0);
    // Counted since the ring last ran empty, which it did while the kernel took the first ones.
    EXPECT_GE(socket.SharePacketCount(), COpenNapSocket::kRingSlots - 1);
    EXPECT_LE(socket.SharePacketCount(), queued);

    // The peer reads: the ring drains, the empty notice comes, the share count ends at 0 with
    // one more status notice.
    RecordingConnection& peer = Peer(server);
    peer.readNothing = false;
    peer.ReadSome();
    const size_t total = queued * (4 + payload.size());
    ASSERT_TRUE(f.RunUntil(
        [&] {
            peer.ReadSome();
            return peer.received.size() == total;
        },
        20000));
    ASSERT_TRUE(f.RunUntil([&] { return socket.SharePacketCount() == 0; }));
    EXPECT_EQ(socket.QueuedPackets(), 0u);
    EXPECT_GT(socket.empties, 0);
    EXPECT_GT(socket.statusChanges, 0);
}

// The empty notice may queue more; those go out in the same write pass, in order.
TEST_F(OpenNapSocketTest, PacketsQueuedByTheEmptyNoticeGoOutInOrder) {
    ConnectTo(server);
    int next = 0;
    socket.onEmpty = [&] {
        if (next < 50) socket.QueueText(100, "share" + std::to_string(next++));
    };
    ASSERT_TRUE(socket.QueueText(2, "login"));
    std::string expected = Packet(2, "login");
    for (int i = 0; i < 50; ++i) expected += Packet(100, "share" + std::to_string(i));
    ASSERT_TRUE(f.RunUntil([&] { return Peer(server).received.size() >= expected.size(); }));
    EXPECT_EQ(Peer(server).received, expected);
    EXPECT_EQ(socket.SharePacketCount(), 0u);
}

// ---- Meta servers --------------------------------------------------------------------------

class OpenNapMetaTest : public OpenNapSocketTest {
  protected:
    // Waits for the meta server's n-th caller, answers it and closes.
    static bool Answer(NetFixture& fixture, RecordingListener& meta, size_t n,
                       const std::string& reply) {
        if (!fixture.RunUntil([&] { return meta.accepted.size() >= n; })) return false;
        RecordingConnection& peer = *meta.accepted[n - 1];
        if (!peer.SendAll(reply)) return false;
        peer.Close();
        return true;
    }
    static void TargetMeta(TestSocket& s, uint16_t port) {
        s.SetTarget("127.0.0.1:" + std::to_string(port), 8875, COpenNapSocket::kMetaKind);
        s.ConnectTo(s.TargetAddress(), s.TargetPort());
    }

    RecordingListener meta;
};

TEST_F(OpenNapMetaTest, TheReplyIsFollowedAndTheMetaServerAskedAgainFourTimes) {
    const uint16_t realPort = server.Open();
    const uint16_t metaPort = meta.Open();
    const std::string reply = "127.0.0.1:" + std::to_string(realPort);
    TargetMeta(socket, metaPort);
    ASSERT_TRUE(f.RunUntil([&] { return socket.State() == ConnState::Connected; }));
    EXPECT_TRUE(socket.Handover()) << "the meta exchange is no session's";
    ASSERT_TRUE(Answer(f, meta, 1, reply + " \r\n"));
    ASSERT_TRUE(f.RunUntil([&] { return server.accepted.size() == 1; }));
    ASSERT_TRUE(f.RunUntil([&] { return socket.State() == ConnState::Connected; }));
    EXPECT_TRUE(socket.Redirected());
    EXPECT_FALSE(socket.Handover()) << "the redirect target's connection is the session's";
    EXPECT_EQ(socket.MetaReply(), reply);
    EXPECT_EQ(socket.connects, 2);

    // Each end of the real connection goes back to the meta server, four times; the fifth end
    // is final.
    for (size_t round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        server.accepted.back()->Close();
        if (round <= 4) {
            ASSERT_TRUE(Answer(f, meta, round + 1, reply + "\n"));
            ASSERT_TRUE(f.RunUntil([&] { return server.accepted.size() == round + 1; }));
            ASSERT_TRUE(f.RunUntil(
                [&] { return socket.State() == ConnState::Connected && socket.Redirected(); }));
            EXPECT_EQ(socket.RedirectCount(), static_cast<int>(round));
        } else {
            ASSERT_TRUE(f.RunUntil([&] { return socket.State() == ConnState::Idle; }));
            f.RunUntil([] { return false; }, 200);
            EXPECT_EQ(server.accepted.size(), 5u);
            EXPECT_EQ(meta.accepted.size(), 5u);
            EXPECT_EQ(socket.State(), ConnState::Idle);
            EXPECT_FALSE(socket.Handover());
        }
    }
}

TEST_F(OpenNapMetaTest, RepliesThatAreNoHostAndPortEndWithARedirectError) {
    for (const std::string& reply :
         std::vector<std::string>{"x", "h:0", "h:99999", "h:", ":80", "127.0.0.1:80 extra",
                                  "127.0.0.1/x:80", std::string(251, 'a')}) {
        SCOPED_TRACE(reply);
        NetFixture fixture;
        RecordingListener metaServer;
        TestSocket s;
        TargetMeta(s, metaServer.Open());
        ASSERT_TRUE(Answer(fixture, metaServer, 1, reply + "\n"));
        ASSERT_TRUE(fixture.RunUntil([&] { return s.closes > 0; }));
        fixture.RunUntil([] { return false; }, 100);
        EXPECT_EQ(s.StatusText(), "Redirect Error (264)");
        EXPECT_EQ(s.State(), ConnState::Idle);
        EXPECT_EQ(s.closes, 1);
        EXPECT_EQ(metaServer.accepted.size(), 1u);
        EXPECT_FALSE(s.Handover());
    }
}

// A meta server's answer never leads back to this machine (unless tests allow loopback) or to
// an address no server has, named in dots or in a form the name lookup reads as an address;
// the user's own target is dialled as given.
TEST_F(OpenNapMetaTest, RedirectsToAddressesThatAreNeverDialledEndWithARedirectError) {
    f.settings.SetInt("!AllowLoopbackTargets", 0);
    const uint16_t port = server.Open();
    for (const std::string& host : {std::string("127.0.0.1"), std::string("127.0.0.2"),
                                    std::string("2130706434"), std::string("224.0.0.1")}) {
        SCOPED_TRACE(host);
        RecordingListener metaServer;
        TestSocket s;
        TargetMeta(s, metaServer.Open());
        ASSERT_TRUE(Answer(f, metaServer, 1, host + ":" + std::to_string(port) + "\n"));
        ASSERT_TRUE(f.RunUntil([&] { return s.closes > 0 && s.State() == ConnState::Idle; }));
        f.RunUntil([] { return false; }, 200);
        EXPECT_EQ(s.StatusText(), "Redirect Error (264)");
        EXPECT_EQ(s.State(), ConnState::Idle);
        EXPECT_EQ(metaServer.accepted.size(), 1u);
        EXPECT_FALSE(s.Handover());
        EXPECT_FALSE(s.Redirected());
    }
    EXPECT_TRUE(server.accepted.empty());
}

// The length is judged while the reply arrives: 250 bytes keep the exchange open, the 251st
// closes it at once.
TEST_F(OpenNapMetaTest, AReplyOf250BytesIsHeldThe251stClosesAtOnce) {
    TargetMeta(socket, meta.Open());
    ASSERT_TRUE(f.RunUntil(
        [&] { return socket.State() == ConnState::Connected && !meta.accepted.empty(); }));
    ASSERT_TRUE(meta.accepted.back()->SendAll(std::string(250, 'a') + "\r\n"));
    f.RunUntil([] { return false; }, 200);
    EXPECT_EQ(socket.State(), ConnState::Connected);
    EXPECT_EQ(socket.MetaReply().size(), 250u);
    ASSERT_TRUE(meta.accepted.back()->SendAll("a"));
    ASSERT_TRUE(f.RunUntil([&] { return socket.closes > 0; }));
    EXPECT_EQ(socket.closeStatus, "Redirect Error (264)");
    EXPECT_TRUE(socket.MetaReply().empty());
}

}  // namespace
