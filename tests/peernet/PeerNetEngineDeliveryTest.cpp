// Answers for users of this primary: the own user's windows and transfers, or a secondary; the
// requests of the own user that become datagram exchanges; renames; the channel listing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "peernet/EngineFixture.h"
#include "peernet/ResultDatagram.h"
#include "peernet/SecondaryFixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::Lines;
using testsupport::Ip;

// Runs the engine as a primary and checks its traffic for the own user in both directions. Answers
// handed to Deliver must surface in the window recorder or the transfer recorder when the own user
// is the addressee, and leave no trace there when someone else is; requests of the own user must
// come out as calls on the recording datagram service. Lookups about the own user, rename notices
// and the spacing of channel list queries are checked on the same kind of engine. It has to be
// started first: a stopped one sends no requests and records no name.
constexpr std::string_view kPeerNet = "Tulgo 0403020104d2";

class PeerNetEngineDeliveryTest : public EngineTest {
  protected:
    // The own user's requests leave through this service, so it is attached before a test starts
    // the engine. The destructor body detaches it while the member still exists.
    PeerNetEngineDeliveryTest() { engine.SetUdpRequests(&udp); }
    ~PeerNetEngineDeliveryTest() override { engine.SetUdpRequests(nullptr); }

    testsupport::RecordingUdpService udp;
};

