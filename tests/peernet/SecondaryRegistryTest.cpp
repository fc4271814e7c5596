/*
 * Exercises a registry of secondaries attached to a primary, with real connections over loopback
 * addresses. The fixture attaches ends and feeds requests straight into their connections; the
 * tests then compare the registry's counts, lookup results and delivered frames with values built
 * by hand. What an end receives or notices arrives only while the event loop runs, so each test
 * waits on a condition before it looks at an end. Tests that depend on elapsed time create a
 * manual clock before they attach, so that times are measured on it.
 */
#include <gtest/gtest.h>

#include <array>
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

// Adds two helpers that yield the same type: Exported gives the records the host cache would hand
// out, and Redirected gives those a refused caller really received. A test can therefore compare
// the two lists directly, order included.
class SecondaryRegistryTest : public testsupport::SecondaryTest {
  protected:
    std::vector<HostRecord> Exported(size_t max) {
        // Room for exactly max records, so the export cannot yield more than max.
        std::vector<uint8_t> bytes(max * kHostRecordSize);
        size_t n = host.cache.ExportRecords(bytes.data(), bytes.size(), 2);
        std::vector<HostRecord> records;
        // The export returns a length in bytes, not a number of records, hence the step of one
        // record size.
        for (size_t at = 0; at < n; at += kHostRecordSize)
            records.push_back(DecodeHostRecord(bytes.data() + at));
        return records;
    }
    // A caller turned away: the records of its redirect answer, once the primary closed.
    std::vector<HostRecord> Redirected(bool& wasRedirect, const char* from = "127.0.0.1") {
        testsupport::TestSecondary end;
        // The bind address is changed only around the connect, so that this one caller comes from
        // the chosen address and connects made later do not inherit it.
        settings.SetString("!BindAddress", from, true);
        end.ConnectToAddress(testsupport::Ip("127.0.0.1"), port);
        settings.SetString("!BindAddress", "", true);
        // The close is what shows that the answer is complete; decoding earlier could see only
        // part of it.
        EXPECT_TRUE(RunUntil([&] { return end.closed; }));
        EXPECT_FALSE(end.accepted);
        // The end keeps what it received in two pieces, the block first and the raw bytes after
        // it. They have to be joined in that order to give back the stream as it was sent.
        Bytes answer = end.block;
        answer.insert(answer.end(), end.raw.begin(), end.raw.end());
        RedirectDecoder decoder;
        std::vector<HostRecord> records;
        wasRedirect = decoder.Feed(answer.data(), answer.size(), records) && !decoder.Failed();
        // The length must come out exactly as a head plus whole records. Stray bytes after the
        // last record would pass the decoder's result unnoticed but fail here.
        EXPECT_EQ(answer.size(), kRedirectHeadSize + records.size() * kHostRecordSize);
        return records;
    }
};

