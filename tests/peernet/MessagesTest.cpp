// The frames between a secondary and its primary as values: each writes the bytes the other side
// reads, reads them back to the same bytes, carries its type number, and a cut frame is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peernet/Messages.h"
#include "support/FrameTable.h"
#include "tests/peernet/SecondaryFixture.h"

namespace messagestest {

using testsupport::Payload;
using Bytes = std::vector<uint8_t>;

using frametable::Case;
using frametable::EncodeOf;
using frametable::Row;

// Message ids are a fixed twelve bytes and go into the frame raw, so the array has no terminating
// zero. The ack row expects the id after network and user, the incoming message row expects it
// first.
const std::array<uint8_t, 12> kId = {'M', 'E', 'S', 'S', 'A', 'G', 'E', 'I', 'D', '0', '1', '2'};
// Must stay equal to the literal in the search result row, which spells the same six bytes with
// hex escapes. There the final x ends the escape before it because x is not a hex digit; a last
// letter from a to f would be taken into the escape and change the bytes.
const uint8_t kDatagram[] = {'N', 1, 2, 3, 4, 'x'};
// Twelve bytes that all differ, so a lost or swapped byte shows. The host push and browse page
// rows use them as opaque data: their expected payload holds these bytes raw, with no count or
// length in front.
const uint8_t kRecords[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// One repeated byte fills the whole hash, which lets a row write its expected bytes briefly:
// Hash(9) in the hash search row is matched by a string of sixteen 0x09 bytes.
ContentHash Hash(uint8_t b) {
    ContentHash h{};
    for (uint8_t& x : h.bytes) x = b;
    return h;
}

// Only size and available vary, since Payload().Record takes just these two. The hash of 7s and
// the values 128, 44100 and 200 therefore have to agree with what that helper writes on the
// expected side; change both together.
peermsg::FileRecord Record(uint32_t size, uint32_t available) {
    return {.hash = Hash(7),
            .size = size,
            .available = available,
            .bitrate = 128,
            .sampleRate = 44100,
            .duration = 200};
}

// Each row gives a name, the type number, a message with its fields set by name, and the payload
// spelled out by hand in wire order. The hand-written side pins the layout: a field moved or
// widened in the message's own code no longer matches it, even if writing and reading still agree
// with each other. The calls after the table check the length limits, which are enforced at
// different ends for requests and replies.
TEST(PeerMessages, EachFrameWritesAndReadsItsBytes) {
    using namespace peermsg;
    // Payload().Raw is given a string here, and the iterator pair copies exactly twelve bytes.
    // Building it from a bare pointer would look for a terminating zero that kId does not have.
    const std::string id(kId.begin(), kId.end());
    // Wire order differs between frames and has to be read off each row: download accepted and
    // push to downloader start with a user name, me_2, whereas the whois rows start with the
    // network. Widths differ too: ports and connection types take 16 bits, a queue position 32,
    // and mayQueue one byte, so true is U8(1). Empty values still take part: text2 of the keyword
    // search is written as an empty text, and the channel list request, which sets no field,
    // carries a 32-bit zero.
    const Row rows[] = {
        // Requests.
        Case("availability", 900, Availability{.text = "3 of 3 available"},
             Payload().Text("3 of 3 available")),
        Case("previous user id", 909, PreviousUserId{.userId = "ann_12345"},
             Payload().Text("ann_12345")),
        Case("rename notice", 910, RenameNotice{.user = "bob_1", .ip = 0x0100007F, .port = 6257},
             Payload().Text("bob_1").U32(0x0100007F).U16(6257)),
        Case("login", 1001, Login{.screenName = "ann123", .connectionType = 8, .tcpPort = 6699},
             Payload().Text("ann123").U16(8).U16(6699)),
        Case("share file", 4001, ShareFile{.path = "C:\\a.mp3", .record = Record(9000, 9000)},
             Payload().Text("C:\\a.mp3").Record(9000, 9000)),
        Case("unshare file", 4002, UnshareFile{.path = "C:\\a.mp3"}, Payload().Text("C:\\a.mp3")),
        Case("share folder", 4003, ShareFolderFiles{.folder = "C:\\music\\"},
             Payload().Text("C:\\music\\")),
        Case("unshare folder", 4004, UnshareFolder{.path = "C:\\music\\"},
             Payload().Text("C:\\music\\")),
        Case("whois", 5001, Whois{.network = "Tulgo", .user = "bob_1"},
             Payload().Text("Tulgo").Text("bob_1")),
        Case("private message", 5100,
             PrivateMessage{.network = "Tulgo", .user = "bob_1", .text = "hello"},
             Payload().Text("Tulgo").Text("bob_1").Text("hello")),
        Case("message ack", 5199,
             MessageAck{.network = "Tulgo", .user = "bob_1", .messageId = kId, .status = "SENT"},
             Payload().Text("Tulgo").Text("bob_1").Raw(id).Text("SENT")),
        Case("keyword search", 6001,
             KeywordSearch{.searchId = 61, .filter = 0x00030002, .text1 = "love", .text2 = ""},
             Payload().U32(61).U32(0x00030002).Text("love").Text("")),
        Case("hash search", 6002, HashSearch{.searchId = 62, .filter = 1, .hash = Hash(9)},
             Payload().U32(62).U32(1).Raw(std::string(16, '\x09'))),
        Case("cancel search", 6005, CancelSearch{.searchId = 61}, Payload().U32(61)),
        Case("browse", 7001, Browse{.network = "Tulgo", .user = "bob_1"},
             Payload().Text("Tulgo").Text("bob_1")),
        Case("cancel browse", 7002, CancelBrowse{.network = "Tulgo", .user = "bob_1"},
             Payload().Text("Tulgo").Text("bob_1")),
        Case(
            "download request", 8001,
            DownloadRequest{.network = "Tulgo", .user = "bob_1", .path = "a.mp3", .mayQueue = true},
            Payload().Text("Tulgo").Text("bob_1").Text("a.mp3").U8(1)),
        Case("push request", 8010,
             PushRequest{.network = "Tulgo", .user = "bob_1", .path = "a.mp3"},
             Payload().Text("Tulgo").Text("bob_1").Text("a.mp3")),
        Case("upload refusal", 8020,
             UploadRefusal{.network = "Tulgo", .user = "bob_1", .path = "a.mp3", .code = 0x20004},
             Payload().Text("Tulgo").Text("bob_1").Text("a.mp3").U32(0x20004)),
        Case("upload queued", 8030,
             UploadQueued{.network = "Tulgo", .user = "bob_1", .path = "a.mp3", .position = 3},
             Payload().Text("Tulgo").Text("bob_1").Text("a.mp3").U32(3)),
        Case("upload accepted", 8040,
             UploadAccepted{.network = "Tulgo", .user = "bob_1", .path = "a.mp3"},
             Payload().Text("Tulgo").Text("bob_1").Text("a.mp3")),
        Case("channel list request", 9101, ChannelListRequest{}, Payload().U32(0), false),
        // Replies.
        Case("peer renamed", 925,
             PeerRenamed{.oldUser = "bob_1", .newUser = "bobby_1", .ip = 0x0100007F, .port = 7},
             Payload().Text("bob_1").Text("bobby_1").U32(0x0100007F).U16(7)),
        Case("host push", 929, HostPush{.records = kRecords},
             Payload().Raw(std::string(std::begin(kRecords), std::end(kRecords))), false),
        Case("login answer", 1120, LoginAnswer{.id = 12345}, Payload().U16(12345)),
        Case("whois reply", 5002,
             WhoisReply{.network = "NET",
                        .user = "carol_5",
                        .connectionType = 4,
                        .onlineSeconds = 3600,
                        .filesShared = 12,
                        .availability = "2 of 2 available"},
             Payload().Text("NET").Text("carol_5").U16(4).U32(3600).U16(12).Text(
                 "2 of 2 available")),
        Case("whois failure", 5003,
             WhoisFailure{.network = "NET", .user = "carol_5", .reason = "gone"},
             Payload().Text("NET").Text("carol_5").Text("gone")),
        Case("message result", 5101,
             MessageResult{.network = "NET", .recipient = "carol_5", .result = "SENT"},
             Payload().Text("NET").Text("carol_5").Text("SENT")),
        Case("incoming message", 5110,
             IncomingMessage{.messageId = kId, .network = "NET", .sender = "carol_5", .text = "hi"},
             Payload().Raw(id).Text("NET").Text("carol_5").Text("hi")),
        Case("search result", 6010,
             SearchResultReply{
                 .searchId = 77, .ip = 0x0100007F, .port = 6257, .datagram = kDatagram},
             Payload().U32(77).U32(0x0100007F).U16(6257).Raw("N\x01\x02\x03\x04x"), false),
        Case("browse page", 7100,
             BrowsePage{.network = "NET", .user = "carol_5", .entry = kRecords},
             Payload().Text("NET").Text("carol_5").Raw(
                 std::string(std::begin(kRecords), std::end(kRecords))),
             false),
        Case("browse end", 7110, BrowseEnd{.network = "NET", .user = "carol_5"},
             Payload().Text("NET").Text("carol_5")),
        Case("browse failure", 7120,
             BrowseFailure{.network = "NET", .user = "carol_5", .reason = "timed out"},
             Payload().Text("NET").Text("carol_5").Text("timed out"), false),
        Case("download refused", 8100,
             DownloadRefused{
                 .network = "NET", .uploader = "carol_5", .path = "a.mp3", .reason = "Busy (3"},
             Payload().Text("NET").Text("carol_5").Text("a.mp3").Text("Busy (3")),
        Case("upload cancelled", 8110,
             UploadCancelled{.network = "NET", .downloader = "carol_5", .path = "a.mp3"},
             Payload().Text("NET").Text("carol_5").Text("a.mp3")),
        Case("upload request", 8120,
             UploadRequest{.network = "NET",
                           .downloader = "carol_5",
                           .path = "a.mp3",
                           .connectionType = 6,
                           .mayQueue = true},
             Payload().Text("NET").Text("carol_5").Text("a.mp3").U16(6).U8(1)),
        Case("download accepted", 8130,
             DownloadAccepted{.downloader = "me_2",
                              .network = "NET",
                              .uploader = "carol_5",
                              .path = "a.mp3",
                              .ip = 0x01020304,
                              .port = 6699},
             Payload()
                 .Text("me_2")
                 .Text("NET")
                 .Text("carol_5")
                 .Text("a.mp3")
                 .U32(0x01020304)
                 .U16(6699)),
        Case("download queued", 8140,
             DownloadQueued{
                 .network = "NET", .uploader = "carol_5", .path = "a.mp3", .position = 17},
             Payload().Text("NET").Text("carol_5").Text("a.mp3").U32(17)),
        Case("push to downloader", 8150,
             PushToDownloader{.uploader = "me_2",
                              .network = "NET",
                              .downloader = "carol_5",
                              .path = "a.mp3",
                              .ip = 0x01020304,
                              .port = 0},
             Payload()
                 .Text("me_2")
                 .Text("NET")
                 .Text("carol_5")
                 .Text("a.mp3")
                 .U32(0x01020304)
                 .U16(0)),
        Case("channel list entry", 9102,
             ChannelListEntry{
                 .members = 12, .limit = 600, .channel = "Lounge_0100007F1F90", .topic = "all"},
             Payload().U32(12).U32(600).Text("Lounge_0100007F1F90").Text("all")),
    };
    // One shared check takes the whole table, so a new frame needs a row above and no code of its
    // own here.
    frametable::ExpectRows(rows);

    // A request over the primary's limit is not written to be sent; a reply over the
    // secondary's limit is written (the secondary refuses it).
    const std::string user62(62, 'u');
    const std::string network65(65, 'n');
    const std::string name62(62, 'c');
    Bytes out;
    // Each of these three calls has one value over its limit and short ones beside it, so the
    // refusal comes from that value: a 65-character network, a 62-character screen name, a
    // 62-character user.
    EXPECT_FALSE(EncodeOf(Whois{.network = network65, .user = "bob_1"}, out));
    EXPECT_FALSE(EncodeOf(Login{.screenName = user62}, out));
    EXPECT_FALSE(EncodeOf(DownloadRequest{.network = "Tulgo", .user = user62, .path = "a"}, out));
    // Dropping one character from each gives 64 and 61, both accepted in the same frame. The
    // limits are thus inclusive: 64 passes and 65 fails for a network, 61 passes and 62 fails for
    // a user.
    EXPECT_TRUE(EncodeOf(Whois{.network = network65.substr(1), .user = user62.substr(1)}, out));
    // The whois call above succeeded and wrote into out. Emptying it leaves the channel entry
    // alone for the reader below, whether EncodeOf appends or overwrites.
    out.clear();
    const ChannelListEntry longName{.members = 1, .limit = 1, .channel = name62, .topic = ""};
    EXPECT_TRUE(EncodeOf(longName, out));
    // The reader is given a pointer into out, so out must not change until Decode has run.
    ByteReader r(out.data(), out.size());
    ChannelListEntry read;
    // The refusal comes on reading: the 19-character channel name in the table reads back, while
    // this one of 62 characters does not.
    EXPECT_FALSE(read.Decode(r));
}

}  // namespace messagestest
