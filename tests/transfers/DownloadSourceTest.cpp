/*
 * Runs a CDownloadSource against a scripted uploader over loopback sockets, with time moved by
 * hand. Make builds a download with one source. Dial, Negotiate, Segmented and Requesting build on
 * one another to bring that source a stage further, and the test then plays the uploader through a
 * RecordingConnection. Step moves the clock and ticks the source, while RunUntil and RunFor let
 * socket traffic happen, so the tests alternate the two. What the source asks of its network is
 * read from RecordingNet::calls, and what it sends to the uploader from received.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "net/IncomingConnections.h"
#include "net/NetworkManager.h"
#include "platform/Clock.h"
#include "support/IncomingPort.h"
#include "support/Loopback.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"
#include "transfers/Download.h"
#include "transfers/DownloadSource.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferProtocol.h"
#include "transfers/TransferServices.h"

namespace {

using testsupport::Ip;
using testsupport::RecordingConnection;
using testsupport::RecordingListener;

using Ranges = std::vector<MissingRange>;

// The leading "Tulgo" is what makes RecordingNet::OwnsUser claim this network text. Replies must
// carry the same text to be matched to the source.
constexpr const char* kPeerUser = "Tulgo 7f0000011f90";
constexpr const char* kFile = "C:\\music\\song.mp3";

// The peer network: owns the "Tulgo" texts and writes down what the sources ask of it.
class RecordingNet : public NullNetwork {
  public:
    RecordingNet() : NullNetwork("ZOLP") {}
    // Ownership goes by prefix alone, so "Tulgo 7f0000011f90" belongs to this network and "OpenNap
    // [srv]" does not.
    bool OwnsUser(std::string_view network) override { return network.starts_with("Tulgo"); }
    void RequestDownload(std::string_view, std::string_view user, std::string_view file,
                         int argument) override {
        // The network text is left out of the entry. A first request from Make reads "request
        // alice C:\music\song.mp3 1", the last field being the request mode.
        calls.push_back("request " + std::string(user) + " " + std::string(file) + " " +
                        std::to_string(argument));
    }
    void RequestPush(std::string_view, std::string_view user, std::string_view file) override {
        calls.push_back("push " + std::string(user) + " " + std::string(file));
    }
    // Entries stand in the order of the calls, so back() is the latest request. Tests that count
    // entries rely on nothing else being written here.
    std::vector<std::string> calls;
};

// Fills the incoming folder service with calls that do nothing and paths that are empty, so the
// tests depend only on the file they name themselves.
class NullIncomingFolder : public IIncomingFolder {
  public:
    std::string ReloadPath() override { return {}; }
    void ReloadIncompleteDownloads(bool) override {}
    void Tick() override {}
    std::string FolderPath() const override { return {}; }
    void ScanIncompleteFiles() override {}
    void RequestLibraryRescan() override {}
};

// The byte at offset i of the remote file.
uint8_t FileByte(uint64_t i) {
    // The i >> 8 term keeps the pattern from repeating every 256 bytes: offset 0 gives 3 and
    // offset 256 gives 2, where i * 7 + 3 alone would give 3 for both. Data stored 256 bytes off
    // its place therefore shows up in the comparisons.
    return static_cast<uint8_t>((i * 7 + 3) ^ (i >> 8));
}
// The range is half-open: FileBytes(0, 2040) is 2040 bytes and ends with offset 2039. When from is
// not below to, the result is empty.
std::string FileBytes(uint64_t from, uint64_t to) {
    std::string bytes;
    for (uint64_t i = from; i < to; ++i) bytes.push_back(static_cast<char>(FileByte(i)));
    return bytes;
}
// Encodes one 8-byte range record, the same form for the source's requests and for the header in
// front of the uploader's replies.
std::string Header(uint32_t start, uint32_t end) {
    std::string bytes;
    xfer::AppendRange(bytes, {start, end});
    return bytes;
}
// Splits received bytes back into records. An incomplete record at the end is left out, so 20
// bytes give two records; tests that care wait for the exact byte count first.
std::vector<xfer::RangeRecord> Records(std::string_view bytes) {
    std::vector<xfer::RangeRecord> records;
    for (size_t i = 0; i + xfer::kRangeRecordSize <= bytes.size(); i += xfer::kRangeRecordSize)
        records.push_back(xfer::DecodeRange(reinterpret_cast<const uint8_t*>(bytes.data() + i)));
    return records;
}

// Holds the services a source needs, the uploader's side of the connection, and the helpers that
// bring a source to a given stage. A test that reuses the fixture in a loop must drop the download
// and clear uploader.accepted after a round, because Dial takes the first accepted connection.
class DownloadSourceTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    DownloadSourceTest() {
        // The manager takes ownership of the network its factory makes. The raw pointer is kept
        // aside so that the tests can read the recorded calls.
        networks = std::make_unique<CNetworkManager>(std::vector<NetworkFactory>{[this] {
            auto n = std::make_unique<RecordingNet>();
            net = n.get();
            return std::unique_ptr<CNetwork>(std::move(n));
        }});
        // The services must be in place before Make runs, since Setup already sends the first
        // request through them.
        serviceScope->networkManager = networks.get();
        serviceScope->incomingFolder = &folder;
    }

    std::string Path() const { return temp.File("song.mp3"); }

    // A download of size bytes from alice, asked at once; hashed ones are segmented.
    std::unique_ptr<CDownload> Make(uint64_t size, bool hashed, bool autoRetry = false,
                                    uint64_t available = 0) {
        DownloadArgs a;
        a.network = kPeerUser;
        a.user = "alice";
        a.connectionType = 8;
        // The mode comes back as the last field of the recorded request, here " 1". A queueable
        // busy reply later raises it to 2.
        a.requestMode = 1;
        a.autoRetry = autoRetry;
        a.remoteFile = kFile;
        // The words become 0x01010101, 0x02020202, 0x03030303 and 0x04040404. That a hash is
        // present is what selects segmented transfer; without one the source asks for a plain
        // stream.
        if (hashed)
            for (int k = 0; k < 4; ++k) a.hash.SetWord(k, 0x01010101u * (k + 1));
        a.size = size;
        // Zero stands for a source that offers the whole file. A smaller value makes the source
        // offer less than the size of the download.
        a.availableBytes = available ? available : size;
        auto d = std::make_unique<CDownload>();
        d->Setup(a, Path(), false);
        return d;
    }
    // The reference stays owned by the download: it must not be used after d.reset() or after the
    // source has been removed or purged.
    static CDownloadSource& Only(CDownload& d) {
        EXPECT_EQ(d.Sources().size(), 1u);
        return *d.Sources().front();
    }

    // The source dials our uploader and reaches the greeting.
    RecordingConnection* Dial(CDownloadSource& s) {
        // The uploader has to listen before the acceptance is delivered, because the source dials
        // the given port straight away.
        uint16_t port = uploader.Open();
        EXPECT_NE(port, 0);
        EXPECT_TRUE(s.OnAccepted({.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
                                  .ip = Ip("127.0.0.1"),
                                  .port = port,
                                  .ownUser = "me"}));
        // No socket traffic has run since OnAccepted, so the source can be no further than
        // Connecting. The wait below then lets both ends finish the connection.
        EXPECT_EQ(s.GetState(), DownloadSourceState::Connecting);
        EXPECT_TRUE(RunUntil([&] {
            return !uploader.accepted.empty() && s.GetState() == DownloadSourceState::Greeting;
        }));
        // Null tells the caller that nobody connected. The expectation above does not stop the
        // test, which is why callers check the pointer themselves.
        return uploader.accepted.empty() ? nullptr : uploader.accepted.front().get();
    }
    // Moves the clock first, so the tick sees the new time. It does not wait for socket traffic:
    // whatever the tick sends arrives only once the caller runs the loop.
    void Step(CDownloadSource& s, uint64_t ms = 1000) {
        clock.Advance(ms);
        s.Tick();
    }
    // Greeting, "GET", the pause and the request line: the source waits for the size text.
    RecordingConnection* Negotiate(CDownloadSource& s, const std::string& numberField) {
        RecordingConnection* up = Dial(s);
        if (!up) return nullptr;
        // A single digit is enough of a greeting, and the source answers it with "GET".
        up->SendAll("1");
        EXPECT_TRUE(RunUntil([&] { return up->received == "GET"; }));
        // With the number field "0" the line reads: me "C:\music\song.mp3" 0. A plain source puts
        // its resume offset there, a segmented one the letter M.
        const std::string line = std::string("me \"") + kFile + "\" " + numberField;
        // The first tick after "GET" must not send the line yet, and the second one must. Running
        // the loop in between would expose a line sent too early.
        Step(s);
        runner.RunFor(20);
        EXPECT_EQ(up->received, "GET");  // the line never follows in the same read
        Step(s);
        EXPECT_TRUE(RunUntil([&] { return up->received == "GET" + line; }));
        EXPECT_EQ(s.GetState(), DownloadSourceState::SizeMatch);
        // Emptied so that later checks can count from zero, such as waiting for exactly 8 bytes of
        // the first range request.
        up->received.clear();
        return up;
    }
    // Up to the data phase of a segmented download.
    RecordingConnection* Segmented(CDownloadSource& s, uint64_t size) {
        RecordingConnection* up = Negotiate(s, "M");
        if (!up) return nullptr;
        // The size goes out as bare digits with no terminator. The source leaves SizeMatch once
        // they equal the size it expects.
        up->SendAll(std::to_string(size));
        EXPECT_TRUE(RunUntil([&] { return s.GetState() == DownloadSourceState::Segmented; }));
        return up;
    }
    // A segmented source whose first range request reached the uploader.
    RecordingConnection* Requesting(CDownloadSource& s, uint64_t size) {
        RecordingConnection* up = Segmented(s, size);
        if (!up) return nullptr;
        Step(s);
        // One range record is 8 bytes, so this is exactly one request, and its range is now
        // claimed in the block store. The bytes stay in received for the caller to read or clear.
        EXPECT_TRUE(RunUntil([&] { return up->received.size() == 8; }));
        return up;
    }
    // Closed means Idle here. A source with auto-retry goes to RetryWait instead, so this would
    // not become true for it.
    bool Closed(CDownloadSource& s) {
        return RunUntil([&] { return s.GetState() == DownloadSourceState::Idle; });
    }
    // Drops the one leading character that GetStatusText puts before the text. A prefix such as
    // "4_" that belongs to the stored status stays visible. The text must not be empty, or substr
    // throws.
    std::string Shown(CDownloadSource& s) { return s.GetStatusText().substr(1); }
    // A file that does not exist reads as an empty string, so comparing with "" covers both a
    // missing and an empty file.
    std::string OnDisk() const {
        std::ifstream in(Path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    platform::ManualClock clock;
    NullIncomingFolder folder;
    std::unique_ptr<CNetworkManager> networks;
    // Points into networks, which owns the object; valid as long as the manager is.
    RecordingNet* net = nullptr;
    RecordingListener uploader;
    // Outlives the downloads of a test, which leave it when they go.
    std::unique_ptr<CTransferManager> manager;
};

// The three refused replies differ from the right one in a single field each: path, user, then
// network. All three must match before a source reacts, and a refusal leaves the state at Asked.
TEST_F(DownloadSourceTest, AsksAtOnceAndTakesOnlyItsOwnAcceptance) {
    auto d = Make(100000, false);
    CDownloadSource& s = Only(*d);
    EXPECT_EQ(s.GetState(), DownloadSourceState::Asked);
    ASSERT_EQ(net->calls.size(), 1u);
    EXPECT_EQ(net->calls[0], std::string("request alice ") + kFile + " 1");
    EXPECT_EQ(Shown(s), "Waiting for network reply...");

    EXPECT_FALSE(s.OnAccepted(
        {.reply = {.network = kPeerUser, .user = "alice", .path = "C:\\music\\other.mp3"},
         .ip = 1,
         .port = 1,
         .ownUser = "me"}));
    EXPECT_FALSE(s.OnAccepted({.reply = {.network = kPeerUser, .user = "bob", .path = kFile},
                               .ip = 1,
                               .port = 1,
                               .ownUser = "me"}));
    EXPECT_FALSE(
        s.OnAccepted({.reply = {.network = "OpenNap [srv]", .user = "alice", .path = kFile},
                      .ip = 1,
                      .port = 1,
                      .ownUser = "me"}));
    EXPECT_EQ(s.GetState(), DownloadSourceState::Asked);

    // Neither side accepts connections.
    EXPECT_TRUE(s.OnAccepted({.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
                              .ip = 0,
                              .port = 0,
                              .ownUser = "me"}));
    // The reply was this source's own, hence the true above, yet it ends the source. PushTest
    // delivers the same zero address with a listening port of our own in place, and there the
    // source asks for a push instead.
    EXPECT_EQ(s.GetState(), DownloadSourceState::Idle);
    EXPECT_EQ(Shown(s), "Both users firewalled");
}

// 30000 bytes on disk against 20000 on offer leaves this source nothing to add, so it ends inside
// Setup, before a request reaches the network.
TEST_F(DownloadSourceTest, SourceOfAShorterFileEndsAtSetup) {
    // The incomplete file holds more than this source offers.
    { std::ofstream(Path(), std::ios::binary) << FileBytes(0, 30000); }
    auto d = Make(100000, false, false, 20000);
    CDownloadSource& s = Only(*d);
    EXPECT_EQ(s.GetState(), DownloadSourceState::Idle);
    EXPECT_EQ(Shown(s), "Incomplete file bytes already downloaded");
    EXPECT_TRUE(net->calls.empty());
}

// '/' and ':' are the ASCII neighbours of '0' and '9', so they catch a digit check that is off by
// one at either end. "9xyz" shows that what follows the first byte does not matter.
TEST_F(DownloadSourceTest, GreetingFirstByteMustBeADigit) {
    struct Case {
        std::string greeting;
        bool accepted;
    };
    for (const Case& c : {Case{"7", true}, Case{"0", true}, Case{"9xyz", true}, Case{"X", false},
                          Case{"/", false}, Case{":", false}}) {
        SCOPED_TRACE(c.greeting);
        auto d = Make(100000, false);
        CDownloadSource& s = Only(*d);
        RecordingConnection* up = Dial(s);
        ASSERT_NE(up, nullptr);
        up->SendAll(c.greeting);
        if (c.accepted) {
            EXPECT_TRUE(RunUntil([&] { return up->received == "GET"; }));
            EXPECT_EQ(s.GetState(), DownloadSourceState::GetSent);
            EXPECT_EQ(Shown(s), "Connected, negotiating...");
        } else {
            ASSERT_TRUE(Closed(s));
            EXPECT_EQ(Shown(s), "Error negotiating (311)");
            // A refused greeting gets no answer at all, not even "GET".
            EXPECT_EQ(up->received, "");
        }
        // The download goes first, then the old connection. If that stayed in the list, Dial would
        // return it in the next round instead of the new one.
        d.reset();
        uploader.accepted.clear();
    }
}

// The text is compared as it arrives. A proper beginning such as "104857" keeps the source waiting
// for the missing digit, while text that departs from "1048576" at some point, even at the last
// digit, ends it.
TEST_F(DownloadSourceTest, SizeTextMustMatchToTheLastDigit) {
    struct Case {
        std::vector<std::string> pieces;  // sent one after the other
        DownloadSourceState endState;
        const char* status;
    };
    const Case cases[] = {
        {{"1048576"}, DownloadSourceState::Plain, "Downloading"},
        {{"10", "485", "76"}, DownloadSourceState::Plain, "Downloading"},
        {{"1048577"}, DownloadSourceState::Idle, "Error negotiating (314)"},
        {{"INVALID REQUEST"}, DownloadSourceState::Idle, "Error negotiating (314)"},
        {{"-1048576"}, DownloadSourceState::Idle, "Error negotiating (314)"},
        {{"104857"}, DownloadSourceState::SizeMatch, "Connected, negotiating..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto d = Make(1048576, false);
        CDownloadSource& s = Only(*d);
        RecordingConnection* up = Negotiate(s, "0");
        ASSERT_NE(up, nullptr);
        for (const std::string& piece : c.pieces) {
            up->SendAll(piece);
            // Running the loop between the pieces lets them arrive in separate reads, so the
            // source has to collect the digits across reads.
            runner.RunFor(10);
        }
        EXPECT_TRUE(RunUntil([&] { return s.GetState() == c.endState; }));
        // The extra time shows that the end state is stable and not merely passed through.
        runner.RunFor(20);
        EXPECT_EQ(s.GetState(), c.endState);
        EXPECT_EQ(Shown(s), c.status);
        // The digits of the size text must not be counted or stored as file data.
        EXPECT_EQ(d->BytesDone(), 0u);
        d.reset();
        uploader.accepted.clear();
    }
}

TEST_F(DownloadSourceTest, PlainStreamResumesAtTheOffsetAndStopsAtTheSize) {
    const uint64_t size = 30000;
    { std::ofstream(Path(), std::ios::binary) << FileBytes(0, 20000); }
    auto d = Make(size, false);
    CDownloadSource& s = Only(*d);
    // The source steps back by the overlap and fetches those bytes a second time, so that it can
    // compare them with the file before adding to it. BytesDone therefore starts below the 20000
    // bytes on disk.
    const uint64_t resume = 20000 - CBlockStore::kResumeOverlap;
    ASSERT_EQ(d->BytesDone(), resume);
    RecordingConnection* up = Negotiate(s, std::to_string(resume));
    ASSERT_NE(up, nullptr);
    up->SendAll("30000");
    // Waiting for this state before sending data makes the "Comparing for resume" status
    // observable, since no byte to compare has come in yet.
    ASSERT_TRUE(RunUntil([&] { return s.GetState() == DownloadSourceState::Plain; }));
    EXPECT_EQ(Shown(s), "Comparing for resume");
    EXPECT_EQ(s.GetDisplayClass(), 2);
    // The rest of the file, then bytes the file does not have.
    up->SendAll(FileBytes(resume, size) + std::string(5000, 'x'));
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == size; }));
    EXPECT_TRUE(Closed(s));
    EXPECT_EQ(Shown(s), "Complete");
    EXPECT_EQ(OnDisk(), FileBytes(0, size));
    // The count includes the overlap that was fetched again, but none of the 5000 bytes beyond the
    // end of the file.
    EXPECT_EQ(s.TakeBytesReceived(true), size - resume);
}

// Traces two claims of 2040 bytes. The first, 0 to 2040, goes out as it is. The second, 2040 to
// 4080, starts above 1024 and is asked for as 2008 to 4080, so its first 32 bytes repeat what is
// already stored.
TEST_F(DownloadSourceTest, SegmentedAsksWithTheOverlapAndTakesMatchingReplies) {
    const uint64_t size = 10000;
    auto d = Make(size, true);
    CDownloadSource& s = Only(*d);
    RecordingConnection* up = Segmented(s, size);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(Shown(s), "Downloading");

    Step(s);
    ASSERT_TRUE(RunUntil([&] { return up->received.size() == 8; }));
    EXPECT_EQ(Records(up->received), (std::vector<xfer::RangeRecord>{{0, 2040}}));
    up->received.clear();

    // A matched reply asks for more at once; starts above 1024 move back by 32 bytes.
    up->SendAll(Header(0, 2040) + FileBytes(0, 2040));
    ASSERT_TRUE(RunUntil([&] { return up->received.size() == 8; }));
    EXPECT_EQ(d->BytesDone(), 2040u);
    EXPECT_EQ(Records(up->received), (std::vector<xfer::RangeRecord>{{2008, 4080}}));
    up->received.clear();

    // A reply that ends early (the uploader's own file is shorter) is legal.
    up->SendAll(Header(2008, 3000) + FileBytes(2008, 3000));
    // The reply covers 2008 to 3000, but the 32 repeated bytes count once: 2040 + 960 = 3000.
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == 3000; }));
    runner.RunFor(20);
    EXPECT_EQ(s.GetState(), DownloadSourceState::Segmented);
    EXPECT_EQ(OnDisk(), FileBytes(0, 3000));
}

// The only request out is 0 to 2040, so a header must have that start, an end of at most 2040, and
// at least one byte. Every case breaks one of these rules, and the source must close before it
// stores anything.
TEST_F(DownloadSourceTest, UnrequestedReplyHeadersCloseWithNothingStored) {
    struct Case {
        uint32_t start;
        uint32_t end;
        const char* what;
    };
    const Case cases[] = {
        {2040, 4080, "a range never asked for"},
        {1, 2040, "another start"},
        {0, 2041, "an end past the request"},
        {5, 5, "an empty range"},
        {9, 5, "start above end"},
        {0, 0xFFFFFFFFu, "an end past the size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = Make(10000, true);
        CDownloadSource& s = Only(*d);
        RecordingConnection* up = Segmented(s, 10000);
        ASSERT_NE(up, nullptr);
        Step(s);
        ASSERT_TRUE(RunUntil([&] { return up->received.size() == 8; }));
        // The body is 2040 bytes long whatever end the header claims. Building it from c.end would
        // mean about 4 GB in the last case.
        up->SendAll(Header(c.start, c.end) + FileBytes(c.start, c.start + 2040));
        ASSERT_TRUE(Closed(s));
        EXPECT_EQ(Shown(s), "Segment error 417");
        EXPECT_EQ(d->BytesDone(), 0u);
        EXPECT_EQ(OnDisk(), "");
        // The request went back.
        ASSERT_FALSE(d->Store().Missing().empty());
        // The withdrawn 0 to 2040 joins the untouched 2040 to 10000 again, so a single range
        // covers the whole file.
        EXPECT_EQ(d->Store().Missing().front(), (MissingRange{0, 10000}));
        d.reset();
        uploader.accepted.clear();
    }
}

// A request is held for 8000 ms inclusive and withdrawn at 8001. Withdrawing gives the range back
// to the store, but the source still remembers the request, which is why the late header is
// accepted.
TEST_F(DownloadSourceTest, ExpiredRequestsGoBackAndLateRepliesAreTakenForAWhile) {
    auto d = Make(10000, true);
    CDownloadSource& s = Only(*d);
    RecordingConnection* up = Segmented(s, 10000);
    ASSERT_NE(up, nullptr);
    Step(s);
    ASSERT_TRUE(RunUntil([&] { return up->received.size() == 8; }));
    up->received.clear();

    Step(s, 8000);
    // At exactly 8000 ms the claim still stands, so the first missing byte is 2040.
    EXPECT_EQ(d->Store().Missing().front(), (MissingRange{2040, 10000}));
    Step(s, 1);  // older than 8 s: withdrawn
    EXPECT_EQ(d->Store().Missing().front(), (MissingRange{0, 10000}));

    // A late reply to the withdrawn request is still taken.
    up->SendAll(Header(0, 2040) + FileBytes(0, 2040));
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == 2040; }));
    EXPECT_EQ(s.GetState(), DownloadSourceState::Segmented);

    // No new request during the pause after an expiry.
    Step(s, 3999);
    runner.RunFor(20);
    EXPECT_EQ(up->received, "");
    // The pause is 4000 ms from the expiry: nothing goes out after 3999, and the next millisecond
    // lets the source ask. The late reply counted as a delivery, without which it would stay
    // silent longer.
    Step(s, 1);
    EXPECT_TRUE(RunUntil([&] { return up->received.size() == 8; }));
}

// Another source's close gives every range above the file's end back, this source's requests
// out there included. Asked for again, the uploader would answer twice, and the second answer
// would find its request taken by the first.
TEST_F(DownloadSourceTest, ARangeGivenBackWhileOnItsWayIsNotAskedForTwice) {
    auto d = Make(10000, true);
    CDownloadSource& s = Only(*d);
    RecordingConnection* up = Requesting(s, 10000);
    ASSERT_NE(up, nullptr);
    // Plays the other source's close: the store now calls 0 to 2040 missing again although this
    // source's request for it is still out.
    d->Store().AddMissingRange(0, 10000);
    ASSERT_TRUE(s.RequestRange(2040));
    Step(s);  // what the claim put in the send buffer goes out
    // The result is ignored on purpose, since no second record is expected. The bounded wait only
    // gives a wrong one time to arrive, and the check below decides.
    RunUntil([&] { return up->received.size() > 8; }, 300);
    // The uploader answers every record it got.
    const std::vector<xfer::RangeRecord> asked = Records(up->received);
    // received still holds the first request, so one record means that the claim succeeded without
    // sending the range again.
    EXPECT_EQ(asked, (std::vector<xfer::RangeRecord>{{0, 2040}}));
    for (const xfer::RangeRecord& r : asked)
        up->SendAll(Header(r.start, r.end) + FileBytes(r.start, r.end));
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == 2040; }));
    runner.RunFor(50);
    // A second reply to the same range would find no request left and close the source with a
    // segment error; staying Segmented shows there was none.
    EXPECT_EQ(s.GetState(), DownloadSourceState::Segmented) << Shown(s);
    EXPECT_EQ(OnDisk(), FileBytes(0, 2040));
}

// A source that stops answering (stopped dead, no reset) keeps nothing: its requests expire,
// and it claims nothing new for the others to wait on until it delivers again.
TEST_F(DownloadSourceTest, ASilentSourceClaimsNothingUntilItDeliversAgain) {
    auto d = Make(100000, true);
    CDownloadSource& s = Only(*d);
    RecordingConnection* up = Requesting(s, 100000);
    ASSERT_NE(up, nullptr);
    up->received.clear();
    Step(s, 8001);
    EXPECT_EQ(d->Store().Missing(), (Ranges{{0, 100000}}));
    // These 20 seconds are well past the 4000 ms pause after an expiry but short of the time-out,
    // so only the missing delivery can be what keeps the source from claiming.
    for (int i = 0; i < 20; ++i) Step(s);
    runner.RunFor(20);
    EXPECT_EQ(up->received, "");
    EXPECT_EQ(d->Store().Missing(), (Ranges{{0, 100000}}));
    // It answers after all: it asks again.
    up->SendAll(Header(0, 2040) + FileBytes(0, 2040));
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == 2040; }));
    // The pause is long over by now, so once data has come in, a single tick is enough for a new
    // request.
    Step(s);
    EXPECT_TRUE(RunUntil([&] { return !up->received.empty(); }));
}

// A reply that stops half-way: the rest of its range goes back like an expired request, and
// the bytes still count when they come.
TEST_F(DownloadSourceTest, AReplyThatStopsHalfWayGivesItsRestBack) {
    auto d = Make(100000, true);
    CDownloadSource& s = Only(*d);
    RecordingConnection* up = Requesting(s, 100000);
    ASSERT_NE(up, nullptr);
    up->SendAll(Header(0, 2040) + FileBytes(0, 1000));
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == 1000; }));
    Step(s, 8001);
    ASSERT_FALSE(d->Store().Missing().empty());
    // The 1000 bytes that arrived stay done. The unfulfilled 1000 to 2040 goes back and joins 2040
    // to 100000.
    EXPECT_EQ(d->Store().Missing().front(), (MissingRange{1000, 100000}));
    // No header is sent here: the bytes continue the reply begun before the expiry, so the source
    // must still know where it stood in that range.
    up->SendAll(FileBytes(1000, 2040));
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == 2040; }));
    EXPECT_EQ(s.GetState(), DownloadSourceState::Segmented);
    // The clock has not moved since the expiry, so the pause still holds back new claims and the
    // missing part starts right at 2040.
    EXPECT_EQ(d->Store().Missing().front(), (MissingRange{2040, 100000}));
}

TEST_F(DownloadSourceTest, WithdrawnRequestsAreForgottenAfterAMinute) {
    auto d = Make(10000, true);
    CDownloadSource& s = Only(*d);
    RecordingConnection* up = Segmented(s, 10000);
    ASSERT_NE(up, nullptr);
    Step(s);
    ASSERT_TRUE(RunUntil([&] { return up->received.size() == 8; }));
    Step(s, 8001);  // withdrawn
    // The clock moves without a Step, so the old request must be found too old when the header
    // arrives rather than by a tick the test makes. The header then counts as one never asked for.
    clock.Advance(CDownloadSource::kWithdrawnGraceMs + 1);
    up->SendAll(Header(0, 2040) + FileBytes(0, 2040));
    ASSERT_TRUE(Closed(s));
    EXPECT_EQ(Shown(s), "Segment error 417");
    EXPECT_EQ(d->BytesDone(), 0u);
}

TEST_F(DownloadSourceTest, NothingLeftToClaimSendsOneMarkPerTick) {
    auto d = Make(10000, true);
    CDownloadSource& s = Only(*d);
    RecordingConnection* up = Segmented(s, 10000);
    ASSERT_NE(up, nullptr);
    // Another source holds every missing byte.
    uint64_t start = 0, end = 0;
    // Claiming all 10000 bytes directly from the store leaves this source connected but with
    // nothing to request.
    ASSERT_TRUE(d->Store().ClaimRange(10000, start, end));
    for (int i = 0; i < 3; ++i) {
        Step(s);
        // The count must be exact after every tick, 8, 16 and then 24 bytes, so a second mark in
        // the same tick would show up here or in the final comparison.
        ASSERT_TRUE(RunUntil([&] { return up->received.size() == 8u * (i + 1); }));
    }
    EXPECT_EQ(Records(up->received), std::vector<xfer::RangeRecord>(3, xfer::kNothingLeft));
}

// The forget record must still reach the uploader although the download has already let go of the
// source. It follows the one request, hence 16 bytes in total, and the claimed 0 to 2040 returns
// to the store.
TEST_F(DownloadSourceTest, RemovingAConnectedSegmentedSourceTellsTheUploaderToForget) {
    auto d = Make(10000, true);
    CDownloadSource& s = Only(*d);
    RecordingConnection* up = Segmented(s, 10000);
    ASSERT_NE(up, nullptr);
    Step(s);
    ASSERT_TRUE(RunUntil([&] { return up->received.size() == 8; }));
    // The id is read before the removal; s must not be used from here on.
    ASSERT_TRUE(d->Remove(s.Id()));
    EXPECT_TRUE(d->Sources().empty());
    ASSERT_TRUE(RunUntil([&] { return up->received.size() == 16; }));
    EXPECT_EQ(Records(up->received).back(), xfer::kForgetRanges);
    EXPECT_EQ(d->Store().Missing().front(), (MissingRange{0, 10000}));
}

// Adds a listening port of our own. With it, an acceptance that carries address 0 and port 0 turns
// into a push request, where the plain fixture ends with both users firewalled.
class PushTest : public DownloadSourceTest {
  protected:
    PushTest() {
        testsupport::ListenOnFreeLoopbackPort(incoming);
        serviceScope->incomingConnections = &incoming;
    }
    // The source asks for a push and waits.
    void AwaitPush(CDownloadSource& s) {
        ASSERT_NE(incoming.ListeningPort(), 0);
        ASSERT_TRUE(s.OnAccepted({.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
                                  .ip = 0,
                                  .port = 0,
                                  .ownUser = "me"}));
        EXPECT_EQ(s.GetState(), DownloadSourceState::PushWait);
        EXPECT_EQ(net->calls.back(), std::string("push alice ") + kFile);
        EXPECT_EQ(Shown(s), "Waiting for incoming connection...");
    }
    // The uploader connects to us; the handle of our end.
    platform::SocketHandle Pushed() {
        // Uses a listener of its own rather than incoming, so the test receives the raw handle and
        // can give it to AcceptPush together with a request it made up. The handle belongs to the
        // caller, who must pass it on or close it.
        uint16_t port = pushListener.Open();
        pusher.ConnectToAddress(Ip("127.0.0.1"), port);
        if (!RunUntil([&] { return !pushListener.accepted.empty() && pusher.connects == 1; }))
            return platform::kInvalidSocket;
        // Detaching keeps the accepted connection object from holding on to the socket that the
        // source is about to take over.
        return pushListener.accepted.front()->DetachSocket();
    }

    // Supplies only the listening port that the source looks for; the pushing side connects to
    // pushListener instead.
    CIncomingConnections incoming;
    RecordingListener pushListener;
    RecordingConnection pusher;
};

// User names match regardless of case, the file path must match in case too, and the size must be
// equal, with one byte more or less being refused.
TEST_F(PushTest, TakesOnlyTheAnnouncedFileOfTheSameSize) {
    struct Case {
        const char* user;
        const char* file;
        uint64_t size;
        bool taken;
    };
    const Case cases[] = {
        {"alice", kFile, 100000, true},
        {"ALICE", kFile, 100000, true},
        {"alice", kFile, 100001, false},
        {"alice", kFile, 99999, false},
        {"alice", "C:\\MUSIC\\song.mp3", 100000, false},
        {"bob", kFile, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.file + " " + std::to_string(c.size));
        auto d = Make(100000, false);
        CDownloadSource& s = Only(*d);
        AwaitPush(s);
        platform::SocketHandle h = Pushed();
        ASSERT_NE(h, platform::kInvalidSocket);
        TransferRequest request{c.user, c.file, c.size, false};
        EXPECT_EQ(s.AcceptPush(h, request), c.taken);
        if (c.taken) {
            // A plain stream answers with its offset.
            EXPECT_EQ(s.GetState(), DownloadSourceState::Plain);
            // Nothing has been downloaded yet, so the offset is "0".
            EXPECT_TRUE(RunUntil([&] { return pusher.received == "0"; }));
        } else {
            EXPECT_EQ(s.GetState(), DownloadSourceState::PushWait);
            // A refused push leaves the handle with the caller, and the source goes on waiting for
            // the right one.
            platform::CloseSocket(h);
        }
        d.reset();
        // Pushed waits for connects to be exactly 1 and takes the first accepted connection, so
        // both ends have to start the next round from zero.
        pusher.Close();
        pusher.received.clear();
        pusher.connects = 0;
        pushListener.accepted.clear();
        pushListener.Close();
    }
}

TEST_F(PushTest, SegmentedPushAnswersWithTheMarkAndFetchesRanges) {
    auto d = Make(10000, true);
    CDownloadSource& s = Only(*d);
    AwaitPush(s);
    platform::SocketHandle h = Pushed();
    ASSERT_NE(h, platform::kInvalidSocket);
    ASSERT_TRUE(s.AcceptPush(h, TransferRequest{"alice", kFile, 10000, false}));
    EXPECT_EQ(s.GetState(), DownloadSourceState::Segmented);
    ASSERT_TRUE(RunUntil([&] { return pusher.received == "M"; }));
    Step(s);
    // The one-byte mark plus one 8-byte record. No size text is exchanged here, because the push
    // request already carried the size.
    ASSERT_TRUE(RunUntil([&] { return pusher.received.size() == 9; }));
    EXPECT_EQ(Records(pusher.received.substr(1)), (std::vector<xfer::RangeRecord>{{0, 2040}}));
    pusher.SendAll(Header(0, 2040) + FileBytes(0, 2040));
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == 2040; }));
}

// The limit is inclusive in all three phases: kTimeoutMs without progress is still allowed, and
// one more millisecond ends the source. The status keeps what the source was doing when the time
// ran out.
TEST_F(DownloadSourceTest, TimesOutAfterAHundredSecondsWithoutProgress) {
    // Waiting for the network's reply.
    auto d = Make(100000, false);
    CDownloadSource& s = Only(*d);
    Step(s, CDownloadSource::kTimeoutMs);
    EXPECT_EQ(s.GetState(), DownloadSourceState::Asked);
    Step(s, 1);
    EXPECT_EQ(s.GetState(), DownloadSourceState::Idle);
    EXPECT_EQ(Shown(s), "Timed Out (Waiting for network reply...)");
    d.reset();

    // Negotiating: the size text never comes.
    d = Make(100000, false);
    // The references get new names because the earlier source went with its download and a
    // reference cannot be bound again.
    CDownloadSource& n = Only(*d);
    ASSERT_NE(Negotiate(n, "0"), nullptr);
    Step(n);  // notes state 20
    Step(n, CDownloadSource::kTimeoutMs);
    EXPECT_EQ(n.GetState(), DownloadSourceState::SizeMatch);
    Step(n, 1);
    EXPECT_EQ(n.GetState(), DownloadSourceState::Idle);
    EXPECT_EQ(Shown(n), "Timed Out (Connected, negotiating...)");
    ASSERT_TRUE(RunUntil([&] { return uploader.accepted.front()->closes == 1; }));
    // The closing of the connection must not replace the time-out text with an error of its own.
    runner.RunFor(20);
    EXPECT_EQ(Shown(n), "Timed Out (Connected, negotiating...)");
    d.reset();
    uploader.accepted.clear();

    // Transferring: data stop coming.
    d = Make(100000, false);
    CDownloadSource& t = Only(*d);
    RecordingConnection* up = Negotiate(t, "0");
    ASSERT_NE(up, nullptr);
    // The size text and the first data go out together, so the source has to split them after the
    // last digit.
    up->SendAll("100000" + FileBytes(0, 1000));
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == 1000; }));
    // This tick notices the 1000 new bytes, so the time-out counts from here.
    Step(t);
    Step(t, CDownloadSource::kTimeoutMs + 1);
    // The text is already there after the tick, while Idle is waited for separately. It is read
    // again afterwards to show that closing does not overwrite it.
    EXPECT_EQ(Shown(t), "Timed Out Downloading");
    ASSERT_TRUE(Closed(t));
    EXPECT_EQ(Shown(t), "Timed Out Downloading");
}

// The countdown falls with the clock, 3:01 minus 61 seconds being 2:00. The retry itself comes one
// millisecond after kRetryMs, not at it.
TEST_F(DownloadSourceTest, AutoRetryCountsDownAndAsksAgain) {
    auto d = Make(100000, false, true);
    CDownloadSource& s = Only(*d);
    EXPECT_EQ(net->calls.back(), std::string("request alice ") + kFile + " 1");
    ASSERT_TRUE(s.OnBusy({.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
                          .queueable = true,
                          .position = DownloadBusy::kPositionUnknown}));
    EXPECT_EQ(s.GetState(), DownloadSourceState::RetryWait);
    EXPECT_EQ(s.GetDisplayClass(), 3);
    EXPECT_EQ(Shown(s), "Auto-retry in 3:01 (Busy (Queuable))");
    Step(s, 61000);
    EXPECT_EQ(Shown(s), "Auto-retry in 2:00 (Busy (Queuable))");
    // Together with the 61000 ms before, this makes exactly kRetryMs, which is still waiting.
    Step(s, CDownloadSource::kRetryMs - 61000);
    EXPECT_EQ(s.GetState(), DownloadSourceState::RetryWait);
    Step(s, 1);
    EXPECT_EQ(s.GetState(), DownloadSourceState::Asked);
    // A queueable busy reply asks in mode 2.
    EXPECT_EQ(net->calls.back(), std::string("request alice ") + kFile + " 2");
    // The first request and the retry, with nothing asked in between.
    EXPECT_EQ(net->calls.size(), 2u);
}

// Without auto-retry each of these replies ends the source for good. Being queued at position 0
// counts as no place at all and gives the plain "Busy".
TEST_F(DownloadSourceTest, RepliesWithoutRetryEndTheSourceWithTheirTexts) {
    struct Case {
        int reply;  // 0 busy, 1 unavailable, 2 offline, 3 queued at 0
        bool queueable;
        uint32_t position;
        const char* text;
    };
    const Case cases[] = {
        {0, false, 0, "Busy"},
        {0, true, DownloadBusy::kPositionUnknown, "1_Busy (Queuable)"},
        {0, true, 5, "0_Busy (5 in queue)"},
        {1, false, 0, "File/User Unavailable"},
        {2, false, 0, "Network Offline"},
        {3, false, 0, "Busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto d = Make(100000, false);
        CDownloadSource& s = Only(*d);
        // The source is waiting for a reply, but this one names another user, so it must be left
        // for someone else.
        EXPECT_FALSE(s.OnBusy({.reply = {.network = kPeerUser, .user = "bob", .path = kFile},
                               .queueable = true,
                               .position = 1}));
        // Picks the handler by c.reply. The queueable and position fields are used only for the
        // busy reply; the queued one has a fixed position of 0.
        bool taken =
            c.reply == 0
                ? s.OnBusy({.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
                            .queueable = c.queueable,
                            .position = c.position})
            : c.reply == 1 ? s.OnUnavailable({.network = kPeerUser, .user = "alice", .path = kFile})
            : c.reply == 2
                ? s.OnNetworkOffline({.network = kPeerUser, .user = "alice", .path = kFile})
                : s.OnRemotelyQueued(
                      {.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
                       .position = 0});
        EXPECT_TRUE(taken);
        EXPECT_EQ(s.GetState(), DownloadSourceState::Idle);
        EXPECT_EQ(Shown(s), c.text);
        // Not waiting any more: a second reply is somebody else's.
        EXPECT_FALSE(s.OnUnavailable({.network = kPeerUser, .user = "alice", .path = kFile}));
    }
}

// An uploader that names this machine or an address of no single host is not dialled: the
// source ends with a refused status that says why, or waits for its retry with it.
TEST_F(DownloadSourceTest, AnAcceptanceNamingAnAddressNeverDialledIsRefusedWithTheReason) {
    // Takes away the permission that lets the other tests dial 127.0.0.1.
    settings.SetInt("!AllowLoopbackTargets", 0);
    const struct {
        const char* ip;
        const char* text;
    } cases[] = {
        {"127.0.0.1", "4_Refused: 127.0.0.1 (loopback)"},
        {"127.0.1.9", "4_Refused: 127.0.1.9 (loopback)"},
        {"0.0.0.0", "4_Refused: 0.0.0.0 (no single host)"},
        {"224.0.0.1", "4_Refused: 224.0.0.1 (no single host)"},
        {"255.255.255.255", "4_Refused: 255.255.255.255 (no single host)"},
    };
    const uint16_t port = uploader.Open();
    for (bool autoRetry : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.ip) + (autoRetry ? ", auto-retry" : ""));
            auto d = Make(100000, false, autoRetry);
            CDownloadSource& s = Only(*d);
            ASSERT_TRUE(
                s.OnAccepted({.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
                              .ip = Ip(c.ip),
                              .port = port,
                              .ownUser = "me"}));
            EXPECT_EQ(s.StatusText(), c.text);
            if (autoRetry) {
                EXPECT_EQ(s.GetState(), DownloadSourceState::RetryWait);
                // StatusText keeps the refusal itself, while the shown text wraps it in the
                // countdown. The + 2 skips the "4_", which does not appear inside the brackets.
                EXPECT_EQ(Shown(s), "Auto-retry in 3:01 (" + std::string(c.text + 2) + ")");
            } else {
                EXPECT_EQ(s.GetState(), DownloadSourceState::Idle);
                EXPECT_EQ(Shown(s), c.text);
            }
            EXPECT_EQ(s.Socket(), platform::kInvalidSocket) << "nothing dialled";
        }
    }
    // A wrong connection may take a moment to show up, so the loop runs once more after the last
    // case before the list is checked.
    runner.RunFor(50);
    EXPECT_TRUE(uploader.accepted.empty());
}

// Being queued remotely is not an end: the source keeps its place and asks again one millisecond
// after kRequeueMs, even without auto-retry.
TEST_F(DownloadSourceTest, RemotelyQueuedAsksAgainAfterFiveMinutes) {
    auto d = Make(100000, false);
    CDownloadSource& s = Only(*d);
    ASSERT_TRUE(s.OnRemotelyQueued(
        {.reply = {.network = kPeerUser, .user = "alice", .path = kFile}, .position = 7}));
    EXPECT_EQ(s.GetState(), DownloadSourceState::RemotelyQueued);
    EXPECT_EQ(Shown(s), "Remotely Queued  7");
    EXPECT_EQ(s.SortRank(), 12u);
    Step(s, CDownloadSource::kRequeueMs);
    EXPECT_EQ(s.GetState(), DownloadSourceState::RemotelyQueued);  // no time-out while queued
    EXPECT_EQ(net->calls.size(), 1u);
    Step(s, 1);
    EXPECT_EQ(s.GetState(), DownloadSourceState::Asked);
    EXPECT_EQ(net->calls.size(), 2u);
    EXPECT_EQ(s.GetDisplayClass(), 3);  // the known position

    // A waiting source is a peer to tell of a rename, once.
    PeerList peers;
    s.CollectPeer(peers);
    s.CollectPeer(peers);
    EXPECT_EQ(peers, (PeerList{{"alice", kPeerUser}}));
}

// Only an idle source of a segmented download is purged, and a mismatch status protects it. The
// idle time counts from the first tick that sees the state: 60000 ms later the source is still
// there, and at 61000 it is gone.
TEST_F(DownloadSourceTest, IdleSegmentedSourcesArePurgedUnlessMismatched) {
    struct Case {
        bool hashed;
        const char* finalText;  // null: a reply ends it
        bool purged;
    };
    const Case cases[] = {
        {true, nullptr, true},
        {true, "3_File Mismatch (004)", false},
        {false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finalText ? c.finalText : "unavailable");
        auto d = Make(100000, c.hashed);
        CDownloadSource& s = Only(*d);
        if (c.finalText)
            s.CloseWithText(c.finalText);
        else
            s.OnUnavailable({.network = kPeerUser, .user = "alice", .path = kFile});
        ASSERT_EQ(s.GetState(), DownloadSourceState::Idle);
        Step(s);  // notes the idle state
        Step(s, 60000);
        EXPECT_EQ(d->Sources().size(), 1u);
        Step(s, 1000);
        EXPECT_EQ(d->Sources().empty(), c.purged);
        // A purged source has left the download, so s may be read only when it was kept.
        if (!c.purged) {
            EXPECT_EQ(s.HasMismatchStatus(), c.finalText != nullptr);
        }
    }
}

// An id of 0 stops the source whatever its own id is, while an id that is not its own is ignored.
// Stopping also switches auto-retry off, so passing the retry time afterwards must not bring the
// source back.
TEST_F(DownloadSourceTest, StopCancelsWithoutRetry) {
    auto d = Make(100000, false, true);
    CDownloadSource& s = Only(*d);
    s.Stop(s.Id() + 1000);  // another source's id
    EXPECT_EQ(s.GetState(), DownloadSourceState::Asked);
    s.Stop(0);
    EXPECT_EQ(s.GetState(), DownloadSourceState::Idle);
    EXPECT_FALSE(s.AutoRetry());
    EXPECT_EQ(Shown(s), "Cancelled");
    Step(s, CDownloadSource::kRetryMs + 1);
    EXPECT_EQ(s.GetState(), DownloadSourceState::Idle);
}

TEST_F(DownloadSourceTest, ConnectionLostWithRetryWaitsAndGivesTheRangesBack) {
    auto d = Make(10000, false, true);
    CDownloadSource& s = Only(*d);
    RecordingConnection* up = Negotiate(s, "0");
    ASSERT_NE(up, nullptr);
    up->SendAll("10000" + FileBytes(0, 3000));
    ASSERT_TRUE(RunUntil([&] { return d->BytesDone() == 3000; }));
    up->Close();
    ASSERT_TRUE(RunUntil([&] { return s.GetState() == DownloadSourceState::RetryWait; }));
    // The plain stream had claimed the file up to its end. The last missing range reaching 10000
    // again shows that the undelivered tail went back for other sources to take.
    EXPECT_EQ(d->Store().Missing().back().end, 10000u);
    EXPECT_FALSE(d->Store().IsFileOpen());
}

// Restart and Requeue do not reuse the source. It leaves its download, and a new download for the
// same local path turns up in the manager. Only a queueable busy reply makes the new request use
// mode 2, and a source still waiting for its first reply is left alone.
TEST_F(DownloadSourceTest, RestartAndRequeueComeBackThroughTheManager) {
    manager = std::make_unique<CTransferManager>();
    serviceScope->transferManager = manager.get();
    enum Prepare { kQueued, kBusyQueueable, kBusy, kAskedStill };
    struct Case {
        bool requeue;
        Prepare prepare;
        int mode;  // of the new request; -1: the source stays where it is
    };
    const Case cases[] = {
        {false, kQueued, 1}, {true, kBusyQueueable, 2}, {true, kBusy, 1},
        {true, kQueued, 1},  {false, kAskedStill, -1},  {true, kAskedStill, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.requeue) + " " + std::to_string(c.prepare));
        auto d = Make(100000, false);
        CDownloadSource& s = Only(*d);
        if (c.prepare == kQueued)
            s.OnRemotelyQueued(
                {.reply = {.network = kPeerUser, .user = "alice", .path = kFile}, .position = 3});
        if (c.prepare == kBusyQueueable)
            s.OnBusy({.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
                      .queueable = true,
                      .position = DownloadBusy::kPositionUnknown});
        if (c.prepare == kBusy)
            s.OnBusy({.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
                      .queueable = false,
                      .position = 0});
        // Drops the request made by Make, so the one entry checked below can only come from the
        // restart.
        net->calls.clear();
        if (c.requeue)
            s.Requeue(s.Id());
        else
            s.Restart(s.Id());
        if (c.mode < 0) {
            EXPECT_EQ(d->Sources().size(), 1u);
            // The download from Make is not listed in the manager, so an empty list means that no
            // new one was created.
            EXPECT_TRUE(manager->Downloads().empty());
            continue;
        }
        EXPECT_TRUE(d->Sources().empty());
        ASSERT_EQ(manager->Downloads().size(), 1u);
        CDownload* again = manager->Downloads().front();
        EXPECT_EQ(again->LocalPath(), Path());
        ASSERT_EQ(again->Sources().size(), 1u);
        EXPECT_EQ(again->Sources().front()->User(), "alice");
        ASSERT_EQ(net->calls.size(), 1u);
        EXPECT_EQ(net->calls[0],
                  std::string("request alice ") + kFile + " " + std::to_string(c.mode));
        d.reset();
        // The test owns the new download. Deleting it takes it off the manager's list, so the next
        // round again finds exactly one entry.
        delete again;
    }
}

// A rename has to name the source's current user and concern a network text that the peer network
// owns. "dave" matches by name, but his "OpenNap [srv]" text is not owned, so he keeps both name
// and network.
TEST_F(DownloadSourceTest, PeerRenamesTouchOnlyPeerNetworkSources) {
    auto d = Make(100000, false);
    CDownloadSource& s = Only(*d);
    s.OnPeerRenamed("bob", "carol", Ip("10.0.0.2"), 6699);
    EXPECT_EQ(s.User(), "alice");
    s.OnPeerRenamed("alice", "carol", Ip("10.0.0.2"), 0x1f90);
    EXPECT_EQ(s.User(), "carol");
    EXPECT_EQ(s.Network(), "Tulgo 0200000a1f90");

    DownloadArgs a;
    a.network = "OpenNap [srv]";
    a.user = "dave";
    a.remoteFile = kFile;
    a.size = 100000;
    a.availableBytes = 100000;
    a.requestMode = 1;
    CDownload other;
    other.Setup(a, temp.File("other.mp3"), false);
    CDownloadSource& o = Only(other);
    o.OnPeerRenamed("dave", "mallory", Ip("10.0.0.2"), 6699);
    EXPECT_EQ(o.User(), "dave");
    EXPECT_EQ(o.Network(), "OpenNap [srv]");
}

// The rank grows as a source gets further from a transfer: asked without a position 9999997,
// waiting for a retry 9999998, stopped 10000000. For comparison, a source queued at position 7
// ranks at 12.
TEST_F(DownloadSourceTest, SortRanksAndClassesFollowTheState) {
    auto d = Make(100000, false, true);
    CDownloadSource& s = Only(*d);
    EXPECT_EQ(s.SortRank(), 9999997u);  // asked, no position
    EXPECT_EQ(s.GetDisplayClass(), 2);
    s.OnBusy({.reply = {.network = kPeerUser, .user = "alice", .path = kFile},
              .queueable = false,
              .position = 0});
    EXPECT_EQ(s.SortRank(), 9999998u);
    s.Stop(0);
    EXPECT_EQ(s.SortRank(), 10000000u);
    EXPECT_EQ(s.GetDisplayClass(), 0);
}

}  // namespace
