// The own user's searches on a primary and a secondary, and the result datagrams that come back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ByteWriter.h"
#include "peernet/EngineFixture.h"
#include "peernet/ResultDatagram.h"

namespace {

using enginetest::EngineTest;
using enginetest::OwnerInfo;
using enginetest::ResultDatagramFor;
using testsupport::Ip;

constexpr uint32_t kFilter = 0x00150007;  // file type 0x15, connection class 7 or better
constexpr uint16_t kOwner = 777;          // a made-up secondary of this primary

class PeerNetEngineSearchTest : public EngineTest {
  protected:
    PeerNetEngineSearchTest() {
        engine.userInfo = [](uint16_t owner, uint8_t* out, size_t max) -> size_t {
            if (owner != kOwner) return 0;
            const std::vector<uint8_t> info =
                OwnerInfo(Ip("10.1.2.3"), "bob_777", "9001 1 of 1 available");
            if (info.size() > max) return 0;
            std::memcpy(out, info.data(), info.size());
            return info.size();
        };
    }

    // A file of the made-up secondary in the primary's index.
    void IndexFile(std::string_view path, const ContentHash& hash) {
        IndexedFile indexed;
        indexed.ownerId = kOwner;
        indexed.connectionType = 8;
        indexed.name = path;
        indexed.hash = hash;
        indexed.size = 5000;
        indexed.available = 5000;
        indexed.bitrate = 128;
        indexed.sampleRate = 44100;
        indexed.duration = 200;
        ASSERT_TRUE(engine.SearchEngine().AddFile(indexed));
    }
    // Lets the search engine match and send, and the posted results reach the engine.
    void RunSearches() {
        engine.SearchEngine().RunPendingForTest();
        engine.SearchEngine().FlushResults();
        RunPosted();
    }
    std::string OwnNetworkText() const {
        return FormatUserAddress(engine.GetOwnIp(), engine.GetOwnPort());
    }
};

ContentHash HashOf(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    ContentHash h{};
    h.SetWord(0, w0);
    h.SetWord(1, w1);
    h.SetWord(2, w2);
    h.SetWord(3, w3);
    return h;
}

TEST_F(PeerNetEngineSearchTest, SecondTextDecidesBetweenHashKeywordAndNothing) {
    StartPrimary();
    const ContentHash hash = HashOf(0x01234567, 0x89abcdef, 0xFEDCBA98, 0x76543210);
    struct Case {
        const char* what;
        std::string text1, text2;
        char kind;  // 0: nothing sent
        std::vector<uint8_t> body;
    };
    const std::vector<uint8_t> hashBody = [&] {
        std::vector<uint8_t> b{'U', 7, 0x15};
        b.insert(b.end(), hash.bytes, hash.bytes + 16);
        return b;
    }();
    const Case cases[] = {
        {"a hash, its second half in capitals", "", "HASH>0123456789abcdefFEDCBA9876543210", 'U',
         hashBody},
        {"a hash beside a first text", "ignored", "HASH>0123456789abcdefFEDCBA9876543210", 'U',
         hashBody},
        {"32 capitals", "", "HASH>0123456789ABCDEFFEDCBA9876543210", 0, {}},
        {"the first half all zero", "", "HASH>0000000000000000FEDCBA9876543210", 0, {}},
        {"not hexadecimal in the second half", "", "HASH>0123456789abcdefFEDCBA987654321g", 0, {}},
        {"one digit short: keywords", "", "HASH>0123456789abcdefFEDCBA987654321", 'S',
         [] {
             std::vector<uint8_t> b{'S', 7, 0x15};
             const std::string t = "HASH>0123456789abcdefFEDCBA987654321";
             b.insert(b.end(), t.begin(), t.end());
             b.push_back(0);
             return b;
         }()},
        {"two texts",
         "love",
         "song",
         'S',
         {'S', 7, 0x15, 'l', 'o', 'v', 'e', 0, 's', 'o', 'n', 'g', 0}},
        {"only the first", "love", "", 'S', {'S', 7, 0x15, 'l', 'o', 'v', 'e', 0}},
        {"only the second", "", "x", 'S', {'S', 7, 0x15, 'x', 0}},
        {"both empty", "", "", 0, {}},
    };
    uint32_t searchId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.routed.clear();
        const size_t before = engine.OwnSearches().Count();
        engine.Search(std::nullopt, ++searchId, kFilter, c.text1, c.text2);
        if (c.kind == 0) {
            EXPECT_TRUE(engine.routed.empty());
            EXPECT_EQ(engine.OwnSearches().Count(), before);
            continue;
        }
        ASSERT_EQ(engine.routed.size(), 1u);
        const std::vector<uint8_t>& packet = engine.routed[0];
        EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 17, packet.end()), c.body);
        EXPECT_EQ(packet.size(), 17 + c.body.size());
        EXPECT_EQ(packet[15] | packet[16] << 8, static_cast<int>(c.body.size()));
        EXPECT_EQ(packet[12], 0);  // hop count
    }
    // Another network's search, or a stopped engine's, goes nowhere.
    engine.routed.clear();
    engine.Search("[opennap]", 1, 0, "love", "");
    engine.Stop();
    engine.Search(std::nullopt, 2, 0, "love", "");
    EXPECT_TRUE(engine.routed.empty());
}

