// An origin's own routed packets against the flood check every other primary keeps of it: what
// the network would refuse waits at the origin, under the id it was given, until the network
// would take it; what leaves is never refused by a primary that sees it a little later.
#include <deque>
#include <string>
#include <vector>

#include "peernet/LinkFixture.h"

namespace {

using namespace linktest;

// The origin's calls about what it holds back, as lines.
class RecordingOrigin : public FakeOrigin {
  public:
    void OnRoutedHeld(uint32_t id, const RoutedRefusal& why) override {
        const char* rule = why.rule == RoutedRefusal::Rule::SameClass ? "alike" : "rate";
        events.push_back("held " + std::to_string(id) + " " + rule + " " +
                         std::to_string(why.perMinute));
    }
    void OnRoutedReleased(uint32_t id) override {
        events.push_back("released " + std::to_string(id));
    }
    std::vector<std::string> events;
};

// A keyword search's body whose fold is class (the bytes after the kind letter spell it).
Bytes Search(uint32_t classValue) {
    Bytes p(kRoutedHeaderSize + 5, 0);
    p[kRoutedHeaderSize] = 'S';
    for (int i = 0; i < 4; ++i)
        p[kRoutedHeaderSize + 1 + i] = static_cast<uint8_t>(classValue >> (8 * i));
    return p;
}

class LinkHeldTest : public ::testing::Test {
  protected:
    LinkHeldTest() {
        remoteOrigin.ownIp = inet_addr("9.8.7.6");
        sink = links.AddNegotiatedLinkForTest(inet_addr("9.8.7.6"), true);
        remoteFrom = remote.AddNegotiatedLinkForTest(origin.ownIp);
    }
    ~LinkHeldTest() override {
        links.Reset();
        remote.Reset();
    }

    uint32_t Send(uint32_t classValue) {
        Bytes p = Search(classValue);
        return links.SendRouted(p.data(), p.size());
    }
    // The routed ids of the searches that left, in order.
    std::vector<uint32_t> Left() const {
        std::vector<uint32_t> ids;
        for (const Bytes& f : sink->WrittenForTest())
            if (f[kRoutedHeaderSize] == 'S') ids.push_back(routed::U32At(f.data() + routed::kId));
        return ids;
    }

