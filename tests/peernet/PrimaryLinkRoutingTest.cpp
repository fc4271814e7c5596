// Routing on negotiated links without sockets: what arrives on one link is acted on here and
// queued on the others by the hop and queue rules of its kind, unless the flood check, the
// echo check or the hop-0 check drops it.
#include "peernet/LinkFixture.h"

namespace {

using namespace linktest;

class LinkRoutingTest : public LinkTest {
  protected:
    LinkRoutingTest() {
        from = links.AddNegotiatedLinkForTest(inet_addr("10.0.0.1"));
        second = links.AddNegotiatedLinkForTest(inet_addr("10.0.0.2"));
        third = links.AddNegotiatedLinkForTest(inet_addr("10.0.0.3"));
    }

    // The one frame queued on a link, with its queue number; -1 when none.
    static int QueueOf(const CPrimaryLink* link, Bytes* frame = nullptr) {
        int found = -1;
        for (size_t q = 0; q < CPrimaryLink::kQueueCount; ++q) {
            for (const LinkFrame& f : link->QueueContents(q)) {
                EXPECT_EQ(found, -1) << "more than one frame queued";
                found = static_cast<int>(q);
                if (frame) *frame = f.bytes;
            }
        }
        return found;
    }

    CPrimaryLink* from;
    CPrimaryLink* second;
    CPrimaryLink* third;
};

TEST_F(LinkRoutingTest, HopLimitsAndQueueNumbersByKind) {
    struct Case {
        uint8_t kind;
        uint8_t hops;  // as it arrives
        int queue;     // on the other links; -1 not forwarded
    };
    const Case cases[] = {
        {'S', 8, -1},  // 9 reaches the limit 9 of the other kinds: acted on only
        {'S', 3, 5},   {'T', 0, 2}, {'A', 8, 5},   {'A', 1, 3}, {'A', 11, -1},
        {'F', 10, 12}, {'G', 9, 6}, {'N', 10, -1}, {'O', 8, 5}, {'O', 9, -1},
        {'R', 8, 10},  {'B', 2, 3}, {'B', 5, 4},   {'Z', 7, 9}, {'U', 4, 6},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.kind)) + " at hop " +
                     std::to_string(c.hops));
        // Each case from its own origin: the flood check counts per origin.
        const std::string originText = "10.1.0." + std::to_string(++n);
        const char* originIp = c.hops == 0 ? "10.0.0.1" : originText.c_str();
        Bytes packet = Packet(c.kind, originIp, 5000u + n, c.hops);
        const Bytes arrived = packet;
        origin.routed.clear();
        from->Dispatch(packet.data(), packet.size());
        ASSERT_EQ(origin.routed.size(), 1u);
        EXPECT_EQ(origin.routed[0], arrived);  // handed on before the hop count moves
        Bytes queued;
        EXPECT_EQ(QueueOf(second, &queued), c.queue);
        EXPECT_EQ(QueueOf(third), c.queue);
        EXPECT_EQ(QueueOf(from), -1);  // never back where it came from
        if (c.queue >= 0) {
            EXPECT_EQ(queued[12], c.hops + 1);
            EXPECT_TRUE(std::equal(queued.begin(), queued.begin() + 12, arrived.begin()));
        }
        for (CPrimaryLink* link : {second, third})
            for (size_t q = 0; q < CPrimaryLink::kQueueCount; ++q)
                const_cast<std::deque<LinkFrame>&>(link->QueueContents(q)).clear();
    }
}

TEST_F(LinkRoutingTest, AForwardedAnnouncementIsCutTo258Bytes) {
    Bytes packet = Packet('B', "10.1.1.1", 7000, 1, 1 + 12 * 30);
    from->Dispatch(packet.data(), packet.size());
    ASSERT_EQ(origin.routed.size(), 1u);
    EXPECT_EQ(origin.routed[0].size(), 17u + 1 + 12 * 30);  // the engine has it whole
    Bytes queued;
    ASSERT_EQ(QueueOf(second, &queued), 2);
    ASSERT_EQ(queued.size(), 258u);
    EXPECT_EQ(queued[15] | queued[16] << 8, 241);
}