TEST_F(SecondaryRegistryTest, AFullRegistryOrAStoppedEngineRedirectsWithUpToTwentyHosts) {
    // 25 hosts are more than one redirect carries, so the 20 expected below come from the cap and
    // not from the cache running out.
    FillHostCache(25);
    host.limit = 2;
    Attached a = Attach();
    Attached b = Attach();
    bool redirect = false;
    std::vector<HostRecord> records = Redirected(redirect);
    EXPECT_TRUE(redirect);
    EXPECT_EQ(records.size(), 20u);
    EXPECT_EQ(records, Exported(20));
    // The refused caller must not have taken a place, not even for a while after its connection
    // closed.
    EXPECT_EQ(registry.Count(), 2u);
    // A place comes free: the next is taken.
    a.conn->Close();
    // The place is free only once the loop has handled the close. Attaching before that would
    // still find two of two places taken.
    ASSERT_TRUE(RunUntil([&] { return registry.Count() == 1; }));
    Attached c = Attach();
    EXPECT_NE(c.conn, nullptr);
    // Stopped: everyone is turned away, with what the cache has.
    registry.Reset();
    // The registry was emptied just before, so with 0 of 2 places taken a full registry cannot be
    // the cause of this refusal; only the stopped state can.
    host.running = false;
    records = Redirected(redirect);
    EXPECT_TRUE(redirect);
    EXPECT_EQ(records.size(), 20u);
    EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(SecondaryRegistryTest, AnEmptyCacheRedirectsWithNoRecords) {
    // A limit of zero turns away the very first caller, and the cache has not been filled in this
    // test.
    host.limit = 0;
    bool redirect = false;
    // With no records the answer is the head alone, as the length check in Redirected confirms,
    // and it must still decode as a redirect.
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
    // Three hosts are below the cap of 20, so the redirect carries all of them.
    EXPECT_EQ(Redirected(redirect).size(), 3u);
    EXPECT_TRUE(redirect);
    EXPECT_EQ(registry.Count(), 2u);
    // A second loopback address stands for a caller from elsewhere.
    Attached other = Attach("127.0.1.7");
    ASSERT_NE(other.conn, nullptr);
    EXPECT_EQ(other.conn->PeerIp(), testsupport::Ip("127.0.1.7"));
    // Three places are taken by now, but only the two from this address count here.
    EXPECT_EQ(registry.CountFrom(testsupport::Ip("127.0.0.1")), 2u);
    a.conn->Close();
    // Three less the closed one leaves two. Waiting for it matters, since until then the address
    // still holds both of its places.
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
    // The set drops repeats, so its size is six only if no two ids are equal.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_FALSE(ids.count(host.suffix));
    for (uint16_t id : ids) EXPECT_EQ(registry.FindById(id)->Id(), id);
    registry.Reset();
    EXPECT_EQ(registry.Count(), 0u);
    // Reset empties the registry at once, as the count above shows without running the loop,
    // whereas the ends learn of the close only when the loop runs. From here on only the ends are
    // used, not the connection pointers.
    for (Attached& a : all) EXPECT_TRUE(RunUntil([&] { return a.end->closed; }));
}

TEST_F(SecondaryRegistryTest, LookupsAnswerForAttachedSecondariesOnly) {
    platform::ManualClock clock;
    Attached a = Attach();
    Login(a.conn, "alice123", 6699, 8);
    Dispatch(a.conn, 900, Payload().Text("3 of 3 available"));
    Dispatch(a.conn, 4001, Payload().Text("x\\one.mp3").Record(10, 10));
    Dispatch(a.conn, 4001, Payload().Text("x\\two.mp3").Record(20, 20, 2));
    // 75,500 ms is deliberately not a whole number of seconds: the lookup below has to report 75,
    // with the half second cut off.
    clock.Advance(75'500);
    std::string user = a.conn->UserIdText();

    uint8_t info[300];
    size_t n = registry.GetUserInfo(a.conn->Id(), info, sizeof info);
    // The layout is the four address bytes, first octet first, then the user id and the
    // availability text, each with its ending byte.
    Bytes expected = Payload().U8(127).U8(0).U8(0).U8(1).Text(user).Text("3 of 3 available");
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(Bytes(info, info + n), expected);
    // A buffer one byte too small gives 0 and not a shortened record.
    EXPECT_EQ(registry.GetUserInfo(a.conn->Id(), info, n - 1), 0u);
    // Only one secondary is attached, so the next id belongs to nobody.
    EXPECT_EQ(registry.GetUserInfo(static_cast<uint16_t>(a.conn->Id() + 1), info, sizeof info), 0u);

    uint16_t type = 0;
    uint32_t online = 0, files = 0;
    std::string text;
    EXPECT_TRUE(registry.WhoisLookup(user, type, online, files, text));
    EXPECT_EQ(type, 8);
    EXPECT_EQ(online, 75u);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(text, "3 of 3 available");
    // User ids are compared with case: the same name in capitals with the right id is not found.
    // The text parameter then carries the failure message.
    EXPECT_FALSE(registry.WhoisLookup("ALICE123_" + std::to_string(a.conn->Id()), type, online,
                                      files, text));
    EXPECT_EQ(text, "User offline or switched hosts.");

    uint16_t id = 0;
    uint32_t count = 0;
    EXPECT_TRUE(registry.BrowseLookup(user, id, count, text));
    EXPECT_EQ(id, a.conn->Id());
    EXPECT_EQ(count, 2u);
    // The text comes back filled even though the lookup succeeded and counted two files, so a
    // filled text does not mean failure; the return value does.
    EXPECT_EQ(text, "User isn't sharing any files.");
    EXPECT_FALSE(registry.BrowseLookup("nobody_1", id, count, text));
    // A failed lookup overwrites the id and count left by the successful one above with zeros.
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
    // Each login is answered with one frame. Both must have arrived before the lists are cleared,
    // or a late one would be taken for the first delivery.
    ASSERT_TRUE(WaitFrames(*a.end, 1) && WaitFrames(*b.end, 1));
    a.end->frames.clear();
    b.end->frames.clear();
    uint16_t id = a.conn->Id();
    std::string me = a.conn->UserIdText();
    const std::array<uint8_t, 12> messageId = {'M', 'E', 'S', 'S', 'A', 'G',
                                               'E', 'I', 'D', '0', '1', '2'};
    const Bytes entry = Payload().Text("song.mp3").Zeros(16).U32(9).U32(9);
    // Addresses go out lowest byte first, so 0x01020304 becomes 04 03 02 01.
    const char ip[] = "\x04\x03\x02\x01";
    // The delivery is kept as a function so that it runs inside the loop below, one at a time. The
    // functions capture the ids, texts and entry by reference, so those locals must outlive the
    // table.
    struct Case {
        const char* what;
        std::function<void()> deliver;
        uint16_t type;
        Bytes payload;
    } cases[] = {
        {"925",
         [&] {
             registry.Deliver(
                 id, peermsg::PeerRenamed{
                         .oldUser = "old_1", .newUser = "new_1", .ip = 0x01020304, .port = 7940});
         },
         925, Payload().Text("old_1").Text("new_1").Raw(ip).U16(7940)},
        {"5002",
         [&] {
             // The widths differ within this reply: the online seconds take 32 bits, the number of
             // files only 16.
             registry.Deliver(id, peermsg::WhoisReply{.network = "NET",
                                                      .user = "carol_5",
                                                      .connectionType = 4,
                                                      .onlineSeconds = 3600,
                                                      .filesShared = 12,
                                                      .availability = "2 of 2 available"});
         },
         5002,
         Payload().Text("NET").Text("carol_5").U16(4).U32(3600).U16(12).Text("2 of 2 available")},
        {"5003",
         [&] {
             registry.Deliver(id, peermsg::WhoisFailure{.network = "NET",
                                                        .user = "carol_5",
                                                        .reason = "No response from remote host."});
         },
         5003, Payload().Text("NET").Text("carol_5").Text("No response from remote host.")},
        {"5101",
         [&] {
             // Some replies are addressed by user id text and others by numeric id; both forms
             // must reach the same secondary.
             registry.Deliver(me, peermsg::MessageResult{
                                      .network = "NET", .recipient = "carol_5", .result = "SENT"});
         },
         5101, Payload().Text("NET").Text("carol_5").Text("SENT")},
        {"5110",
         [&] {
             registry.Deliver(
                 me,
                 peermsg::IncomingMessage{
                     .messageId = messageId, .network = "NET", .sender = "carol_5", .text = "hi"});
         },
         5110, Payload().Raw("MESSAGEID012").Text("NET").Text("carol_5").Text("hi")},
        {"7100",
         [&] {
             registry.Deliver(id, peermsg::BrowsePage{.network = "NET",
                                                      .user = "carol_5",
                                                      .entry = {entry.data(), entry.size()}});
         },
         7100,
         [&] {
             // The entry is already encoded and follows the two texts unchanged, without a length
             // or an ending byte of its own.
             Bytes p = Payload().Text("NET").Text("carol_5");
             p.insert(p.end(), entry.begin(), entry.end());
             return p;
         }()},
        {"7110",
         [&] { registry.Deliver(id, peermsg::BrowseEnd{.network = "NET", .user = "carol_5"}); },
         7110, Payload().Text("NET").Text("carol_5")},
        {"7120",
         [&] {
             registry.Deliver(id, peermsg::BrowseFailure{.network = "NET",
                                                         .user = "carol_5",
                                                         .reason = "Browse operation timed out."});
         },
         7120, Payload().Text("NET").Text("carol_5").Text("Browse operation timed out.")},
        {"8100",
         [&] {
             registry.Deliver(me, peermsg::DownloadRefused{.network = "NET",
                                                           .uploader = "carol_5",
                                                           .path = "a\\b.mp3",
                                                           .reason = "Busy (3"});
         },
         8100, Payload().Text("NET").Text("carol_5").Text("a\\b.mp3").Text("Busy (3")},
        {"8110",
         [&] {
             registry.Deliver(me,
                              peermsg::UploadCancelled{
                                  .network = "NET", .downloader = "carol_5", .path = "a\\b.mp3"});
         },
         8110, Payload().Text("NET").Text("carol_5").Text("a\\b.mp3")},
        {"8120",
         [&] {
             registry.Deliver(me, peermsg::UploadRequest{.network = "NET",
                                                         .downloader = "carol_5",
                                                         .path = "a\\b.mp3",
                                                         .connectionType = 6,
                                                         .mayQueue = true});
         },
         8120, Payload().Text("NET").Text("carol_5").Text("a\\b.mp3").U16(6).U8(1)},
        {"8130",
         [&] {
             // The payload opens with the addressee's own user id, before the network and the
             // other party; 8150 below does the same for the uploader.
             registry.Deliver(me, peermsg::DownloadAccepted{.downloader = me,
                                                            .network = "NET",
                                                            .uploader = "carol_5",
                                                            .path = "a\\b.mp3",
                                                            .ip = 0x01020304,
                                                            .port = 6699});
         },
         8130, Payload().Text(me).Text("NET").Text("carol_5").Text("a\\b.mp3").Raw(ip).U16(6699)},
        {"8140",
         [&] {
             registry.Deliver(
                 me,
                 peermsg::DownloadQueued{
                     .network = "NET", .uploader = "carol_5", .path = "a\\b.mp3", .position = 17});
         },
         8140, Payload().Text("NET").Text("carol_5").Text("a\\b.mp3").U32(17)},
        {"8150",
         [&] {
             registry.Deliver(me, peermsg::PushToDownloader{.uploader = me,
                                                            .network = "NET",
                                                            .downloader = "carol_5",
                                                            .path = "a\\b.mp3",
                                                            .ip = 0x01020304,
                                                            .port = 6699});
         },
         8150, Payload().Text(me).Text("NET").Text("carol_5").Text("a\\b.mp3").Raw(ip).U16(6699)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.deliver();
        ASSERT_TRUE(WaitFrames(*a.end, 1));
        EXPECT_EQ(a.end->frames[0], (Frame{c.type, c.payload}));
        // Clearing after each case keeps the next delivery at index 0.
        a.end->frames.clear();
    }
    // Nobody of that id or name: nothing anywhere.
    uint16_t other = static_cast<uint16_t>(id == 64999 ? 10000 : id + 1);
    // Steps past the other secondary's id. If the two ids were 20000 and 20001, the candidate
    // 20001 would become 20002, which nobody holds.
    if (other == b.conn->Id()) ++other;
    registry.Deliver(other,
                     peermsg::WhoisFailure{.network = "NET", .user = "carol_5", .reason = "x"});
    registry.Deliver(
        "ALICE123_" + std::to_string(id),
        peermsg::MessageResult{.network = "NET", .recipient = "carol_5", .result = "SENT"});
    // One extra character is enough to miss: the whole user id has to match, not just its
    // beginning.
    registry.Deliver(me + "x", peermsg::UploadRequest{.network = "NET",
                                                      .downloader = "carol_5",
                                                      .path = "p",
                                                      .connectionType = 1,
                                                      .mayQueue = false});
    // That nothing arrives cannot be waited for as a condition, so the loop simply gets some time
    // in which a wrong frame could show up.
    runner.RunFor(30);
    EXPECT_TRUE(a.end->frames.empty());
    // This list was last cleared before the table ran, so it covers all those deliveries as well
    // as the three unmatched ones.
    EXPECT_TRUE(b.end->frames.empty());
}

TEST_F(SecondaryRegistryTest, ChannelEntriesGoToSecondariesThatAskedWithinFiveMinutes) {
    platform::ManualClock clock;
    Attached a = Attach();
    Attached b = Attach();
    // Only the first secondary asks. The second stays attached without asking, to show that
    // entries are not sent to everyone.
    Dispatch(a.conn, 9101, {});
    EXPECT_EQ(host.channelRefreshes, 1);
    const uint32_t ip = testsupport::Ip("127.0.0.1");
    registry.DeliverChannelListEntry({.hostIp = ip,
                                      .hostPort = 0x1F90,
                                      .members = 12,
                                      .limit = 600,
                                      .name = "Lounge",
                                      .topic = "all welcome"});
    ASSERT_TRUE(WaitFrames(*a.end, 1));
    EXPECT_EQ(
        a.end->frames[0],
        (Frame{9102, Payload().U32(12).U32(600).Text("Lounge_0100007F1F90").Text("all welcome")}));
    a.end->frames.clear();
    // Over the limits: nothing.
    registry.DeliverChannelListEntry(
        {.hostIp = ip, .hostPort = 1, .members = 601, .limit = 10, .name = "a", .topic = "t"});
    // Here the limit is one over its maximum of 600; the next two entries have a name of 61
    // characters and a topic of 401, each one too long.
    registry.DeliverChannelListEntry(
        {.hostIp = ip, .hostPort = 1, .members = 10, .limit = 601, .name = "a", .topic = "t"});
    registry.DeliverChannelListEntry({.hostIp = ip,
                                      .hostPort = 1,
                                      .members = 10,
                                      .limit = 10,
                                      .name = std::string(61, 'n'),
                                      .topic = "t"});
    registry.DeliverChannelListEntry({.hostIp = ip,
                                      .hostPort = 1,
                                      .members = 10,
                                      .limit = 10,
                                      .name = "a",
                                      .topic = std::string(401, 't')});
    // At the limits, then no more once five minutes have passed.
    registry.DeliverChannelListEntry({.hostIp = ip,
                                      .hostPort = 1,
                                      .members = 600,
                                      .limit = 600,
                                      .name = std::string(60, 'n'),
                                      .topic = std::string(400, 't')});
    // Exactly 300,000 ms after the request still counts as within the five minutes; the single
    // millisecond added further down ends it.
    clock.Advance(300'000);
    registry.DeliverChannelListEntry(
        {.hostIp = ip, .hostPort = 2, .members = 1, .limit = 1, .name = "b", .topic = ""});
    clock.Advance(1);
    // Its own name and port would tell this entry apart if it were wrongly delivered.
    registry.DeliverChannelListEntry(
        {.hostIp = ip, .hostPort = 3, .members = 1, .limit = 1, .name = "c", .topic = ""});
    ASSERT_TRUE(WaitFrames(*a.end, 2));
    // The wait above ends at two frames, so the loop runs on to let a surplus third one appear
    // before the exact count is checked.
    runner.RunFor(30);
    ASSERT_EQ(a.end->frames.size(), 2u);
    // 8 bytes for the two counts, 74 for the name (60 characters, the underscore, 12 hex digits
    // and the ending byte) and 401 for the topic with its ending byte.
    EXPECT_EQ(a.end->frames[0].payload.size(), 8 + 74 + 401u);
    EXPECT_EQ(a.end->frames[1].payload,
              Bytes(Payload().U32(1).U32(1).Text("b_0100007F0002").Text("")));
    EXPECT_TRUE(b.end->frames.empty());
}

}  // namespace
