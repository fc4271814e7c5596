#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/IncompleteName.h"
#include "net/SearchResult.h"
#include "peernet/PrimaryLinkManager.h"
#include "peernet/ResultDatagram.h"
#include "platform/Clock.h"
#include "tests/peernet/SecondaryFixture.h"

namespace {

using testsupport::Frame;
using testsupport::Payload;
using Bytes = std::vector<uint8_t>;

class SecondarySearchTest : public testsupport::SecondaryTest {
  protected:
    void Keyword(CSecondaryConnection* c, uint32_t searchId, std::string_view first,
                 std::string_view second = "", uint32_t filter = 0) {
        Dispatch(c, 6001, Payload().U32(searchId).U32(filter).Text(first).Text(second));
    }
    // A result datagram for a routed id: 'N', the id, then anything.
    static Bytes Result(uint32_t routedId, uint8_t tag) {
        return Payload().Raw("N").U32(routedId).Raw("file").U8(tag);
    }
    bool Deliver(const Bytes& datagram, uint32_t ip = 0x0A0B0C0D, uint16_t port = 7940) {
        return registry.DeliverSearchResult({.ip = ip, .port = port, .datagram = datagram});
    }
    static Bytes Body(const Bytes& packet) {
        return Bytes(packet.begin() + kRoutedHeaderSize, packet.end());
    }
};

TEST_F(SecondarySearchTest, TheRoutedPacketCarriesKindFilterBytesAndTheTexts) {
    Attached a = Attach();
    Attached b = Attach();
    Login(a.conn, "alice123", 6699);
    Login(b.conn, "bob456", 0);  // cannot take connections
    struct Case {
        CSecondaryConnection* from;
        uint16_t type;
        Bytes payload;
        Bytes body;
    } cases[] = {
        {a.conn, 6001, Payload().U32(1).U32(0x44332211).Text("love").Text("song"),
         Payload().Raw("S").U8(0x11).U8(0x33).Text("love").Text("song")},
        {b.conn, 6001, Payload().U32(1).U32(0x44332211).Text("love").Text("song"),
         Payload().Raw("T").U8(0x11).U8(0x33).Text("love").Text("song")},
        // Only the texts that are not empty.
        {a.conn, 6001, Payload().U32(2).U32(0x0300FF02).Text("").Text("beatles"),
         Payload().Raw("S").U8(0x02).U8(0x00).Text("beatles")},
        {a.conn, 6002, Payload().U32(3).U32(0x00050001).Raw("0123456789abcdef"),
         Payload().Raw("U").U8(0x01).U8(0x05).Raw("0123456789abcdef")},
        {b.conn, 6002, Payload().U32(3).U32(0x00050001).Raw("0123456789abcdef"),
         Payload().Raw("V").U8(0x01).U8(0x05).Raw("0123456789abcdef")},
    };
    for (const Case& c : cases) {
        host.routed.clear();
        Dispatch(c.from, c.type, c.payload);
        ASSERT_EQ(host.routed.size(), 1u);
        EXPECT_EQ(host.routed[0].size(), kRoutedHeaderSize + c.body.size());
        EXPECT_EQ(Body(host.routed[0]), c.body);
        // The slot keeps the routed id the links gave it.
        EXPECT_EQ(c.from->Search(0).routedId, host.nextRoutedId - 1);
        EXPECT_EQ(c.from->Search(0).searchId, c.payload[0]);
    }
}

TEST_F(SecondarySearchTest, TenSearchesAMinuteAtMostFourOfThemAlike) {
    platform::ManualClock clock;
    Attached a = Attach();
    for (uint32_t i = 0; i < 5; ++i) {
        Keyword(a.conn, i + 1, "love");
        clock.Advance(1000);
    }
    EXPECT_EQ(host.routed.size(), 4u);  // the fifth alike is ignored
    // Another filter word is another search.
    Keyword(a.conn, 6, "love", "", 0x00010000);
    for (uint32_t i = 0; i < 6; ++i) Keyword(a.conn, 10 + i, "word" + std::to_string(i));
    EXPECT_EQ(host.routed.size(), 10u);  // the eleventh is ignored
    // The first slot is 60 s old at 60 s after it: still counted.
    clock.Set(1'000'000 + 60000);
    Keyword(a.conn, 20, "again");
    EXPECT_EQ(host.routed.size(), 10u);
    clock.Advance(1);
    Keyword(a.conn, 20, "again");
    EXPECT_EQ(host.routed.size(), 11u);
    // Four alike are fresh no longer: the same search goes again.
    clock.Advance(4000);
    Keyword(a.conn, 21, "love");
    EXPECT_EQ(host.routed.size(), 12u);
    EXPECT_EQ(a.conn->SearchCount(), CSecondaryConnection::kMaxSearches);
}

TEST_F(SecondarySearchTest, TheNinthSearchDropsTheOldestWithItsResults) {
    platform::ManualClock clock;
    Attached a = Attach();
    HoldWrites(a.conn, true);
    for (uint32_t i = 1; i <= 8; ++i) Keyword(a.conn, i, "term" + std::to_string(i));
    ASSERT_EQ(a.conn->SearchCount(), 8u);
    uint32_t oldestRouted = a.conn->Search(7).routedId;
    EXPECT_EQ(a.conn->Search(7).searchId, 1u);
    // The first result is taken for writing at once; the others wait in the slot.
    for (uint8_t k = 0; k < 3; ++k) EXPECT_TRUE(Deliver(Result(oldestRouted, k)));
    EXPECT_EQ(a.conn->Search(7).results.size(), 2u);
    Keyword(a.conn, 9, "term9");
    ASSERT_EQ(a.conn->SearchCount(), 8u);
    EXPECT_EQ(a.conn->Search(0).searchId, 9u);
    EXPECT_EQ(a.conn->Search(7).searchId, 2u);
    EXPECT_FALSE(Deliver(Result(oldestRouted, 9)));
    // Should it still wait to leave, it never will.
    EXPECT_EQ(host.withdrawn, std::vector<uint32_t>{oldestRouted});
    HoldWrites(a.conn, false);
    ASSERT_TRUE(WaitFrames(*a.end, 1));
    runner.RunFor(30);
    EXPECT_EQ(a.end->frames.size(), 1u);
}

TEST_F(SecondarySearchTest, CancelRemovesItsSlotAndAnUnknownIdChangesNothing) {
    Attached a = Attach();
    HoldWrites(a.conn, true);
    Keyword(a.conn, 1, "one");
    Keyword(a.conn, 2, "two");
    uint32_t routedOne = a.conn->Search(1).routedId;
    for (uint8_t k = 0; k < 3; ++k) Deliver(Result(routedOne, k));
    Dispatch(a.conn, 6005, Payload().U32(77));
    ASSERT_EQ(a.conn->SearchCount(), 2u);
    EXPECT_EQ(a.conn->Search(1).results.size(), 2u);
    Dispatch(a.conn, 6005, Payload().U32(1).U8(0));  // not 4 bytes
    EXPECT_EQ(a.conn->SearchCount(), 2u);
    Dispatch(a.conn, 6005, Payload().U32(1));
    ASSERT_EQ(a.conn->SearchCount(), 1u);
    EXPECT_EQ(a.conn->Search(0).searchId, 2u);
    EXPECT_FALSE(Deliver(Result(routedOne, 5)));
    // Neither a cancelled search nor those of a secondary that left still wait to leave.
    const uint32_t routedTwo = a.conn->Search(0).routedId;
    registry.Reset();
    EXPECT_EQ(host.withdrawn, (std::vector<uint32_t>{routedOne, routedTwo}));
}

// Answers to requests go before results; the searches' results take turns, the one served
// longest ago first.
TEST_F(SecondarySearchTest, RepliesGoFirstAndSearchesTakeTurns) {
    Attached a = Attach();
    Keyword(a.conn, 0xA, "alpha");
    Keyword(a.conn, 0xB, "beta");
    uint32_t routedA = a.conn->Search(1).routedId;
    uint32_t routedB = a.conn->Search(0).routedId;
    HoldWrites(a.conn, true);
    ASSERT_TRUE(Deliver(Result(routedA, 1), 0x0A0B0C0D, 0x1F40));  // taken for writing at once
    ASSERT_TRUE(Deliver(Result(routedA, 2)));
    ASSERT_TRUE(Deliver(Result(routedA, 3)));
    ASSERT_TRUE(Deliver(Result(routedB, 1)));
    ASSERT_TRUE(Deliver(Result(routedB, 2)));
    Login(a.conn, "alice123");
    HoldWrites(a.conn, false);
    ASSERT_TRUE(WaitFrames(*a.end, 6));
    std::vector<std::string> order;
    for (const Frame& f : a.end->frames) {
        if (f.type == 1120) {
            order.push_back("reply");
            continue;
        }
        ASSERT_EQ(f.type, 6010);
        ASSERT_GE(f.payload.size(), 11u);
        std::string name(1, f.payload[0] == 0xA ? 'A' : 'B');
        name += static_cast<char>('0' + f.payload.back());
        order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A1", "reply", "B1", "A2", "B2", "A3"}));
    // The result frame: search id, the answering primary's IP and port, the datagram.
    Bytes first = Payload().U32(0xA).Raw("\x0D\x0C\x0B\x0A").U16(0x1F40);
    Bytes datagram = Result(routedA, 1);
    first.insert(first.end(), datagram.begin(), datagram.end());
    EXPECT_EQ(a.end->frames[0].payload, first);
}

TEST_F(SecondarySearchTest, AResultGoesToTheSecondaryWhoseSearchHasItsRoutedId) {
    Attached a = Attach();
    Attached b = Attach();
    Keyword(a.conn, 1, "alpha");
    Keyword(b.conn, 2, "beta");
    uint32_t routedB = b.conn->Search(0).routedId;
    EXPECT_TRUE(Deliver(Result(routedB, 1)));
    EXPECT_FALSE(Deliver(Result(routedB + 100, 1)));
    EXPECT_FALSE(Deliver(Bytes{'N', 1, 2, 3}));  // too short for a routed id
    ASSERT_TRUE(WaitFrames(*b.end, 1));
    runner.RunFor(20);
    EXPECT_EQ(b.end->frames.size(), 1u);
    EXPECT_TRUE(a.end->frames.empty());
}

// The primary's own index answers one secondary's search with another's files: the result
// datagrams go to the primary's own address and come back to the searching secondary's slot.
TEST_F(SecondarySearchTest, AnotherSecondarysFilesAnswerThroughTheOwnIndex) {
    Attached a = Attach();
    Attached b = Attach();
    Login(a.conn, "alice123", 6699, 6);
    Dispatch(a.conn, 900, Payload().Text("3 of 3 available"));
    Dispatch(a.conn, 4001, Payload().Text("music\\Love Song.mp3").Record(5000, 5000, 1));
    Dispatch(a.conn, 4003,
             Payload().Text("music\\part\\").Text("Love Partial.mp3").Record(6000, 3000, 2));
    Login(b.conn, "bob456", 6699);
    Keyword(b.conn, 0x77, "love");
    host.engine.RunPendingForTest();
    host.engine.FlushResults();
    ASSERT_EQ(host.datagrams.size(), 2u);
    ContentHash partialHash;
    std::memset(partialHash.bytes, 2, sizeof partialHash.bytes);
    std::set<std::string> paths;
    for (const auto& d : host.datagrams) {
        EXPECT_EQ(d.ip, host.ownIp);
        EXPECT_EQ(d.port, host.ownPort);
        std::unique_ptr<SearchResult> r =
            ParseResultDatagram(d.bytes.data(), d.bytes.size(), host.ownIp, host.ownPort);
        ASSERT_NE(r, nullptr);
        paths.insert(r->path);
        EXPECT_EQ(r->user, a.conn->UserIdText());
        EXPECT_EQ(r->availabilityText, "3 of 3 available");
        EXPECT_EQ(r->address, a.conn->PeerIp());
        EXPECT_EQ(r->connectionClass, 6);
        EXPECT_TRUE(registry.DeliverSearchResult(
            {.ip = host.ownIp, .port = host.ownPort, .datagram = d.bytes}));
    }
    EXPECT_EQ(paths, (std::set<std::string>{
                         "music\\Love Song.mp3",
                         MakeIncompleteName("music\\part\\Love Partial.mp3", partialHash, 6000,
                                            3000, 128, 44100, 200)}));
    ASSERT_TRUE(WaitFrames(*b.end, 3));  // 1120 and the two results
    for (size_t i = 1; i < 3; ++i) {
        const Frame& f = b.end->frames[i];
        EXPECT_EQ(f.type, 6010);
        Bytes head = Payload().U32(0x77).U8(10).U8(1).U8(2).U8(3).U16(host.ownPort);
        ASSERT_GT(f.payload.size(), head.size());
        EXPECT_EQ(Bytes(f.payload.begin(), f.payload.begin() + 10), head);
        EXPECT_EQ(Bytes(f.payload.begin() + 10, f.payload.end()), host.datagrams[i - 1].bytes);
    }
    EXPECT_TRUE(a.end->frames.size() == 1);  // its 1120 only: own files do not answer oneself

    // A hash search finds the complete file.
    host.datagrams.clear();
    Dispatch(b.conn, 6002,
             Payload().U32(0x78).U32(0).Raw("\x01\x01\x01\x01\x01\x01\x01\x01"
                                            "\x01\x01\x01\x01\x01\x01\x01\x01"));
    host.engine.RunPendingForTest();
    host.engine.FlushResults();
    ASSERT_EQ(host.datagrams.size(), 1u);
    std::unique_ptr<SearchResult> r = ParseResultDatagram(
        host.datagrams[0].bytes.data(), host.datagrams[0].bytes.size(), host.ownIp, host.ownPort);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->path, "music\\Love Song.mp3");
    EXPECT_EQ(r->size, 5000u);
}

}  // namespace