TEST_F(PeerNetEngineSearchTest, OwnIndexAnswersTheOwnUserThroughTheOwnAddress) {
    StartPrimary();
    const ContentHash hash = HashOf(0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210);
    IndexFile("C:\\music\\love song.mp3", hash);
    IndexFile("C:\\music\\other.mp3", HashOf(5, 6, 7, 8));

    engine.Search("Tulgo", 41, 0, "", "HASH>0123456789abcdeffedcba9876543210");
    engine.Search(std::nullopt, 42, 0, "love", "");
    engine.SearchEngine().RunPendingForTest();
    engine.SearchEngine().FlushResults();
    // Not through the socket: posted to the loop, and there back to the engine.
    EXPECT_TRUE(engine.sent.empty());
    EXPECT_TRUE(delivery.results.empty());
    RunPosted();
    ASSERT_EQ(delivery.results.size(), 2u) << ::testing::PrintToString(delivery.lines);
    std::vector<uint32_t> ids;
    for (const auto& [id, result] : delivery.results) {
        ids.push_back(id);
        EXPECT_EQ(result->path, "C:\\music\\love song.mp3");
        EXPECT_EQ(result->user, "bob_777");
        EXPECT_EQ(result->network, OwnNetworkText());
        EXPECT_EQ(result->network.size(), 18u);
        EXPECT_EQ(result->address, Ip("10.1.2.3"));
        EXPECT_EQ(result->size, 5000u);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{41, 42}));
}

TEST_F(PeerNetEngineSearchTest, OwnFilesAreNotOfferedToTheOwnUser) {
    StartPrimary();
    ASSERT_TRUE(enginetest::IndexOwnFile(engine, "C:\\mine\\love.mp3", 5000));
    engine.Search(std::nullopt, 7, 0, "love", "");
    RunSearches();
    EXPECT_TRUE(delivery.results.empty());
    EXPECT_TRUE(engine.sent.empty());
}

