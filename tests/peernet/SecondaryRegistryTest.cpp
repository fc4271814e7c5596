#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "peernet/SecondaryRegistry.h"
#include "platform/Clock.h"
#include "tests/peernet/SecondaryFixture.h"

namespace {

using testsupport::Frame;
using testsupport::Payload;
using Bytes = std::vector<uint8_t>;

class SecondaryRegistryTest : public testsupport::SecondaryTest {
  protected:
    std::vector<HostRecord> Exported(size_t max) {
        std::vector<uint8_t> bytes(max * kHostRecordSize);
        size_t n = host.cache.ExportRecords(bytes.data(), bytes.size(), 2);
        std::vector<HostRecord> records;
        for (size_t at = 0; at < n; at += kHostRecordSize)
            records.push_back(DecodeHostRecord(bytes.data() + at));
        return records;
    }
    // A caller turned away: the records of its redirect answer, once the primary closed.
    std::vector<HostRecord> Redirected(bool& wasRedirect, const char* from = "127.0.0.1") {
        testsupport::TestSecondary end;
        settings.SetString("!BindAddress", from, true);
        end.ConnectToAddress(testsupport::Ip("127.0.0.1"), port);
        settings.SetString("!BindAddress", "", true);
        EXPECT_TRUE(RunUntil([&] { return end.closed; }));
        EXPECT_FALSE(end.accepted);
        Bytes answer = end.block;
        answer.insert(answer.end(), end.raw.begin(), end.raw.end());
        RedirectDecoder decoder;
        std::vector<HostRecord> records;
        wasRedirect = decoder.Feed(answer.data(), answer.size(), records) && !decoder.Failed();
        EXPECT_EQ(answer.size(), kRedirectHeadSize + records.size() * kHostRecordSize);
        return records;
    }
};

TEST_F(SecondaryRegistryTest, AFullRegistryOrAStoppedEngineRedirectsWithUpToTwentyHosts) {
    FillHostCache(25);
    host.limit = 2;
    Attached a = Attach();
    Attached b = Attach();
    bool redirect = false;
    std::vector<HostRecord> records = Redirected(redirect);
    EXPECT_TRUE(redirect);
    EXPECT_EQ(records.size(), 20u);
    EXPECT_EQ(records, Exported(20));
    EXPECT_EQ(registry.Count(), 2u);
    // A place comes free: the next is taken.
    a.conn->Close();
    ASSERT_TRUE(RunUntil([&] { return registry.Count() == 1; }));
    Attached c = Attach();
    EXPECT_NE(c.conn, nullptr);
    // Stopped: everyone is turned away, with what the cache has.
    registry.Reset();
    host.running = false;
    records = Redirected(redirect);
    EXPECT_TRUE(redirect);
    EXPECT_EQ(records.size(), 20u);
    EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(SecondaryRegistryTest, AnEmptyCacheRedirectsWithNoRecords) {
    host.limit = 0;
    bool redirect = false;
    EXPECT_TRUE(Redirected(redirect).empty());
    EXPECT_TRUE(redirect);
}

// One address holds two places at most, however many are free: the third caller from it is
// redirected, a caller from elsewhere is taken, and a place its address gives up can be had again.
TEST_F(SecondaryRegistryTest, OneAddressHoldsAtMostTwoPlaces) {
    FillHostCache(3);
    Attached a = Attach();
    Attached b = Attach();
    bool redirect = false;
    EXPECT_EQ(Redirected(redirect).size(), 3u);
    EXPECT_TRUE(redirect);
    EXPECT_EQ(registry.Count(), 2u);
    Attached other = Attach("127.0.1.7");
    ASSERT_NE(other.conn, nullptr);
    EXPECT_EQ(other.conn->PeerIp(), testsupport::Ip("127.0.1.7"));
    EXPECT_EQ(registry.CountFrom(testsupport::Ip("127.0.0.1")), 2u);
    a.conn->Close();
    ASSERT_TRUE(RunUntil([&] { return registry.Count() == 2; }));
    Attached again = Attach();
    EXPECT_NE(again.conn, nullptr);
    EXPECT_EQ(registry.Count(), 3u);
}

TEST_F(SecondaryRegistryTest, IdsAreDistinctAndNotThePrimarysOwn) {
    std::vector<Attached> all;
    std::set<uint16_t> ids;
    for (int i = 0; i < 6; ++i) {
        all.push_back(Attach(("127.0.1." + std::to_string(10 + i)).c_str()));
        ASSERT_NE(all.back().conn, nullptr);
        ids.insert(all.back().conn->Id());
    }
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_FALSE(ids.count(host.suffix));
    for (uint16_t id : ids) EXPECT_EQ(registry.FindById(id)->Id(), id);
    registry.Reset();
    EXPECT_EQ(registry.Count(), 0u);
    for (Attached& a : all) EXPECT_TRUE(RunUntil([&] { return a.end->closed; }));
}

TEST_F(SecondaryRegistryTest, LookupsAnswerForAttachedSecondariesOnly) {
    platform::ManualClock clock;
    Attached a = Attach();
    Login(a.conn, "alice123", 6699, 8);
    Dispatch(a.conn, 900, Payload().Text("3 of 3 available"));
    Dispatch(a.conn, 4001, Payload().Text("x\\one.mp3").Record(10, 10));
    Dispatch(a.conn, 4001, Payload().Text("x\\two.mp3").Record(20, 20, 2));
    clock.Advance(75'500);
    std::string user = a.conn->UserIdText();

    uint8_t info[300];
    size_t n = registry.GetUserInfo(a.conn->Id(), info, sizeof info);
    Bytes expected = Payload().U8(127).U8(0).U8(0).U8(1).Text(user).Text("3 of 3 available");
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(Bytes(info, info + n), expected);
    EXPECT_EQ(registry.GetUserInfo(a.conn->Id(), info, n - 1), 0u);
    EXPECT_EQ(registry.GetUserInfo(static_cast<uint16_t>(a.conn->Id() + 1), info, sizeof info), 0u);

    uint16_t type = 0;
    uint32_t online = 0, files = 0;
    std::string text;
    EXPECT_TRUE(registry.WhoisLookup(user, type, online, files, text));
    EXPECT_EQ(type, 8);
    EXPECT_EQ(online, 75u);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(text, "3 of 3 available");
    EXPECT_FALSE(registry.WhoisLookup("ALICE123_" + std::to_string(a.conn->Id()), type, online,
                                      files, text));
    EXPECT_EQ(text, "User offline or switched hosts.");

    uint16_t id = 0;
    uint32_t count = 0;
    EXPECT_TRUE(registry.BrowseLookup(user, id, count, text));
    EXPECT_EQ(id, a.conn->Id());
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(text, "User isn't sharing any files.");
    EXPECT_FALSE(registry.BrowseLookup("nobody_1", id, count, text));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(text, "User has gone offline or has switched remote hosts.");
}

// Every delivery, byte for byte, to the secondary it addresses and no other.
TEST_F(SecondaryRegistryTest, EachDeliveryBuildsItsReplyForItsAddressee) {
    Attached a = Attach();
    Attached b = Attach();
    Login(a.conn, "alice123");
    Login(b.conn, "bob456");
    ASSERT_TRUE(WaitFrames(*a.end, 1) && WaitFrames(*b.end, 1));
    a.end->frames.clear();
    b.end->frames.clear();
    uint16_t id = a.conn->Id();
    std::string me = a.conn->UserIdText();
    const uint8_t messageId[12] = {'M', 'E', 'S', 'S', 'A', 'G', 'E', 'I', 'D', '0', '1', '2'};
    const Bytes entry = Payload().Text("song.mp3").Zeros(16).U32(9).U32(9);
    const char ip[] = "\x04\x03\x02\x01";
    struct Case {
        const char* what;
        std::function<void()> deliver;
        uint16_t type;
        Bytes payload;
    } cases[] = {
        {"925", [&] { registry.DeliverRenameNotice(id, "old_1", "new_1", 0x01020304, 7940); }, 925,
         Payload().Text("old_1").Text("new_1").Raw(ip).U16(7940)},
        {"5002",
         [&] { registry.DeliverWhoisReply(id, "NET", "carol_5", 4, 3600, 12, "2 of 2 available"); },
         5002,
         Payload().Text("NET").Text("carol_5").U16(4).U32(3600).U16(12).Text("2 of 2 available")},
        {"5003",
         [&] {
             registry.DeliverWhoisFailure(id, "NET", "carol_5", "No response from remote host.");
         },
         5003, Payload().Text("NET").Text("carol_5").Text("No response from remote host.")},
        {"5101", [&] { registry.DeliverMessageResult(me, "NET", "carol_5", "SENT"); }, 5101,
         Payload().Text("NET").Text("carol_5").Text("SENT")},
        {"5110", [&] { registry.DeliverPrivateMessage(me, messageId, "NET", "carol_5", "hi"); },
         5110, Payload().Raw("MESSAGEID012").Text("NET").Text("carol_5").Text("hi")},
        {"7100",
         [&] { registry.DeliverBrowsePage(id, "NET", "carol_5", entry.data(), entry.size()); },
         7100,
         [&] {
             Bytes p = Payload().Text("NET").Text("carol_5");
             p.insert(p.end(), entry.begin(), entry.end());
             return p;
         }()},
        {"7110", [&] { registry.DeliverBrowseEnd(id, "NET", "carol_5"); }, 7110,
         Payload().Text("NET").Text("carol_5")},
        {"7120",
         [&] {
             registry.DeliverBrowseFailure(id, "NET", "carol_5", "Browse operation timed out.");
         },
         7120, Payload().Text("NET").Text("carol_5").Text("Browse operation timed out.")},
        {"8100",
         [&] { registry.DeliverDownloadRefused(me, "NET", "carol_5", "a\\b.mp3", "Busy (3"); },
         8100, Payload().Text("NET").Text("carol_5").Text("a\\b.mp3").Text("Busy (3")},
        {"8110", [&] { registry.DeliverUploadCancelled(me, "NET", "carol_5", "a\\b.mp3"); }, 8110,
         Payload().Text("NET").Text("carol_5").Text("a\\b.mp3")},
        {"8120", [&] { registry.DeliverUploadRequest(me, "NET", "carol_5", "a\\b.mp3", 6, true); },
         8120, Payload().Text("NET").Text("carol_5").Text("a\\b.mp3").U16(6).U8(1)},
        {"8130",
         [&] {
             registry.DeliverDownloadAccepted(me, "NET", "carol_5", "a\\b.mp3", 0x01020304, 6699);
         },
         8130, Payload().Text(me).Text("NET").Text("carol_5").Text("a\\b.mp3").Raw(ip).U16(6699)},
        {"8140", [&] { registry.DeliverDownloadQueued(me, "NET", "carol_5", "a\\b.mp3", 17); },
         8140, Payload().Text("NET").Text("carol_5").Text("a\\b.mp3").U32(17)},
        {"8150",
         [&] { registry.DeliverPushRequest(me, "NET", "carol_5", "a\\b.mp3", 0x01020304, 6699); },
         8150, Payload().Text(me).Text("NET").Text("carol_5").Text("a\\b.mp3").Raw(ip).U16(6699)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.deliver();
        ASSERT_TRUE(WaitFrames(*a.end, 1));
        EXPECT_EQ(a.end->frames[0], (Frame{c.type, c.payload}));
        a.end->frames.clear();
    }
    // Nobody of that id or name: nothing anywhere.
    uint16_t other = static_cast<uint16_t>(id == 64999 ? 10000 : id + 1);
    if (other == b.conn->Id()) ++other;
    registry.DeliverWhoisFailure(other, "NET", "carol_5", "x");
    registry.DeliverMessageResult("ALICE123_" + std::to_string(id), "NET", "carol_5", "SENT");
    registry.DeliverUploadRequest(me + "x", "NET", "carol_5", "p", 1, false);
    runner.RunFor(30);
    EXPECT_TRUE(a.end->frames.empty());
    EXPECT_TRUE(b.end->frames.empty());
}

TEST_F(SecondaryRegistryTest, ChannelEntriesGoToSecondariesThatAskedWithinFiveMinutes) {
    platform::ManualClock clock;
    Attached a = Attach();
    Attached b = Attach();
    Dispatch(a.conn, 9101, {});
    EXPECT_EQ(host.channelRefreshes, 1);
    const uint32_t ip = testsupport::Ip("127.0.0.1");
    registry.DeliverChannelListEntry(ip, 0x1F90, 12, 600, "Lounge", "all welcome");
    ASSERT_TRUE(WaitFrames(*a.end, 1));
    EXPECT_EQ(
        a.end->frames[0],
        (Frame{9102, Payload().U32(12).U32(600).Text("Lounge_0100007F1F90").Text("all welcome")}));
    a.end->frames.clear();
    // Over the limits: nothing.
    registry.DeliverChannelListEntry(ip, 1, 601, 10, "a", "t");
    registry.DeliverChannelListEntry(ip, 1, 10, 601, "a", "t");
    registry.DeliverChannelListEntry(ip, 1, 10, 10, std::string(61, 'n'), "t");
    registry.DeliverChannelListEntry(ip, 1, 10, 10, "a", std::string(401, 't'));
    // At the limits, then no more once five minutes have passed.
    registry.DeliverChannelListEntry(ip, 1, 600, 600, std::string(60, 'n'), std::string(400, 't'));
    clock.Advance(300'000);
    registry.DeliverChannelListEntry(ip, 2, 1, 1, "b", "");
    clock.Advance(1);
    registry.DeliverChannelListEntry(ip, 3, 1, 1, "c", "");
    ASSERT_TRUE(WaitFrames(*a.end, 2));
    runner.RunFor(30);
    ASSERT_EQ(a.end->frames.size(), 2u);
    EXPECT_EQ(a.end->frames[0].payload.size(), 8 + 74 + 401u);
    EXPECT_EQ(a.end->frames[1].payload,
              Bytes(Payload().U32(1).U32(1).Text("b_0100007F0002").Text("")));
    EXPECT_TRUE(b.end->frames.empty());
}

}  // namespace
