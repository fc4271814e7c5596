// The uplink's replies, one table: what each delivers, and that its cut-short and over-limit
// forms deliver nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peernet/PeerMessages.h"
#include "peernet/UplinkFixture.h"

namespace {

using namespace uplinktest;

// Builds texts of an exact length, so a case can sit right on a limit and its broken form just
// past it.
std::string Chars(size_t n, char c = 'a') {
    return std::string(n, c);
}

// An ordinary name of this network, 18 characters long and so well inside the 63 that a network
// text may have.
const std::string kNet = "Tulgo 0100007f1b59";
// The longest network name that still gets through: 6 characters of prefix and 57 of filler make
// 63. The prefix has to stay, because a name that belongs to another network is refused whatever
// its length. With one more 'n' the cases below expect nothing.
const std::string kNet63 = "Tulgo " + Chars(57, 'n');
// The longest user name taken; the cases below append one 'u' or build 62 characters to go past
// it.
const std::string kUser61 = Chars(61, 'u');
// The longest path taken; 901 characters make the whole reply deliver nothing.
const std::string kPath900 = Chars(900, 'p');

// A reply goes straight into Dispatch as a type and a payload, and its effects are read back as
// lines of the fixture's log. Comparing the whole vector checks the number and order of the
// effects as well as their text.
class UplinkReplies : public ::testing::Test, public UplinkFixture {
  protected:
    // The length is passed apart from the payload so that a test can announce fewer bytes than the
    // buffer holds. Clearing the log first keeps lines of an earlier dispatch out of the result.
    std::vector<std::string> Deliver(uint16_t type, const std::string& payload, size_t length) {
        log.clear();
        uplink->Dispatch(type, reinterpret_cast<const uint8_t*>(payload.data()), length);
        return log;
    }
};

// One row of the table. A single payload serves both the delivery check and the cut-short checks,
// so changing its layout may also mean changing shortestDelivering.
struct ReplyCase {
    const char* what;
    uint16_t type;
    std::string payload;  // at every limit
    // Log lines in the order expected: an incoming message first has its id remembered and is then
    // shown. Addresses appear as decimal numbers, so 0x0100007F reads 16777343.
    std::vector<std::string> delivered;
    std::string overLimit;  // one text one character longer: nothing
    // The shortest prefix that still delivers (what follows is handed on unread); 0: only the
    // whole payload.
    size_t shortestDelivering = 0;
};

// The refusal text decides which way a refused download goes: "Busy (3 in queue)" is reported as
// busy with position 3, a bare "Busy" as busy with position 0, and 256 times 'r' as unavailable. A
// browse failure ends the browse with the same line as a normal end, and its reason text is not
// passed on.
TEST_F(UplinkReplies, EachReplyDeliversAndItsBrokenFormsDoNot) {
    // The message id is 12 bytes with no terminator; the network text starts right behind it.
    const std::string id12 = "ABCDEFGHIJKL";
    const std::vector<ReplyCase> cases = {
        {"peer renamed",
         peermsg::kPeerRenamed,
         T(kUser61) + T("new_2") + U32(0x0100007F) + U16(7),
         {"renamed " + kUser61 + " new_2 16777343 7"},
         T(kUser61 + "u") + T("new_2") + U32(0x0100007F) + U16(7)},
        {"whois failure",
         peermsg::kWhoisFailure,
         T(kNet63) + T(kUser61) + T(Chars(256, 'r')),
         {"whois " + kNet63 + " " + kUser61 + " failed Whois query failed.\r\nUser: " + kUser61 +
          "\r\n\r\n" + Chars(256, 'r') + "\r\n"},
         T(kNet63) + T(kUser61) + T(Chars(257, 'r'))},
        {"message result",
         peermsg::kMessageResult,
         T(kNet63) + T(kUser61) + T(Chars(63, 's')),
         {"message result " + kNet63 + " " + kUser61 + " " + Chars(63, 's')},
         T(kNet63) + T(kUser61) + T(Chars(64, 's'))},
        {"incoming message",
         peermsg::kIncomingMessage,
         id12 + T(kNet) + T(kUser61) + T(Chars(900, 'm')),
         {"remember " + id12, "message " + kNet + " " + kUser61 + " " + Chars(900, 'm') + " #1"},
         id12 + T(kNet) + T(kUser61) + T(Chars(901, 'm'))},
        {"search result",
         peermsg::kSearchResult,
         U32(77) + U32(0x0100007F) + U16(6257) + "Nrest",
         {"result 77 16777343 6257 [Nrest]"},
         "",
         14},
        {"browse entry",
         peermsg::kBrowseEntry,
         T(kNet63) + T(kUser61) + "entry",
         {"browse entry " + kNet63 + " " + kUser61 + " [entry]"},
         T(kNet63 + "n") + T(kUser61) + "entry",
         63 + 1 + 61 + 1},
        {"browse end",
         peermsg::kBrowseEnd,
         T(kNet63) + T(kUser61),
         {"browse " + kNet63 + " " + kUser61 + " end"},
         T(kNet63) + T(kUser61 + "u")},
        {"browse failure",
         peermsg::kBrowseFailure,
         T(kNet) + T("bob_1") + T("whatever"),
         {"browse " + kNet + " bob_1 end"},
         T(kNet63 + "n") + T("bob_1") + T("whatever"),
         kNet.size() + 1 + 6},
        {"download refused, not busy",
         peermsg::kDownloadRefused,
         T(kNet63) + T(kUser61) + T(kPath900) + T(Chars(256, 'r')),
         {"unavailable " + kNet63 + " " + kUser61 + " " + kPath900},
         T(kNet63) + T(kUser61) + T(kPath900) + T(Chars(257, 'r'))},
        {"download refused, busy",
         peermsg::kDownloadRefused,
         T(kNet) + T("bob_1") + T("Library\\a.mp3") + T("Busy (3 in queue)"),
         {"busy " + kNet + " bob_1 Library\\a.mp3 queueable 3"},
         T(kNet) + T("bob_1") + T("Library\\a.mp3") + T("Busy (3 in queue)" + Chars(240, ' '))},
        {"download refused, busy without a position",
         peermsg::kDownloadRefused,
         T(kNet) + T("bob_1") + T("Library\\a.mp3") + T("Busy"),
         {"busy " + kNet + " bob_1 Library\\a.mp3 queueable 0"},
         T(kNet) + T("bob_1") + T(Chars(901, 'p')) + T("Busy")},
        {"upload cancelled",
         peermsg::kUploadCancelled,
         T(kNet63) + T(kUser61) + T(kPath900),
         {"cancelled " + kNet63 + " " + kUser61 + " " + kPath900},
         T(kNet63) + T(kUser61) + T(kPath900 + "p")},
        {"upload request",
         peermsg::kUploadRequest,
         T(kNet) + T("bob_1") + T("Library\\a.mp3") + U16(7) + std::string(1, '\1'),
         {"admit " + kNet + " bob_1 7 Library\\a.mp3 queue"},
         T(kNet) + T(Chars(62, 'u')) + T("Library\\a.mp3") + U16(7) + std::string(1, '\1')},
        {"download accepted",
         peermsg::kDownloadAccepted,
         T("me_2") + T(kNet63) + T(kUser61) + T("Library\\a.mp3") + U32(0x0100007F) + U16(6699),
         {"accepted " + kNet63 + " " + kUser61 + " Library\\a.mp3 16777343 6699 me_2"},
         T("me_2") + T(kNet63 + "n") + T(kUser61) + T("Library\\a.mp3") + U32(1) + U16(1)},
        {"download queued",
         peermsg::kDownloadQueued,
         T(kNet) + T("bob_1") + T(kPath900) + U32(12),
         {"queued " + kNet + " bob_1 " + kPath900 + " 12"},
         T(kNet) + T("bob_1") + T(kPath900 + "p") + U32(12)},
        {"push request",
         peermsg::kPushToDownloader,
         T(kUser61) + T(kNet) + T("dl_3") + T("Library\\b.ogg") + U32(0x0100007F) + U16(0),
         {"push " + kNet + " dl_3 Library\\b.ogg 16777343 0 " + kUser61},
         T(kUser61 + "u") + T(kNet) + T("dl_3") + T("Library\\b.ogg") + U32(1) + U16(0)},
        {"channel list entry",
         peermsg::kChannelListEntry,
         U32(600) + U32(600) + T(Chars(61, 'c')) + T(Chars(250, 't')),
         {"channel Tulgo Peer Network " + Chars(61, 'c') + " 600/600 " + Chars(250, 't')},
         U32(600) + U32(600) + T(Chars(61, 'c')) + T(Chars(300, 't'))},
        {"channel list entry, too many members",
         peermsg::kChannelListEntry,
         U32(10) + U32(20) + T("chat_0100007F1B59") + T(""),
         {"channel Tulgo Peer Network chat_0100007F1B59 10/20 "},
         U32(601) + U32(20) + T("chat_0100007F1B59") + T("")},
        {"channel list entry, limit too high",
         peermsg::kChannelListEntry,
         U32(10) + U32(20) + T("chat") + T("topic"),
         {"channel Tulgo Peer Network chat 10/20 topic"},
         U32(10) + U32(601) + T("chat") + T("topic")},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Deliver(c.type, c.payload, c.payload.size()), c.delivered);
        // The search result row has no over-limit form and leaves this empty, which skips the
        // check.
        if (!c.overLimit.empty()) {
            // A reply over a limit is dropped whole, not clipped to fit. For channel entries the
            // two numbers count as well: 600/600 is delivered, but 601 in either place is not.
            EXPECT_EQ(Deliver(c.type, c.overLimit, c.overLimit.size()), std::vector<std::string>{});
        }
        // Every shorter form, read from the same bytes: the byte behind the cut is still
        // there (often a NUL) but lies outside the frame.
        size_t shortest = c.shortestDelivering ? c.shortestDelivering : c.payload.size();
        // Stops one short of the first length that delivers. For the browse failure that is 18 + 1
        // + 6 = 25, the network and user texts with their terminators, so lengths 0 to 24 must
        // give nothing and the reason may be missing altogether.
        for (size_t n = 0; n < shortest; ++n)
            EXPECT_EQ(Deliver(c.type, c.payload, n), std::vector<std::string>{}) << n;
    }
}