TEST_F(PeerNetEngineSearchTest, HistoryKeepsTheLastEightSearches) {
    StartPrimary();
    std::vector<uint32_t> routedIds;
    for (uint32_t searchId = 1; searchId <= 9; ++searchId) {
        engine.Search(std::nullopt, searchId, 0, "word" + std::to_string(searchId), "");
        routedIds.push_back(engine.OwnSearches().RoutedId(0));
    }
    ASSERT_EQ(engine.OwnSearches().Count(), 8u);
    for (size_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ(engine.OwnSearches().RoutedId(slot), routedIds[8 - slot]);

    const uint32_t peer = Ip("198.51.100.20");
    // The first search fell out: its result is the secondaries' affair (none is attached).
    std::vector<uint8_t> first = ResultDatagramFor(routedIds[0], "C:\\a\\first.mp3");
    EXPECT_TRUE(engine.OnDatagram(peer, 6257, first.data(), first.size()));
    EXPECT_TRUE(delivery.results.empty());
    // The second is still there and keeps its search id.
    std::vector<uint8_t> second = ResultDatagramFor(routedIds[1], "C:\\a\\second.mp3");
    EXPECT_TRUE(engine.OnDatagram(peer, 6257, second.data(), second.size()));
    ASSERT_EQ(delivery.results.size(), 1u);
    EXPECT_EQ(delivery.results[0].first, 2u);
    const SearchResult& r = *delivery.results[0].second;
    EXPECT_EQ(r.path, "C:\\a\\second.mp3");
    EXPECT_EQ(r.network, FormatUserAddress(peer, 6257));
    EXPECT_EQ(r.network, "Tulgo 146433c61871");
    EXPECT_EQ(r.user, "bob_777");
    EXPECT_EQ(r.availabilityText, "9001 1 of 1 available");
    EXPECT_EQ(r.connectionClass, 8);

    // The history outlives a restart; a stopped engine drops results.
    engine.Stop();
    EXPECT_FALSE(engine.OnDatagram(peer, 6257, second.data(), second.size()));
    engine.Start();
    EXPECT_EQ(engine.OwnSearches().Count(), 8u);
}

// Different words the network takes for alike ones ("q003 -y3" ... "q009 -y9" fold to one
// value): the fourth within a minute would be refused, so it waits and its window is told why,
// then when it leaves. A cancelled one never leaves; one of other words goes at once.
TEST_F(PeerNetEngineSearchTest, ASearchTheNetworkWouldRefuseWaitsAndItsWindowIsToldWhy) {
    StartPrimary();
    for (uint32_t id = 3; id <= 5; ++id)
        engine.Search(std::nullopt, id, 0, "q00" + std::to_string(id) + " -y" + std::to_string(id),
                      "");
    EXPECT_TRUE(delivery.lines.empty());
    engine.Search(std::nullopt, 6, 0, "q006 -y6", "");
    engine.Search(std::nullopt, 7, 0, "q007 -y7", "");
    engine.Search(std::nullopt, 8, 0, "otter", "");
    EXPECT_EQ(delivery.lines, (enginetest::Lines{"status 6 alike 3", "status 7 alike 3"}));
    EXPECT_EQ(engine.Links().HeldCount(), 2u);
    engine.CancelSearch(std::nullopt, 7);
    EXPECT_EQ(engine.Links().HeldCount(), 1u);

    delivery.lines.clear();
    for (int second = 0; second < 62; ++second) {
        clock.Advance(1000);
        engine.Tick();
    }
    EXPECT_TRUE(delivery.lines.empty());
    clock.Advance(1000);
    engine.Tick();
    EXPECT_EQ(delivery.lines, enginetest::Lines{"status 6 sent 0"});
    EXPECT_EQ(engine.Links().HeldCount(), 0u);

    // More than the network takes a minute from one primary (31, with the one that just left):
    // the search says how many it takes.
    delivery.lines.clear();
    for (uint32_t id = 10; id <= 40; ++id)
        engine.Search(std::nullopt, id, 0, "beaver" + std::to_string(id), "");
    EXPECT_EQ(delivery.lines, (enginetest::Lines{"status 40 rate 30"}));
}

TEST_F(PeerNetEngineSearchTest, ResultsOfOneRoutedIdFromOneHostAreRationed) {
    StartPrimary();
    engine.Search(std::nullopt, 5, 0, "love", "");
    const std::vector<uint8_t> result =
        ResultDatagramFor(engine.OwnSearches().RoutedId(0), "C:\\a.mp3");
    engine.Search(std::nullopt, 6, 0, "hate", "");
    const std::vector<uint8_t> other =
        ResultDatagramFor(engine.OwnSearches().RoutedId(0), "C:\\b.mp3");
    const uint32_t host = Ip("198.51.100.30");
    auto deliverFrom = [&](const std::vector<uint8_t>& datagram, uint16_t port, int times) {
        const size_t before = delivery.results.size();
        for (int i = 0; i < times; ++i)
            engine.OnDatagram(host, port, datagram.data(), datagram.size());
        return delivery.results.size() - before;
    };
    // The host cache refuses a result once more than 100 earlier ones of that routed id came
    // from the host, or more than 50 from the port.
    EXPECT_EQ(deliverFrom(result, 1000, 50), 50u);
    EXPECT_EQ(deliverFrom(result, 1001, 50), 50u);
    EXPECT_EQ(deliverFrom(result, 1002, 1), 1u);  // 100 before it: not more than 100
    EXPECT_EQ(deliverFrom(result, 1003, 1), 0u);
    EXPECT_EQ(deliverFrom(other, 2000, 60), 51u);  // per port, another routed id
    // Another host, or the same one two minutes later, starts afresh.
    engine.OnDatagram(Ip("198.51.100.31"), 1000, result.data(), result.size());
    EXPECT_EQ(delivery.results.size(), 153u);
    clock.Advance(120001);
    EXPECT_EQ(deliverFrom(result, 1003, 1), 1u);
}

TEST_F(PeerNetEngineSearchTest, MalformedResultsAreDropped) {
    StartPrimary();
    engine.Search(std::nullopt, 5, 0, "love", "");
    const std::vector<uint8_t> result =
        ResultDatagramFor(engine.OwnSearches().RoutedId(0), "C:\\a\\b.mp3");
    // Cut anywhere from 36 bytes on, the owner part no longer fits.
    for (size_t n = 36; n < result.size(); ++n)
        engine.OnDatagram(Ip("198.51.100.40"), static_cast<uint16_t>(n), result.data(), n);
    EXPECT_TRUE(delivery.results.empty());
    // Below 36 bytes an 'N' is no result datagram at all.
    EXPECT_FALSE(engine.OnDatagram(Ip("198.51.100.40"), 1, result.data(), 35));
}

TEST_F(PeerNetEngineSearchTest, DatagramsToTheOwnAddressAreHandedBackThroughTheLoop) {
    StartPrimary();
    const uint8_t probe[] = {'Z', 1, 2};
    engine.Context().SendDatagram(0, Ip("198.51.100.50"), engine.GetOwnPort(), probe, sizeof probe);
    engine.Context().SendDatagram(0, engine.GetOwnIp(), engine.GetOwnPort() + 1, probe,
                                  sizeof probe);
    EXPECT_EQ(engine.sent.size(), 2u);  // other addresses: the socket

    engine.Search(std::nullopt, 9, 0, "love", "");
    const std::vector<uint8_t> result =
        ResultDatagramFor(engine.OwnSearches().RoutedId(0), "C:\\x.mp3");
    engine.Context().SendDatagram(5, engine.GetOwnIp(), engine.GetOwnPort(), result.data(),
                                  result.size());
    EXPECT_EQ(engine.sent.size(), 2u);
    EXPECT_TRUE(delivery.results.empty());
    RunPosted();
    ASSERT_EQ(delivery.results.size(), 1u);
    EXPECT_EQ(delivery.results[0].second->network, OwnNetworkText());

    // A job still waiting when its engine goes does nothing.
    {
        enginetest::TestEngine gone;
        gone.LoadSettings();
        gone.Start();
        gone.Context().SendDatagram(5, gone.GetOwnIp(), gone.GetOwnPort(), result.data(),
                                    result.size());
    }
    RunPosted();
    EXPECT_EQ(delivery.results.size(), 1u);
}

}  // namespace