TEST_F(PeerNetEngineDeliveryTest, EachAnswerReachesTheOwnUserOrNobodyElse) {
    StartPrimary();
    const uint16_t own = engine.UserIdSuffix();
    const std::string me = engine.FormatUserId();
    // The own suffix is not fixed here, so 20001 steps in when it happens to be 20000 and the
    // other addressee is never the own user.
    const uint16_t otherId = own == 20000 ? 20001 : 20000;
    const std::string other = "someone_" + std::to_string(otherId);
    // Twelve different bytes, so an id that is cut, shifted or reordered shows in the
    // acknowledgement at the end.
    const std::array<uint8_t, 12> messageId = {42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

    ResultFile file;
    file.name = "C:\\share\\tune.mp3";
    file.size = file.available = 4000;
    file.hash.SetWord(0, 3);
    std::vector<uint8_t> page;
    // The entry is cut out of a page built by WriteBrowsePage, so the browse row carries the
    // page's own format and its path can be read back from it.
    WriteBrowsePage(page, nullptr, 0, 0, file);
    // The entry is what follows the page's file number.
    const std::vector<uint8_t> entry(page.begin() + 2, page.end());

    // Some answers are addressed by the numeric id and others by the user id text. A row gets both
    // and uses the one that its type of answer takes.
    struct Row {
        const char* what;
        // Called with the addressee: the own id and user id text, or another's.
        std::function<void(uint16_t id, const std::string& user)> deliver;
        std::string line;  // what the own user's side records
    };
    const std::string net(kPeerNet);
    const Row rows[] = {
        {"whois reply",
         [&](uint16_t id, const std::string&) {
             // These values come back in the report after the loop: type 8 as DSL and 65 seconds
             // as 1:05, while the 9002 in front of the availability is left out.
             engine.Answers().Deliver(id,
                                      peermsg::WhoisReply{.network = kPeerNet,
                                                          .user = "bob_1",
                                                          .connectionType = 8,
                                                          .onlineSeconds = 65,
                                                          .filesShared = 3,
                                                          .availability = "9002 2 of 3 available"});
         },
         "whois " + net + " bob_1 online"},
        {"whois failure",
         [&](uint16_t id, const std::string&) {
             // A failed whois writes a report too, with the reason as its last line.
             engine.Answers().Deliver(
                 id, peermsg::WhoisFailure{
                         .network = kPeerNet, .user = "bob_1", .reason = "User is offline"});
         },
         "whois " + net + " bob_1 failed"},
        {"browse page",
         [&](uint16_t id, const std::string&) {
             engine.Answers().Deliver(
                 id,
                 peermsg::BrowsePage{
                     .network = kPeerNet, .user = "bob_1", .entry = {entry.data(), entry.size()}});
         },
         "browse " + net + " bob_1 C:\\share\\tune.mp3"},
        {"browse end",
         [&](uint16_t id, const std::string&) {
             engine.Answers().Deliver(id, peermsg::BrowseEnd{.network = kPeerNet, .user = "bob_1"});
         },
         "browse " + net + " bob_1 end"},
        {"browse failure",
         [&](uint16_t id, const std::string&) {
             // A failure closes the listing as a regular end does: the recorded line is the same
             // and does not carry the reason.
             engine.Answers().Deliver(
                 id, peermsg::BrowseFailure{.network = kPeerNet, .user = "bob_1", .reason = "no"});
         },
         "browse " + net + " bob_1 end"},
        {"message result",
         [&](uint16_t, const std::string& user) {
             engine.Answers().Deliver(user, peermsg::MessageResult{.network = kPeerNet,
                                                                   .recipient = "bob_1",
                                                                   .result = "Message delivered"});
         },
         "message-result " + net + " bob_1 Message delivered"},
        {"private message",
         [&](uint16_t, const std::string& user) {
             engine.Answers().Deliver(user, peermsg::IncomingMessage{.messageId = messageId,
                                                                     .network = kPeerNet,
                                                                     .sender = "bob_1",
                                                                     .text = "hello"});
         },
         "message " + net + " bob_1 hello"},
        {"download refused, busy with a position",
         [&](uint16_t, const std::string& user) {
             // The reason text decides what the transfers are told. "Busy (4 in queue)" gives a
             // queueable refusal with position 4, "Busy" alone gives position 0, and "File not
             // shared" makes the file unavailable.
             engine.Answers().Deliver(user,
                                      peermsg::DownloadRefused{.network = kPeerNet,
                                                               .uploader = "bob_1",
                                                               .path = "a.mp3",
                                                               .reason = "Busy (4 in queue)"});
         },
         "busy " + net + " bob_1 a.mp3 queueable 4"},
        {"download refused, busy",
         [&](uint16_t, const std::string& user) {
             engine.Answers().Deliver(
                 user,
                 peermsg::DownloadRefused{
                     .network = kPeerNet, .uploader = "bob_1", .path = "a.mp3", .reason = "Busy"});
         },
         "busy " + net + " bob_1 a.mp3 queueable 0"},
        {"download refused, gone",
         [&](uint16_t, const std::string& user) {
             engine.Answers().Deliver(user, peermsg::DownloadRefused{.network = kPeerNet,
                                                                     .uploader = "bob_1",
                                                                     .path = "a.mp3",
                                                                     .reason = "File not shared"});
         },
         "unavailable " + net + " bob_1 a.mp3"},
        {"upload cancelled",
         [&](uint16_t, const std::string& user) {
             engine.Answers().Deliver(
                 user, peermsg::UploadCancelled{
                           .network = kPeerNet, .downloader = "bob_1", .path = "a.mp3"});
         },
         "cancelled " + net + " bob_1 a.mp3"},
        {"upload request",
         [&](uint16_t, const std::string& user) {
             // mayQueue comes out as the word "queue" at the end of the recorded line.
             engine.Answers().Deliver(user, peermsg::UploadRequest{.network = kPeerNet,
                                                                   .downloader = "bob_1",
                                                                   .path = "a.mp3",
                                                                   .connectionType = 7,
                                                                   .mayQueue = true});
         },
         "admit " + net + " bob_1 7 a.mp3 queue"},
        {"download accepted",
         [&](uint16_t, const std::string& user) {
             // The addressee travels inside this message as its downloader, so Deliver takes no
             // separate one. The push request below does the same with its uploader.
             engine.Answers().Deliver(peermsg::DownloadAccepted{.downloader = user,
                                                                .network = kPeerNet,
                                                                .uploader = "bob_1",
                                                                .path = "a.mp3",
                                                                .ip = 99,
                                                                .port = 6699});
         },
         "accepted " + net + " bob_1 a.mp3 99 6699 " + me},
        {"download queued",
         [&](uint16_t, const std::string& user) {
             engine.Answers().Deliver(
                 user,
                 peermsg::DownloadQueued{
                     .network = kPeerNet, .uploader = "bob_1", .path = "a.mp3", .position = 12});
         },
         "queued " + net + " bob_1 a.mp3 12"},
        {"push request",
         [&](uint16_t, const std::string& user) {
             engine.Answers().Deliver(peermsg::PushToDownloader{.uploader = user,
                                                                .network = kPeerNet,
                                                                .downloader = "bob_1",
                                                                .path = "a.mp3",
                                                                .ip = 99,
                                                                .port = 6699});
         },
         "push " + net + " bob_1 a.mp3 99 6699 " + me},
        {"rename notice",
         [&](uint16_t id, const std::string&) {
             engine.Answers().Deliver(
                 id, peermsg::PeerRenamed{
                         .oldUser = "bob_1", .newUser = "bobby_1", .ip = 99, .port = 6257});
         },
         "renamed bob_1 bobby_1 99 6257"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Only the lines are cleared between rows. The reports and message ids add up over the
        // table and are checked after the loop.
        delivery.lines.clear();
        transfers.lines.clear();
        // Someone else's answer goes to the registry of secondaries (none attached here).
        row.deliver(otherId, other);
        // What follows << is evaluated only when the check fails, so lines[0] is not read from an
        // empty list.
        EXPECT_TRUE(delivery.lines.empty()) << delivery.lines[0];
        EXPECT_TRUE(transfers.lines.empty()) << transfers.lines[0];
        row.deliver(own, me);
        // Both recorders are joined before the comparison, so an answer that arrives twice, or at
        // the windows and the transfers together, fails its row.
        Lines all = delivery.lines;
        all.insert(all.end(), transfers.lines.begin(), transfers.lines.end());
        EXPECT_EQ(all, Lines{row.line});
    }
    // One report from the whois reply and one from the failure: the copies addressed to the other
    // user wrote none.
    ASSERT_EQ(delivery.reports.size(), 2u);
    EXPECT_NE(delivery.reports[0].find("\r\nUser Name: bob_1\r\nConnection Type: DSL\r\nFiles "
                                       "shared: 3\r\nElapsed time online: 1:05\r\nTransfer "
                                       "Status:  2 of 3 available"),
              std::string::npos)
        << delivery.reports[0];
    EXPECT_EQ(delivery.reports[1], "Whois query failed.\r\nUser: bob_1\r\n\r\nUser is offline\r\n");

    // The acknowledgement of the own user's message carries its 12 bytes back.
    ASSERT_EQ(delivery.messageIds.size(), 1u);
    EXPECT_EQ(engine.AcknowledgeMessage(kPeerNet, "bob_1", delivery.messageIds[0], "Read"), 1);
    // An id that was never handed out gives 0 and sends nothing, so a single acknowledgement is
    // expected below.
    EXPECT_EQ(engine.AcknowledgeMessage(kPeerNet, "bob_1", delivery.messageIds[0] + 1, "Read"), 0);
    // Built with an explicit length because the bytes carry no terminator.
    const std::string id(reinterpret_cast<const char*>(messageId.data()), 12);
    EXPECT_EQ(udp.calls, Lines{"ack|" + net + "|bob_1|" + id + "|Read"});
}

// The engine answers these lookups from its own state: nothing shared, three of three transfer
// slots free, and the online time taken from the clock.
TEST_F(PeerNetEngineDeliveryTest, LookupsAnswerForTheOwnUser) {
    StartPrimary();
    const uint16_t own = engine.UserIdSuffix();
    const std::string me = engine.FormatUserId();
    // The online time runs from the start, so 125000 ms become the 125 seconds expected below.
    clock.Advance(125000);

    uint8_t info[256];
    const size_t n = engine.GetUserInfo(own, info, sizeof info);
    // The record is the 4 address bytes as they lie in memory, then the user id and the
    // availability text, each closed by a zero byte. The returned size is the length of the whole
    // record.
    std::vector<uint8_t> expected(4);
    const uint32_t ip = engine.GetOwnIp();
    std::memcpy(expected.data(), &ip, 4);
    for (char c : me) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    for (char c : std::string_view("9003 3 of 3 available")) expected.push_back(uint8_t(c));
    expected.push_back(0);
    EXPECT_EQ(std::vector<uint8_t>(info, info + n), expected);
    // A buffer one byte short gives 0, not a cut record.
    EXPECT_EQ(engine.GetUserInfo(own, info, expected.size() - 1), 0u);  // does not fit
    EXPECT_EQ(engine.GetUserInfo(own + 1, info, sizeof info), 0u);

    uint16_t connectionType = 0, id = 0;
    // files and count start at 9, so the zeros expected below can only come from the lookups.
    uint32_t seconds = 0, files = 9, count = 9;
    std::string text;
    ASSERT_TRUE(engine.Answers().WhoisLookup(me, connectionType, seconds, files, text));
    EXPECT_EQ(connectionType, 8);
    EXPECT_EQ(seconds, 125u);
    EXPECT_EQ(files, 0u);
    EXPECT_EQ(text, "9003 3 of 3 available");
    EXPECT_FALSE(engine.Answers().WhoisLookup("nobody_1", connectionType, seconds, files, text));
    // Sharing nothing is still a successful lookup: the count is 0 and the text tells the asker
    // why.
    ASSERT_TRUE(engine.Answers().BrowseLookup(me, id, count, text));
    EXPECT_EQ(id, own);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(text, "User isn't sharing any files.");
    EXPECT_FALSE(engine.Answers().BrowseLookup("nobody_1", id, count, text));
}

// The word is added only where it is missing. "(0 of 3 available)" already has it before the
// bracket and stays as it is, while "(0 of 3)" gets it after the bracket. An empty text becomes
// the bare word, with no space in front.
TEST(ReportedAvailability, EndsWithTheClientWord) {
    const struct {
        const char* given;
        const char* reported;
    } cases[] = {
        {"9003 3 of 3 available", "9003 3 of 3 available"},
        {"8998 2 in queue (0 of 3 available)", "8998 2 in queue (0 of 3 available)"},
        {"9003 3 of 3", "9003 3 of 3 available"},
        {"8998 2 in queue (0 of 3)", "8998 2 in queue (0 of 3) available"},
        {"", "available"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportedAvailability(c.given), c.reported) << c.given;
}

TEST_F(PeerNetEngineDeliveryTest, AvailabilityFollowsTheTransferManager) {
    StartPrimary();
    transfers.slotsText = "9001 1 of 3";
    EXPECT_EQ(engine.Context().AvailabilityText(), "9001 1 of 3 available");
    // With no transfer manager there is no slots text, which leaves the bare word. The pointer is
    // put back afterwards, so the fixture ends as it began.
    f.serviceScope->transferManager = nullptr;
    EXPECT_EQ(engine.Context().AvailabilityText(), "available");
    f.serviceScope->transferManager = &transfers;
}

TEST_F(PeerNetEngineDeliveryTest, PrimaryRequestsGoToTheDatagramService) {
    StartPrimary();
    const std::string me = engine.FormatUserId();
    const std::string own = std::to_string(engine.UserIdSuffix());
    const std::string ip = std::to_string(engine.GetOwnIp());
    const std::string net(kPeerNet);
    engine.Whois(kPeerNet, "bob_1");
    engine.Browse(kPeerNet, "bob_1");
    engine.CancelBrowse(kPeerNet, "bob_1");
    engine.SendPrivateMessage(kPeerNet, "bob_1", "hi there");
    engine.RequestDownload(kPeerNet, "bob_1", "a.mp3", 1);
    engine.RequestPush(kPeerNet, "bob_1", "a.mp3");
    // The upper half of the code picks the reason and the lower half holds a queue figure: 0x20005
    // becomes "Busy (5 in queue)", while 0x30005 becomes "File not shared" and its 5 is not used.
    engine.RefuseUpload(kPeerNet, "bob_1", "a.mp3", 0x20005);
    engine.RefuseUpload(kPeerNet, "bob_1", "a.mp3", 0x30005);
    engine.AcceptUpload(kPeerNet, "bob_1", "a.mp3");
    engine.ReportUploadQueued(kPeerNet, "bob_1", "a.mp3", 3);
    // Not this network's: nothing.
    engine.Whois("[opennap]", "bob_1");
    engine.SendPrivateMessage("[opennap]", "bob_1", "hi");
    // The middle part that the transfer lines share: network, other user, path and own user id.
    // The kind stands before it and the values after it.
    const std::string to = "|" + net + "|bob_1|a.mp3|" + me + "|";
    // The comparison also fixes the order, one call per request. Kinds 1 to 5 are the download
    // request, push request, refusal, acceptance and queue notice. Push and acceptance carry the
    // own address and port 6699, the others zeros there; the queue position 3 sits in the field
    // after the port.
    const Lines expected = {
        "whois|" + own + "|" + net + "|bob_1",
        "browse|" + own + "|" + net + "|bob_1",
        "cancel-browse|" + own + "|" + net + "|bob_1",
        "message|" + me + "|" + net + "|bob_1|hi there",
        "transfer|1" + to + "8|queue|0|0|0|",
        "transfer|2" + to + "0|-|" + ip + "|6699|0|",
        "transfer|3" + to + "0|-|0|0|0|Busy (5 in queue)",
        "transfer|3" + to + "0|-|0|0|0|File not shared",
        "transfer|4" + to + "0|-|" + ip + "|6699|0|",
        "transfer|5" + to + "0|-|0|0|3|",
    };
    EXPECT_EQ(udp.calls, expected);

    // Stopped, nothing goes out.
    udp.calls.clear();
    engine.Stop();
    engine.Whois(kPeerNet, "bob_1");
    engine.RequestDownload(kPeerNet, "bob_1", "a.mp3", 1);
    EXPECT_TRUE(udp.calls.empty());
}

TEST_F(PeerNetEngineDeliveryTest, RenameFirstRecordsThenTellsEveryPeer) {
    const std::vector<std::pair<std::string, std::string>> peers = {
        {"bob_1", "Tulgo 0403020104d2"},
        {"eve_2", "Tulgo 0807060516e1"},
        // Network texts that name no address are passed over.
        {"ann_3", "[opennap]"},
        {"tom_4", "Tulgo 04030201zzzz"},
        {"kim_5", "Tulgo 040302010000"}};
    // Had this call recorded the name, the first one after the start would already send notices
    // and the check for no calls would fail.
    engine.AnnounceRename(peers);  // stopped: nothing, not even recorded
    StartPrimary();
    const std::string first = engine.FormatUserId();
    // The first call on a running engine has no earlier name to report, so it just records the
    // current one, whatever peers it is given.
    engine.AnnounceRename(peers);
    EXPECT_TRUE(udp.calls.empty());
    engine.SetScreenName("walter456");
    // A new name has to reach the transfers as well as the peers.
    EXPECT_GT(transfers.RenameRequests(), 0u);
    const std::string second = engine.FormatUserId();
    // The recorded name now differs from the current one, so the two peers with a usable address
    // get both texts. The call then records the new one.
    engine.AnnounceRename(peers);
    const Lines expected = {
        "rename|" + std::to_string(Ip("1.2.3.4")) + "|1234|bob_1|" + first + "|" + second,
        "rename|" + std::to_string(Ip("5.6.7.8")) + "|5857|eve_2|" + first + "|" + second,
    };
    EXPECT_EQ(udp.calls, expected);
    // The current text is the previous one now: an unchanged name tells the peers so.
    udp.calls.clear();
    engine.AnnounceRename(peers);
    ASSERT_EQ(udp.calls.size(), 2u);
    EXPECT_TRUE(udp.calls[0].ends_with(second + "|" + second));
}

// A refresh within 15000 ms of the last query is not lost: it is marked as deferred and Tick sends
// it once the time is up. The own user and the secondaries share this one spacing.
TEST_F(PeerNetEngineDeliveryTest, ChannelListRefreshesAreSpacedFifteenSeconds) {
    StartPrimary();
    // The ring holds ids before the first query, so the shift can be compared with this copy.
    const auto ringBefore = engine.ChannelListing().QueryRing();
    engine.RefreshChannelList("Tulgo");
    ASSERT_EQ(engine.routed.size(), 1u);
    const std::vector<uint8_t>& query = engine.routed[0];
    ASSERT_EQ(query.size(), 18u);
    EXPECT_EQ(query[17], 'N');
    // The id lies in bytes 8 to 11, low byte first. The top byte is cast before its shift, since a
    // plain int shifted by 24 would run into the sign bit from 128 on.
    const uint32_t firstId = query[8] | query[9] << 8 | query[10] << 16 | uint32_t(query[11]) << 24;
    auto ring = engine.ChannelListing().QueryRing();
    EXPECT_EQ(ring[0], firstId);
    // The new id enters at the front, the others move back one place and the last one drops out.
    EXPECT_TRUE(std::equal(ring.begin() + 1, ring.end(), ringBefore.begin()));

    clock.Advance(10000);
    // 10 s after the first query: nothing is routed, the refresh just waits.
    engine.RefreshChannelList("Tulgo");
    EXPECT_EQ(engine.routed.size(), 1u);
    EXPECT_TRUE(engine.ChannelListing().QueryDeferred());
    clock.Advance(4999);
    // 10000 + 4999 is 14999 ms, one short of the spacing, so Tick must hold the query back.
    engine.Tick();
    EXPECT_EQ(engine.routed.size(), 1u);
    clock.Advance(1);  // 15 s after the first
    engine.Tick();
    ASSERT_EQ(engine.routed.size(), 2u);
    EXPECT_FALSE(engine.ChannelListing().QueryDeferred());
    ring = engine.ChannelListing().QueryRing();
    EXPECT_EQ(ring[1], firstId);
    // Query ids count up by one in their low 24 bits. The top byte is masked out and not checked
    // here.
    EXPECT_EQ(ring[0] & 0xFFFFFF, (firstId & 0xFFFFFF) + 1);

    // A secondary's request is spaced the same way.
    clock.Advance(14999);
    // 14999 ms after the second query, which had itself been deferred: the spacing runs from when
    // a query is sent, not from when it was asked for.
    engine.Context().RefreshChannelListing();
    EXPECT_EQ(engine.routed.size(), 2u);
    EXPECT_TRUE(engine.ChannelListing().QueryDeferred());
    clock.Advance(1);
    engine.Tick();
    EXPECT_EQ(engine.routed.size(), 3u);
    clock.Advance(15000);
    // Exactly 15 s after the third query is enough to send at once, without a Tick.
    engine.Context().RefreshChannelListing();
    EXPECT_EQ(engine.routed.size(), 4u);
    // Another network's refresh is not ours.
    clock.Advance(15000);
    // The spacing has run out again, so the wait cannot be why nothing is routed; the network name
    // is.
    engine.RefreshChannelList("[opennap]");
    EXPECT_EQ(engine.routed.size(), 4u);
}

}  // namespace