// A primary relays answers of this network only: one naming a user of another network (an
// OpenNap server's) would be acknowledged, answered or transferred over that network.
TEST_F(UplinkReplies, AnswersNamingAnotherNetworksUserDeliverNothing) {
    // At 19 characters this is well under the limit of 63, so length cannot be what refuses it.
    // The payloads below keep the layouts of the table above, which leaves the network name as the
    // deciding difference.
    const std::string nap = "[Nap] 10.0.0.5:8888";
    const std::vector<std::pair<uint16_t, std::string>> cases = {
        {peermsg::kIncomingMessage, "ABCDEFGHIJKL" + T(nap) + T("bob") + T("hi")},
        {peermsg::kWhoisFailure, T(nap) + T("bob") + T("gone")},
        {peermsg::kMessageResult, T(nap) + T("bob") + T("SENT")},
        {peermsg::kBrowseEntry, T(nap) + T("bob") + "entry"},
        {peermsg::kBrowseEnd, T(nap) + T("bob")},
        {peermsg::kUploadRequest,
         T(nap) + T("bob") + T("Library\\a.mp3") + U16(7) + std::string(1, '\1')},
        {peermsg::kDownloadQueued, T("") + T("bob") + T("Library\\a.mp3") + U32(12)},
    };
    for (const auto& [type, payload] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Deliver(type, payload, payload.size()), std::vector<std::string>{});
    }
}