    platform::ManualClock clock;
    testsupport::NetFixture f;
    RecordingOrigin origin;
    CPrimaryLinkManager links{origin};
    CPrimaryLink* sink = nullptr;
    // A primary one link away, with its own record of the origin.
    FakeOrigin remoteOrigin;
    CPrimaryLinkManager remote{remoteOrigin};
    CPrimaryLink* remoteFrom = nullptr;
};

TEST_F(LinkHeldTest, AFourthAlikePacketWaitsAMinuteUnderItsIdAndOthersGoOn) {
    const uint32_t a1 = Send(0xA1), a2 = Send(0xA1), a3 = Send(0xA1);
    const uint32_t a4 = Send(0xA1);
    const uint32_t b = Send(0xB2);
    ASSERT_NE(a4, 0u);
    EXPECT_EQ(Left(), (std::vector<uint32_t>{a1, a2, a3, b}));
    EXPECT_EQ(origin.events, std::vector<std::string>{"held " + std::to_string(a4) + " alike 3"});
    ASSERT_NE(links.HeldReason(a4), nullptr);
    EXPECT_EQ(links.HeldReason(a4)->rule, RoutedRefusal::Rule::SameClass);
    EXPECT_EQ(links.HeldReason(b), nullptr);

    // A minute and the slack for the primaries that saw the first ones later; the next send
    // lets what waited longer go first.
    clock.Advance(60000 + CPrimaryLinkManager::kHeldSlackMs);
    const uint32_t c = Send(0xC3);
    EXPECT_EQ(links.HeldCount(), 1u);
    clock.Advance(1);
    const uint32_t d = Send(0xD4);
    EXPECT_EQ(links.HeldCount(), 0u);
    EXPECT_EQ(Left(), (std::vector<uint32_t>{a1, a2, a3, b, c, a4, d}));
    EXPECT_EQ(origin.events.back(), "released " + std::to_string(a4));
    // It left as the origin stands now, with the id it was given.
    origin.linkSlots = 2;
    const Bytes& last = sink->WrittenForTest()[5];
    EXPECT_EQ(routed::U32At(last.data()), origin.ownIp);
    EXPECT_EQ(last[routed::kHopCount], 0);

    // The tick lets a packet go once its time has come, too.
    const uint32_t a5 = Send(0xA1);
    for (int i = 0; i < 2; ++i) Send(0xA1);
    const uint32_t a8 = Send(0xA1);
    ASSERT_NE(links.HeldReason(a8), nullptr);
    EXPECT_EQ(links.HeldReason(a5), nullptr);
    clock.Advance(60000 + CPrimaryLinkManager::kHeldSlackMs + 1);
    links.Tick();
    EXPECT_EQ(links.HeldCount(), 0u);
    EXPECT_EQ(origin.events.back(), "released " + std::to_string(a8));
}

TEST_F(LinkHeldTest, AWithdrawnPacketNeverLeavesAndTheQueueIsBounded) {
    std::vector<uint32_t> sent;
    for (uint32_t c = 1; c <= 31; ++c) sent.push_back(Send(c));
    EXPECT_EQ(Left(), sent);
    const uint32_t held = Send(100);
    EXPECT_EQ(origin.events, std::vector<std::string>{"held " + std::to_string(held) + " rate 30"});
    EXPECT_TRUE(links.Withdraw(held));
    EXPECT_FALSE(links.Withdraw(held));
    clock.Advance(120000);
    sent.push_back(Send(101));
    EXPECT_EQ(Left(), sent);

    // At most kMaxHeld wait; the next is refused outright.
    clock.Advance(600000);
    for (uint32_t c = 1; c <= 31; ++c) ASSERT_NE(Send(1000 + c), 0u);
    ASSERT_EQ(links.HeldCount(), 0u);
    for (size_t i = 0; i < CPrimaryLinkManager::kMaxHeld; ++i)
        ASSERT_NE(Send(static_cast<uint32_t>(5000 + i)), 0u);
    EXPECT_EQ(Send(99999), 0u);
    links.Reset();
    EXPECT_EQ(links.HeldCount(), 0u);
}

// Far more than the network takes, of many classes, for ten minutes; each packet that leaves
// reaches a primary up to 1.5 s later. That primary refuses none, and the origin uses its share:
// the origin is told each time the window that holds it back changes. (Each send lets what is
// due go first; the link's timers are no part of this.)
TEST_F(LinkHeldTest, WhatLeavesIsNeverRefusedFartherAlong) {
    struct InFlight {
        uint64_t due;
        Bytes frame;
    };
    std::deque<InFlight> flight;
    size_t forwarded = 0;
    uint32_t offered = 0;
    const uint64_t start = platform::NowMs();
    for (uint64_t t = 0; t < 600000; t += 100) {
        if (t % 1500 == 0) {
            ASSERT_NE(Send(1 + offered++ % 50), 0u);
        }
        const auto& written = sink->WrittenForTest();
        for (; forwarded < written.size(); ++forwarded)
            flight.push_back({platform::NowMs() + (forwarded % 3) * 750, written[forwarded]});
        for (auto it = flight.begin(); it != flight.end();) {
            if (it->due > platform::NowMs()) {
                ++it;
                continue;
            }
            remoteFrom->Dispatch(it->frame.data(), it->frame.size());
            it = flight.erase(it);
        }
        clock.Advance(100);
    }
    ASSERT_EQ(platform::NowMs() - start, 600000u);
    EXPECT_EQ(remoteOrigin.routed.size(), forwarded);
    // 180 in ten minutes is the network's share; the slack costs a few.
    EXPECT_GE(forwarded, 170u);
    EXPECT_GT(links.HeldCount(), 0u);
    std::vector<std::string> reasons;
    for (const std::string& e : origin.events)
        if (e.starts_with("held ")) reasons.push_back(e.substr(e.find(' ', 5) + 1));
    for (const char* reason : {"rate 30", "rate 25", "rate 22", "rate 18"}) {
        EXPECT_NE(std::ranges::find(reasons, reason), reasons.end()) << reason;
    }
}

}  // namespace