TEST_F(LinkRoutingTest, DroppedPacketsAreNeitherActedOnNorForwarded) {
    struct Case {
        const char* what;
        Bytes packet;
    };
    Bytes longer = Packet('S', "10.2.0.6", 6, 2, 3);
    longer[15] = 9;  // the header promises more than came
    Bytes empty = Packet('S', "10.2.0.1", 1, 2);
    empty.resize(17);
    empty[15] = empty[16] = 0;
    const Case cases[] = {
        {"hop 0 from a third party", Packet('S', "10.2.0.2", 2, 0)},
        {"lower-case kind", Packet('s', "10.2.0.3", 3, 2)},
        {"empty body", empty},
        {"origin never dialled", Packet('S', "224.1.2.3", 4, 2)},
        {"origin in 0/8", Packet('S', "0.1.2.3", 5, 2)},
        {"length other than the header's", longer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes packet = c.packet;
        from->Dispatch(packet.data(), packet.size());
        EXPECT_TRUE(origin.routed.empty());
        EXPECT_EQ(QueueOf(second), -1);
    }
}

TEST_F(LinkRoutingTest, TheFloodCheckRefusesRepeatsAndTooManyOfOneClass) {
    // The same packet on a second link is refused by its origin's history.
    Bytes packet = Packet('S', "10.3.0.1", 900, 2, 6);
    Bytes again = packet;
    from->Dispatch(packet.data(), packet.size());
    second->Dispatch(again.data(), again.size());
    EXPECT_EQ(origin.routed.size(), 1u);
    // Three packets of one class from one origin within a minute, then a refusal.
    origin.routed.clear();
    for (uint32_t id = 1; id <= 4; ++id) {
        Bytes p = Packet('Z', "10.3.0.2", id, 2);
        from->Dispatch(p.data(), p.size());
    }
    EXPECT_EQ(origin.routed.size(), 3u);
    // What got through put its origin first on the recent list with the header's values.
    const Host* host = origin.cache.Find(inet_addr("10.3.0.2"), true);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->OnRecentList());
    EXPECT_EQ(host->udpPort, 10000);
    EXPECT_EQ(host->tcpPort, 6699);
    EXPECT_EQ(host->linkCapacity, 3);
    EXPECT_EQ(host->secondaryCapacity, 4);
}

// Our own packets, sent and gone, come back round a loop of links: each is refused as a repeat
// by the record this primary keeps of itself, whatever the rest of its history holds, so it is
// neither matched here again nor sent on.
TEST_F(LinkRoutingTest, OwnPacketsThatComeBackRoundALoopAreRefused) {
    std::vector<Bytes> sent;
    for (int i = 0; i < 5; ++i) {
        // Five of one class: more than a remote primary takes in a minute, noted all the same.
        Bytes own(20, 0);
        own[17] = 'S';
        own[18] = static_cast<uint8_t>(i < 4 ? 1 : 2);
        ASSERT_NE(links.SendRouted(own.data(), own.size()), 0u);
        sent.push_back(own);
    }
    for (CPrimaryLink* link : {from, second, third})
        for (size_t q = 0; q < CPrimaryLink::kQueueCount; ++q)
            const_cast<std::deque<LinkFrame>&>(link->QueueContents(q)).clear();
    clock.Advance(30000);
    for (const Bytes& own : sent) {
        Bytes back = own;
        back[12] = 3;
        third->Dispatch(back.data(), back.size());
    }
    EXPECT_TRUE(origin.routed.empty());
    for (CPrimaryLink* link : {from, second, third}) EXPECT_EQ(QueueOf(link), -1);
    // The record is of this primary, not on its recent list: nobody is sent to it.
    const Host* self = origin.cache.Find(origin.ownIp, true);
    ASSERT_NE(self, nullptr);
    EXPECT_FALSE(self->OnRecentList());

    // Another origin's packet is taken once, from an origin the cache had not heard of too.
    Bytes other = Packet('S', "10.3.5.1", 77, 2, 4);
    Bytes copy = other;
    from->Dispatch(other.data(), other.size());
    third->Dispatch(copy.data(), copy.size());
    EXPECT_EQ(origin.routed.size(), 1u);
}