// The reply's fields are turned into one finished text, so the test looks for its opening and for
// single lines in it instead of comparing everything.
TEST_F(UplinkReplies, AWhoisAnswerBecomesTheReport) {
    const std::string payload =
        T(kNet63) + T(kUser61) + U16(8) + U32(3725) + U16(7) + T("9003 3 of 3 available");
    std::vector<std::string> got = Deliver(peermsg::kWhoisReply, payload, payload.size());
    ASSERT_EQ(got.size(), 1u);
    const std::string& line = got[0];
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(line.rfind("whois " + kNet63 + " " + kUser61 +
                             " online Reported by Tulgo Peer Network remote host\r\n",
                         0),
              0u)
        << line;
    // Each part begins with a line break, so it matches only at the start of a report line. The 7
    // comes from the second 16-bit field, and the status is shown without the 9003 that leads the
    // text on the wire.
    for (const std::string& part : {"\r\nUser Name: " + kUser61, std::string("\r\nFiles shared: 7"),
                                    std::string("\r\nTransfer Status:  3 of 3 available")})
        EXPECT_NE(line.find(part), std::string::npos) << part;
    // The last length tried lacks just the final terminator, and even that must not produce a
    // partial report.
    for (size_t n = 0; n < payload.size(); ++n)
        EXPECT_EQ(Deliver(peermsg::kWhoisReply, payload, n), std::vector<std::string>{}) << n;
    const std::string longUser = T(kNet63) + T(kUser61 + "u") + U16(8) + U32(1) + U16(7) + T("");
    EXPECT_EQ(Deliver(peermsg::kWhoisReply, longUser, longUser.size()), std::vector<std::string>{});
}

