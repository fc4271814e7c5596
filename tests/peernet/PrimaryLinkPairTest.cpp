// Two link managers over loopback: one finds the other by probe and connects, the other takes
// the socket from the incoming negotiator. Frames cross under the keys of the handshake; a quiet
// link lives on its keepalives; an over-long frame closes the link.
#include "net/IncomingConnections.h"
#include "peernet/LinkFixture.h"
#include "peernet/PeerHandshake.h"
#include "peernet/ProtocolTables.h"
#include "support/IncomingPort.h"
#include "support/Loopback.h"

namespace {

using namespace linktest;

// Hands link sockets to the accepting manager as the engine does.
class LinkPeer : public IIncomingPeer {
  public:
    explicit LinkPeer(CPrimaryLinkManager& links) : m_links(links) {}
    bool IsPrimary() const override { return true; }
    bool CheckHandshakeBlock(int kind, const uint8_t* block) const override {
        return ::CheckHandshakeBlock(static_cast<HandshakeKind>(kind), block);
    }
    void AcceptLink(platform::SocketHandle s) override { m_links.AcceptLink(s); }
    void AcceptConnection(platform::SocketHandle s, int) override { platform::CloseSocket(s); }
    void AcceptMember(platform::SocketHandle s) override { platform::CloseSocket(s); }

  private:
    CPrimaryLinkManager& m_links;
};

class LinkPairTest : public ::testing::Test {
  protected:
    LinkPairTest() {
        // A reaches B at 127.0.0.2 from 127.0.0.1: hop-0 packets carry those as their origins.
        a.ownIp = inet_addr("127.0.0.1");
        b.ownIp = inet_addr("127.0.0.2");
        a.links = &linksA;
        b.links = &linksB;
        incoming.SetPeerEngine(&peer);
        port = testsupport::ListenOnFreeLoopbackPort(incoming);
    }
    ~LinkPairTest() override {
        linksA.Reset();
        linksB.Reset();
    }

    // A probes B (B's answers written here as B's engine would) and connects.
    bool Link() {
        const uint32_t loopback = b.ownIp;
        if (!a.cache.EnterRecord({loopback, 7400, port, 4, 4, 0})) return false;
        linksA.Tick();
        if (a.sent.size() != 1) return false;
        const Bytes probe = a.sent[0].bytes;
        Bytes answer{'B'};
        answer.insert(answer.end(), probe.begin() + 1, probe.begin() + 7);
        uint8_t t2[kDatagramTokenSize];
        MakeDatagramToken(t2);
        answer.insert(answer.end(), t2, t2 + sizeof t2);
        linksA.OnDatagram(loopback, 7400, answer.data(), answer.size());
        Bytes accept{'E'};
        accept.insert(accept.end(), answer.begin() + 1, answer.end());
        accept.push_back(static_cast<uint8_t>(port));
        accept.push_back(static_cast<uint8_t>(port >> 8));
        accept.insert(accept.end(), {127, 0, 0, 1, 0x40, 0x19, 0x01, 0x00});  // A as B sees it
        linksB.WriteLinkList(accept);
        linksA.OnDatagram(loopback, 7400, accept.data(), accept.size());
        return f.RunUntil(
            [&] { return linksA.CountNegotiated() == 1 && linksB.CountNegotiated() == 1; });
    }

    platform::ManualClock clock;
    testsupport::NetFixture f;
    FakeOrigin a, b;
    CPrimaryLinkManager linksA{a}, linksB{b};
    LinkPeer peer{linksB};
    CIncomingConnections incoming;
    uint16_t port = 0;
};

TEST_F(LinkPairTest, ALinkIsNegotiatedBothWaysAndCarriesRoutedPackets) {
    ASSERT_TRUE(Link());
    EXPECT_EQ(linksA.Links()[0]->Negotiation(), CPrimaryLink::kNegotiated);
    Bytes search(17 + 6, 0);
    search[17] = 'S';
    std::memcpy(search.data() + 20, "abc", 3);
    const uint32_t id = linksA.SendRouted(search.data(), search.size());
    ASSERT_TRUE(f.RunUntil([&] { return !b.routed.empty(); }));
    EXPECT_EQ(b.routed[0], search);
    // And back, under the other direction's key.
    Bytes notice(18, 0);
    notice[17] = 'N';
    linksB.SendRouted(notice.data(), notice.size());
    ASSERT_TRUE(f.RunUntil([&] { return !a.routed.empty(); }));
    EXPECT_EQ(a.routed[0], notice);
    EXPECT_NE(id, 0u);
}

TEST_F(LinkPairTest, AQuietLinkSurvivesAMinute) {
    ASSERT_TRUE(Link());
    for (int second = 0; second < 60; ++second) {
        clock.Advance(1000);
        linksA.Tick();
        linksB.Tick();
        f.runner.RunFor(5);
    }
    EXPECT_EQ(linksA.CountNegotiated(), 1u);
    EXPECT_EQ(linksB.CountNegotiated(), 1u);
    // Keepalives were read, not acted on.
    EXPECT_TRUE(a.routed.empty());
    EXPECT_TRUE(b.routed.empty());
}

TEST_F(LinkPairTest, AFrameLongerThan3982BytesClosesTheLink) {
    ASSERT_TRUE(Link());
    // Written raw on B's side: the writer itself refuses such a frame.
    CPrimaryLink* sender = linksB.Links()[0];
    Bytes frame(17, 0);
    frame[15] = static_cast<uint8_t>(3983);
    frame[16] = static_cast<uint8_t>(3983 >> 8);
    EXPECT_FALSE(sender->Queue(frame.data(), 0, frame.size()));
    sender->Transform().Encipher(frame.data(), frame.size());
    ASSERT_EQ(sender->Send(frame.data(), static_cast<int>(frame.size())), 17);
    ASSERT_TRUE(f.RunUntil([&] { return linksA.LinkCount() == 0; }));
    EXPECT_EQ(linksA.LastCloseReason(), "Message Tag Error (888)");
}

}  // namespace