TEST_F(LinkRoutingTest, AnEchoRemovesTheQueuedCopyAndIsDropped) {
    Bytes own(18, 0);
    own[17] = 'S';
    links.SendRouted(own.data(), own.size());
    for (CPrimaryLink* link : {from, second, third}) ASSERT_EQ(QueueOf(link), 0);
    // The peer of `second` floods our packet back before we sent it there.
    Bytes echo = own;
    echo[12] = 1;
    second->Dispatch(echo.data(), echo.size());
    EXPECT_EQ(QueueOf(second), -1);
    EXPECT_EQ(QueueOf(from), 0);
    EXPECT_EQ(QueueOf(third), 0);
    EXPECT_TRUE(origin.routed.empty());
}

TEST_F(LinkRoutingTest, QueueingRefusesBadLengthsBadQueuesAndAFullQueue) {
    Bytes p = Packet('S', "10.4.0.1", 1, 1, 4);
    EXPECT_FALSE(from->Queue(p.data(), 32, p.size()));
    EXPECT_FALSE(from->Queue(p.data(), 0, p.size() - 1));  // not the header's length
    Bytes shortPacket(16, 0);
    EXPECT_FALSE(from->Queue(shortPacket.data(), 0, shortPacket.size()));
    for (size_t i = 0; i < CPrimaryLink::kMaxQueuedFrames; ++i)
        ASSERT_TRUE(from->Queue(p.data(), 7, p.size()));
    EXPECT_FALSE(from->Queue(p.data(), 7, p.size()));
    EXPECT_TRUE(from->Queue(p.data(), 8, p.size()));
    // A link not negotiated takes nothing.
    CPrimaryLink fresh(links);
    EXPECT_FALSE(fresh.Queue(p.data(), 0, p.size()));
    links.Remove(&fresh);
}

TEST_F(LinkRoutingTest, QueuedFramesAgeOutByTheirQueueNumber) {
    struct Case {
        size_t queue;
        uint64_t maxAge;
    };
    const Case cases[] = {{0, 16000}, {3, 13000}, {8, 8000}, {20, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        Bytes p = Packet('S', "10.5.0.1", 1, 1);
        ASSERT_TRUE(from->Queue(p.data(), c.queue, p.size()));
        clock.Advance(c.maxAge);
        from->ExpireQueues();
        EXPECT_EQ(from->QueuedFrames(c.queue), 1u);
        clock.Advance(1);
        from->ExpireQueues();
        EXPECT_EQ(from->QueuedFrames(c.queue), 0u);
    }
}

TEST_F(LinkRoutingTest, TheWriterSendsLowQueuesFirstAndSkipsStaleFrames) {
    Bytes stale = Packet('S', "10.6.0.1", 1, 1), late = Packet('S', "10.6.0.1", 2, 1),
          early = Packet('S', "10.6.0.1", 3, 1);
    ASSERT_TRUE(from->Queue(stale.data(), 0, stale.size()));
    clock.Advance(22001);  // past what queue 0 may wait
    ASSERT_TRUE(from->Queue(late.data(), 5, late.size()));
    ASSERT_TRUE(from->Queue(early.data(), 1, early.size()));
    // The socket takes bytes again.
    from->MarkNegotiatedForTest(from->PeerIp(), true);
    from->OnSend();
    EXPECT_EQ(from->WrittenForTest(), (std::vector<Bytes>{early, late}));
    EXPECT_EQ(from->QueuedFrames(), 0u);
}

}  // namespace
