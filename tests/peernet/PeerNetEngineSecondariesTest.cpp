// A primary engine with a secondary attached over loopback: the secondary's searches are
// answered from the own index and from other primaries, and answers for it become its reply
// frames while the own user's go to the own windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peernet/EngineFixture.h"
#include "peernet/PeerMessages.h"
#include "peernet/PrimaryLink.h"
#include "peernet/ResultDatagram.h"
#include "peernet/SecondaryFixture.h"

namespace {

using enginetest::EngineTest;
using testsupport::Ip;
using testsupport::Payload;
using testsupport::TestSecondary;
using namespace peermsg;

// Runs a primary engine with real secondary connections over loopback and follows traffic between
// them and the engine. AttachSecondary comes first in the tests that need a logged-in secondary,
// as it sets the id and user name by which answers are addressed. Searches and listing requests
// leave in engine.routed under a routed id, and an answer bearing that id must come back as a
// frame in end->frames. What is meant for the own user shows up in delivery or transfers instead,
// so the tests check both sides. Socket traffic moves while f runs the loop, hence the waits
// before the checks.
class PeerNetEngineSecondariesTest : public EngineTest {
  protected:
    // Starts the primary and attaches one logged-in secondary, "carol123".
    void AttachSecondary() {
        StartPrimary();
        const uint16_t port = listener.Open();
        ASSERT_NE(port, 0);
        end = std::make_unique<TestSecondary>();
        end->ConnectToAddress(Ip("127.0.0.1"), port);
        // Both ends must agree before the login goes out: the client sees itself accepted and the
        // registry counts it.
        ASSERT_TRUE(f.RunUntil([&] { return end->accepted && engine.Secondaries().Count() == 1; }));
        // The 7 is the connection type, which the whois lookup later gives back for this user.
        ASSERT_TRUE(end->SendFrame(kLogin, Payload().Text("carol123").U16(7).U16(6699)));
        ASSERT_TRUE(f.RunUntil([&] { return end->Count(kLoginAnswer) == 1; }));
        const std::vector<uint8_t>& answer = end->frames.back().payload;
        ASSERT_EQ(answer.size(), 2u);
        // The answer is the id, low byte first: bytes 5 and 0 would give id 5 and the user name
        // carol123_5.
        id = static_cast<uint16_t>(answer[0] | answer[1] << 8);
        user = "carol123_" + std::to_string(id);
        // Drops the login answer, so that the tests count their own frames from zero.
        end->frames.clear();
    }
    bool WaitFrames(size_t n) {
        // Waits up to 3000 ms for n frames, then insists on exactly n, so a surplus frame already
        // received fails too. One that arrives after the return goes unnoticed.
        return f.RunUntil([&] { return end->frames.size() >= n; }, 3000) && end->frames.size() == n;
    }
    uint32_t LastRoutedId() const {
        const std::vector<uint8_t>& p = engine.routed.back();
        // The routed id lies at bytes 8 to 11 of the header, low byte first. The last byte is
        // widened to unsigned before the shift, since a value of 0x80 or more would otherwise
        // reach the sign bit of an int.
        return p[8] | p[9] << 8 | p[10] << 16 | uint32_t{p[11]} << 24;
    }