// This reply shows in the host cache and not in the log, so the result of Deliver is ignored and
// the recent list is read instead.
TEST_F(UplinkReplies, HostPushEntersEachWholeRecord) {
    std::string records;
    // Every record gets its own address and port, so one that is lost or replaced shows in the
    // list of ports.
    for (uint8_t i = 1; i <= 3; ++i) {
        uint8_t bytes[kHostRecordSize];
        HostRecord r = LoopbackRecord(static_cast<uint16_t>(6000 + i), 7000,
                                      ("127.0.2." + std::to_string(i)).c_str());
        EncodeHostRecord(r, bytes);
        records += uplinktest::Bytes(bytes, sizeof bytes);
    }
    // A port 0 record never enters; a cut record is not read.
    uint8_t bad[kHostRecordSize];
    // The address is a fresh one, so only the port can keep this record out.
    HostRecord zero = LoopbackRecord(0, 7000, "127.0.2.9");
    EncodeHostRecord(zero, bad);
    records += uplinktest::Bytes(bad, sizeof bad) + "cut";
    Deliver(peermsg::kHostPush, records, records.size());
    std::vector<uint16_t> ports;
    host.cache.ForEachRecent([&](const Host& h) { ports.push_back(h.tcpPort); });
    // Each record entered goes to the front of the recent list, so the last one pushed is read
    // first.
    EXPECT_EQ(ports, (std::vector<uint16_t>{6003, 6002, 6001}));
}

TEST_F(UplinkReplies, KeepalivesAndUnknownTypesDoNothing) {
    for (uint16_t type : {uint16_t{65000}, uint16_t{0}, uint16_t{1001}, uint16_t{4001},
                          uint16_t{9101}, uint16_t{1121}}) {
        // A believable payload with known texts in front, so that it is the type number that makes
        // the uplink ignore the frame.
        std::string payload = T(kNet) + T("bob_1") + U32(5);
        EXPECT_EQ(Deliver(type, payload, payload.size()), std::vector<std::string>{}) << type;
    }
}

TEST_F(UplinkReplies, WithoutMainWindowOrTransfersNothingBreaks) {
    // Both receivers are taken away before the first dispatch, so any handler that used one
    // unchecked would crash the test.
    services().masterDelivery = nullptr;
    services().transferManager = nullptr;
    const std::string payloads[] = {
        T(kNet) + T("bob_1") + T("x") + T("Busy (3 in queue)"),
        T(kNet) + T("bob_1"),
        U32(1) + U32(1) + T("c") + T("t"),
    };
    for (uint16_t type : {peermsg::kDownloadRefused, peermsg::kBrowseEnd,
                          peermsg::kChannelListEntry, peermsg::kWhoisFailure}) {
        // Every type gets every payload, 12 dispatches in all. That covers a layout each type can
        // parse and reach its delivery with, and also layouts meant for another type.
        for (const std::string& p : payloads) Deliver(type, p, p.size());
    }
    EXPECT_TRUE(log.empty());
}

}  // namespace