    // Declared before end, so the client is destroyed first, then the listener, and both before
    // the base fixture.
    testsupport::RegistryListener listener{engine.Secondaries()};
    std::unique_ptr<TestSecondary> end;
    uint16_t id = 0;
    std::string user;
};

TEST_F(PeerNetEngineSecondariesTest, ASecondarysSearchIsAnsweredByOtherPrimariesAndTheOwnIndex) {
    AttachSecondary();
    // The own user's file is in the index; the secondary's search finds it there.
    ASSERT_TRUE(enginetest::IndexOwnFile(engine, "C:\\mine\\love me.mp3", 4000));

    // Search id 61, no filter, then the two texts, of which the second is empty.
    ASSERT_TRUE(end->SendFrame(kKeywordSearch, Payload().U32(61).U32(0).Text("love").Text("")));
    ASSERT_TRUE(f.RunUntil([&] { return !engine.routed.empty(); }));
    // Needed for the remote answer below, which must carry the id the engine chose and not the
    // secondary's 61.
    const uint32_t routedId = LastRoutedId();
    EXPECT_EQ(engine.routed.back()[17], 'S');
    EXPECT_EQ(engine.OwnSearches().Count(), 0u);  // not the own user's

    engine.SearchEngine().RunPendingForTest();
    engine.SearchEngine().FlushResults();
    EXPECT_TRUE(engine.sent.empty());  // to the own address: through the loop
    // Run before the remote datagram is handed in, so that the own index's answer becomes frame 0
    // and the remote one frame 1.
    RunPosted();
    // Another primary answers too.
    const std::vector<uint8_t> remote =
        enginetest::ResultDatagramFor(routedId, "D:\\x\\love you.mp3");
    ASSERT_TRUE(engine.OnDatagram(Ip("198.51.100.60"), 6257, remote.data(), remote.size()));
    ASSERT_TRUE(WaitFrames(2));
    for (const auto& frame : end->frames) EXPECT_EQ(frame.type, kSearchResult);
    const std::vector<uint8_t>& first = end->frames[0].payload;
    // Guards the fixed offsets read below.
    ASSERT_GE(first.size(), 14u);
    EXPECT_EQ(first[0] | first[1] << 8, 61);  // the secondary's search id
    uint32_t ip = 0;
    // The answering primary's address stands at offset 4; memcpy reads it whatever the alignment
    // of the payload.
    std::memcpy(&ip, first.data() + 4, 4);
    EXPECT_EQ(ip, engine.GetOwnIp());  // answered by this primary
    const std::vector<uint8_t>& second = end->frames[1].payload;
    std::memcpy(&ip, second.data() + 4, 4);
    EXPECT_EQ(ip, Ip("198.51.100.60"));
    // Neither answer may surface in the own user's windows, although one came from the own index.
    EXPECT_TRUE(delivery.results.empty());
}

TEST_F(PeerNetEngineSecondariesTest, TheOwnUserFindsASecondarysFiles) {
    AttachSecondary();
    ASSERT_TRUE(
        end->SendFrame(kShareFile, Payload().Text("E:\\songs\\love.mp3").Record(8000, 8000)));
    // The share frame travels over the socket, so a search made before it is indexed would find
    // nothing.
    ASSERT_TRUE(f.RunUntil([&] { return engine.SearchEngine().GetFileCount(id) == 1; }));
    engine.Search(std::nullopt, 3, 0, "love", "");
    // Match, flush, then run the posted job: the result for the own user comes back through the
    // loop, and skipping a step leaves the delivery empty.
    engine.SearchEngine().RunPendingForTest();
    engine.SearchEngine().FlushResults();
    RunPosted();
    ASSERT_EQ(delivery.results.size(), 1u);
    const SearchResult& r = *delivery.results[0].second;
    EXPECT_EQ(delivery.results[0].first, 3u);
    EXPECT_EQ(r.path, "E:\\songs\\love.mp3");
    // The owner is reported under the full name with the id, not the bare login name.
    EXPECT_EQ(r.user, user);
    EXPECT_EQ(r.size, 8000u);
    EXPECT_EQ(r.network, FormatUserAddress(engine.GetOwnIp(), engine.GetOwnPort()));
    // The secondary owns the file but did not search, so it gets no frame.
    EXPECT_TRUE(end->frames.empty());

    // The panel counts the secondary.
    EXPECT_EQ(engine.GetPanelStatusText(),
              "Online   0 Primary Connections    1 Incoming Secondary Connections    0 / 0 SPPM");
}

TEST_F(PeerNetEngineSecondariesTest, AnswersForASecondaryBecomeItsReplies) {
    AttachSecondary();
    const std::array<uint8_t, 12> messageId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::string net = "Tulgo 0403020104d2";
    // Each row delivers one kind of answer and names the frame type expected for it. The receiver
    // is given in three ways: by id for whois, browse and rename, by user name for messages and
    // most transfer answers, and inside the answer itself for an acceptance or a push. The lambdas
    // capture by reference and run while the test's locals are alive.
    const struct {
        const char* what;
        std::function<void()> deliver;
        uint16_t type;
    } rows[] = {
        {"whois reply",
         [&] {
             engine.Answers().Deliver(id, peermsg::WhoisReply{.network = net,
                                                              .user = "bob_1",
                                                              .connectionType = 8,
                                                              .onlineSeconds = 5,
                                                              .filesShared = 2,
                                                              .availability = "9003"});
         },
         kWhoisReply},
        {"whois failure",
         [&] {
             engine.Answers().Deliver(
                 id, peermsg::WhoisFailure{.network = net, .user = "bob_1", .reason = "gone"});
         },
         kWhoisFailure},
        {"browse end",
         [&] { engine.Answers().Deliver(id, peermsg::BrowseEnd{.network = net, .user = "bob_1"}); },
         kBrowseEnd},
        {"browse failure",
         [&] {
             engine.Answers().Deliver(
                 id, peermsg::BrowseFailure{.network = net, .user = "bob_1", .reason = "no"});
         },
         kBrowseFailure},
        {"message result",
         [&] {
             engine.Answers().Deliver(
                 user,
                 peermsg::MessageResult{.network = net, .recipient = "bob_1", .result = "ok"});
         },
         kMessageResult},
        {"private message",
         [&] {
             engine.Answers().Deliver(
                 user,
                 peermsg::IncomingMessage{
                     .messageId = messageId, .network = net, .sender = "bob_1", .text = "hi"});
         },
         kIncomingMessage},
        {"download refused",
         [&] {
             engine.Answers().Deliver(user,
                                      peermsg::DownloadRefused{.network = net,
                                                               .uploader = "bob_1",
                                                               .path = "a.mp3",
                                                               .reason = "Busy (2 in queue)"});
         },
         kDownloadRefused},
        {"upload cancelled",
         [&] {
             engine.Answers().Deliver(
                 user,
                 peermsg::UploadCancelled{.network = net, .downloader = "bob_1", .path = "a.mp3"});
         },
         kUploadCancelled},
        {"upload request",
         [&] {
             engine.Answers().Deliver(user, peermsg::UploadRequest{.network = net,
                                                                   .downloader = "bob_1",
                                                                   .path = "a.mp3",
                                                                   .connectionType = 7,
                                                                   .mayQueue = true});
         },
         kUploadRequest},
        {"download accepted",
         [&] {
             // No separate receiver here: the downloader field names the secondary.
             engine.Answers().Deliver(peermsg::DownloadAccepted{.downloader = user,
                                                                .network = net,
                                                                .uploader = "bob_1",
                                                                .path = "a.mp3",
                                                                .ip = 9,
                                                                .port = 6699});
         },
         kDownloadAccepted},
        {"download queued",
         [&] {
             engine.Answers().Deliver(
                 user, peermsg::DownloadQueued{
                           .network = net, .uploader = "bob_1", .path = "a.mp3", .position = 3});
         },
         kDownloadQueued},
        {"push request",
         [&] {
             // Here the secondary is the uploader, so that field decides who gets the frame.
             engine.Answers().Deliver(peermsg::PushToDownloader{.uploader = user,
                                                                .network = net,
                                                                .downloader = "bob_1",
                                                                .path = "a.mp3",
                                                                .ip = 9,
                                                                .port = 6699});
         },
         kPushToDownloader},
        {"rename notice",
         [&] {
             engine.Answers().Deliver(
                 id, peermsg::PeerRenamed{
                         .oldUser = "bob_1", .newUser = "bob_2", .ip = 9, .port = 6257});
         },
         kPeerRenamed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared before the delivery, so that WaitFrames(1) counts this row's frame alone.
        end->frames.clear();
        row.deliver();
        ASSERT_TRUE(WaitFrames(1));
        EXPECT_EQ(end->frames[0].type, row.type);
    }
    // None of the rows may have leaked to the own user's windows or transfers.
    EXPECT_TRUE(delivery.lines.empty());
    EXPECT_TRUE(transfers.lines.empty());

    // The lookups of other primaries find the secondary through the engine.
    uint16_t connectionType = 0, browseId = 0;
    uint32_t seconds = 0, files = 0, count = 0;
    std::string text;
    // Found by the full user name; the details come back through the reference arguments.
    EXPECT_TRUE(engine.Answers().WhoisLookup(user, connectionType, seconds, files, text));
    EXPECT_EQ(connectionType, 7);
    EXPECT_TRUE(engine.Answers().BrowseLookup(user, browseId, count, text));
    // The browse id of a secondary is the id it got at login.
    EXPECT_EQ(browseId, id);
    uint8_t info[256];
    EXPECT_GT(engine.GetUserInfo(id, info, sizeof info), 4u);

    // A reset lets the secondary go.
    engine.Reset();
    // The registry is empty as soon as Reset returns, but the other end learns of the close only
    // when the loop runs, hence the wait below.
    EXPECT_EQ(engine.Secondaries().Count(), 0u);
    EXPECT_TRUE(f.RunUntil([&] { return end->closed; }));
}

// An acceptance naming an address never dialled is no secondary's to dial; the own user hears it,
// and its download refuses it with the reason.
TEST_F(PeerNetEngineSecondariesTest, AnAcceptanceNamingAnAddressNeverDialledReachesOnlyTheOwnUser) {
    AttachSecondary();
    f.settings.SetInt("!AllowLoopbackTargets", 0);
    const std::string net = "Tulgo 0403020104d2";
    const auto accepted = [&](std::string_view downloader, uint32_t ip) {
        return peermsg::DownloadAccepted{.downloader = downloader,
                                         .network = net,
                                         .uploader = "bob_1",
                                         .path = "a.mp3",
                                         .ip = ip,
                                         .port = 6699};
    };
    // One loopback and one multicast address, both addressed to the secondary.
    for (const char* ip : {"127.0.0.1", "224.0.0.1"})
        engine.Answers().Deliver(accepted(user, Ip(ip)));
    // Sent after the two refused ones, so its frame proves that delivery works and that the
    // silence before it was a refusal.
    engine.Answers().Deliver(accepted(user, Ip("10.9.9.9")));
    ASSERT_TRUE(WaitFrames(1));
    // WaitFrames returns at the first frame; the extra 50 ms give a wrongly sent one time to
    // arrive.
    f.runner.RunFor(50);
    ASSERT_EQ(end->frames.size(), 1u) << "only the address it may dial";
    EXPECT_EQ(end->frames[0].type, kDownloadAccepted);

    engine.Answers().Deliver(accepted(engine.FormatUserId(), Ip("127.0.0.1")));
    // The address appears as the plain number that Ip returns, and the line ends with the own
    // user's name.
    EXPECT_EQ(transfers.lines, std::vector<std::string>{"accepted " + net + " bob_1 a.mp3 " +
                                                        std::to_string(Ip("127.0.0.1")) + " 6699 " +
                                                        engine.FormatUserId()});
}

TEST_F(PeerNetEngineSecondariesTest, AListingASecondaryAskedForReachesOnlyIt) {
    AttachSecondary();
    ASSERT_TRUE(end->SendFrame(kChannelListRequest, Payload().U32(0)));
    ASSERT_TRUE(f.RunUntil([&] { return !engine.routed.empty(); }));
    EXPECT_EQ(engine.routed.back()[17], 'N');
    // Plays another primary's answer to the query, under the routed id the engine gave it.
    engine.ChannelListing().OnAnswer(LastRoutedId(), 6257, Ip("203.0.113.9"), 6699, 4, 40, "music",
                                     "hi");
    ASSERT_TRUE(WaitFrames(1));
    EXPECT_EQ(end->frames[0].type, kChannelListEntry);
    const std::vector<uint8_t>& entry = end->frames[0].payload;
    ASSERT_GE(entry.size(), 8u);
    // The numbers 4 and 40 start at offsets 0 and 4; both are below 256, so their low bytes
    // suffice. The texts follow from offset 8.
    EXPECT_EQ(entry[0], 4);
    EXPECT_EQ(entry[4], 40);
    // The length is given because the texts hold zero bytes: 18 characters and a zero, then 2 and
    // a zero, make 22. Without it the string would end at the first zero.
    EXPECT_EQ(std::string(entry.begin() + 8, entry.end()),
              std::string("music_097100CB1A2B\0hi\0", 22));
    EXPECT_TRUE(delivery.lines.empty());  // the own user did not ask
}

// Others are told the places left: the tier's capacity less the secondaries attached, never
// below 0, in the probe of a link attempt and in the header of every routed packet.
TEST_F(PeerNetEngineSecondariesTest, ProbesAndRoutedHeadersAdvertiseThePlacesLeft) {
    StartPrimary();
    // The table below rests on these two values; a changed tier should fail here and not as a
    // puzzling count later.
    ASSERT_EQ(engine.Tier().secondaryCapacity, 9);
    ASSERT_EQ(engine.Tier().secondariesLimit, 12);
    const uint16_t port = listener.Open();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<TestSecondary>> ends;
    const struct {
        size_t attached;
        // Capacity 9 less 5 attached leaves 4; 12 attached would give -3, which is told as 0.
        // Counts must rise from row to row, since the loop adds secondaries and never removes one.
        uint8_t advertised;
    } cases[] = {{0, 9}, {5, 4}, {9, 0}, {12, 0}};
    uint32_t candidate = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attached);
        // Tops up what earlier rows attached: 0, 5, 4 and 3 new ones.
        while (ends.size() < c.attached) {
            // Each from an address of its own: one address gets two places at most.
            f.settings.SetString("!BindAddress", "127.0.1." + std::to_string(20 + ends.size()),
                                 true);
            ends.push_back(std::make_unique<TestSecondary>());
            ends.back()->ConnectToAddress(Ip("127.0.0.1"), port);
            f.settings.SetString("!BindAddress", "", true);
            // Waits for each before the next, so that the registry's count and the number of ends
            // stay equal.
            ASSERT_TRUE(f.RunUntil([&] {
                return ends.back()->accepted && engine.Secondaries().Count() == ends.size();
            }));
        }
        EXPECT_EQ(engine.Context().GetFreeSecondarySlots(), c.advertised);
        EXPECT_EQ(engine.Links().MakeLinkKeepalive()[routed::kSecondarySlots], c.advertised);
        // The attempt before this one has timed out; this one probes a new candidate.
        clock.Advance(CPrimaryLink::kProbeTimeoutMs + 1);
        // This tick lets the engine notice the timeout before the new candidate is entered.
        engine.Links().Tick();
        ASSERT_NE(
            engine.HostCache().EnterRecord({htonl(0x14000001 + candidate++), 7001, 6699, 5, 5, 0}),
            nullptr);
        // Drops the earlier rows' probes, which would otherwise be found first with an old count.
        engine.sent.clear();
        engine.Links().Tick();
        // The probe is told from other datagrams by its 11 bytes and leading A; byte 8 holds the
        // places left.
        const auto probe = std::ranges::find_if(
            engine.sent, [](const auto& d) { return d.bytes.size() == 11 && d.bytes[0] == 'A'; });
        // Must hold before the iterator is read.
        ASSERT_NE(probe, engine.sent.end());
        EXPECT_EQ(probe->bytes[8], c.advertised);
    }
}

}  // namespace
