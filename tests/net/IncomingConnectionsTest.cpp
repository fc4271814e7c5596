/*
 * Calls a listener over loopback sockets and checks where each caller ends up: with the transfer
 * receiver, with the peer engine, or closed with a recorded reason. A caller is first greeted with
 * "1" and then waits in the listener's pending list while its negotiator collects bytes, which the
 * tests often send in awkward pieces. Sockets are served by the event loop, so a test sends, runs
 * the loop until a condition holds, and then compares what the recording doubles kept. Offers and
 * close reasons pile up over a test, so loops compare them with counts taken beforehand.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/IncomingListener.h"
#include "net/NetworkManager.h"
#include "net/UserNotice.h"
#include "platform/Clock.h"
#include "support/IncomingFixture.h"
#include "support/IncomingPort.h"
#include "support/NullNetwork.h"

namespace {

using testsupport::Ip;
using testsupport::RecordingConnection;

// Keeps each text instead of showing it, so a test can compare the exact wording and also prove
// that no further notice came.
class NoticeRecorder : public IUserNotice {
  public:
    std::vector<std::string> shown;
    void ShowMessageBox(const std::string& text) override { shown.push_back(text); }
};

// The port each change of the listener left, as a network hears of it.
class PortWatch : public NullNetwork {
  public:
    // The vector is held by reference and must outlive the network manager that owns this object.
    explicit PortWatch(std::vector<uint16_t>& heard) : NullNetwork("watch"), m_heard(heard) {}
    void OnListenPortChanged() override {
        // The port is read back from the listener at the moment of the call, so an entry also
        // proves that the new port was already in force when the networks were told.
        m_heard.push_back(services().incomingConnections->ListeningPort());
    }

  private:
    std::vector<uint16_t>& m_heard;
};

class IncomingConnectionsTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    IncomingConnectionsTest() {
        // The notice goes in before the first port is opened, so it is in place for whatever the
        // listener has to report from then on.
        localServices->userNotice = &notice;
        incoming.SetTransferReceiver(&transfers);
        port = testsupport::ListenOnFreeLoopbackPort(incoming);
    }

    // A caller that has been greeted.
    std::unique_ptr<RecordingConnection> Caller() {
        auto c = std::make_unique<RecordingConnection>();
        c->ConnectToAddress(Ip("127.0.0.1"), port);
        // A close ends the wait too, so a caller that is turned away fails at once on the greeting
        // instead of using up the whole wait.
        EXPECT_TRUE(RunUntil([&] { return c->received == "1" || c->closes > 0; })) << c->received;
        EXPECT_EQ(c->received, "1");
        return c;
    }
    // Sends a piece and lets it arrive on its own.
    void SendPiece(RecordingConnection& c, const std::string& piece) {
        ASSERT_TRUE(c.SendAll(piece));
        // Running the loop between two sends makes the listener read them apart. Sent back to
        // back, two pieces could merge into one read and the split would go untested.
        runner.RunFor(30);
    }
    // Runs until the caller was handed over or its negotiator closed.
    bool Settled(size_t offers, size_t closes) {
        // Both arguments are counts from before the request. A true result only says that one of
        // the two lists grew, so the test still has to check which one.
        return RunUntil([&] {
            return transfers.offers.size() > offers || incoming.closeReasons.size() > closes;
        });
    }

    NoticeRecorder notice;
    testsupport::RecordingIncoming incoming;
    testsupport::RecordingTransfers transfers;
    uint16_t port = 0;
    // Declared last and so destroyed first, while the notice and the listener are still alive.
    ServicesFixture localServices{services()};
};

TEST_F(IncomingConnectionsTest, GreetsAndHandsARequestSplitOverSeveralReadsToTheTransfers) {
    ASSERT_EQ(incoming.ListeningPort(), port);
    auto caller = Caller();
    ASSERT_EQ(incoming.Pending().size(), 1u);
    SendPiece(*caller, "GE");
    SendPiece(*caller, "T");
    // "GE" decides nothing; the "T" completes the verb and moves the negotiator on, although no
    // byte of the user name has come yet.
    EXPECT_EQ(incoming.Pending().front()->NegotiationStage(), CIncomingNegotiator::kReadingGet);
    SendPiece(*caller, "bob \"a b");
    SendPiece(*caller, ".mp3\"");
    // The closing quote is there but the number is not, so the line is still incomplete.
    EXPECT_TRUE(transfers.offers.empty());
    ASSERT_TRUE(caller->SendAll(" 1234"));
    ASSERT_TRUE(RunUntil([&] { return !transfers.offers.empty(); }));
    const auto& offer = transfers.offers[0];
    EXPECT_TRUE(offer.get);
    EXPECT_EQ(offer.request.user, "bob");
    EXPECT_EQ(offer.request.fileName, "a b.mp3");
    EXPECT_EQ(offer.request.number, 1234u);
    EXPECT_FALSE(offer.request.multiRange);
    // Handing over takes the negotiator off the pending list without recording a close reason; a
    // reason here would mean that the call was dropped as well.
    EXPECT_TRUE(incoming.Pending().empty());
    EXPECT_TRUE(incoming.closeReasons.empty());
    // The socket now belongs to the receiver and still carries the call.
    ASSERT_TRUE(transfers.taken[0]->SendAll("data"));
    // The double gathers everything received since the connection opened, so the greeting still
    // stands in front of the data.
    ASSERT_TRUE(RunUntil([&] { return caller->received == "1data"; }));
    ASSERT_TRUE(caller->SendAll("more"));
    ASSERT_TRUE(RunUntil([&] { return transfers.taken[0]->received == "more"; }));
}

// However the line is cut, the name and the offset are those of the whole line: the number is
// handed over once the caller has sent nothing for the quiet time, never at its first digit.
TEST_F(IncomingConnectionsTest, ARequestCutAnywhereGivesTheWholeNameAndNumber) {
    // Time now moves only through Advance, so however long the loop runs between two pieces, the
    // quiet time cannot run out by itself.
    platform::ManualClock clock;
    // The inner quotes make some cuts ambiguous. A cut at 14 leaves "bob "say "hi" " as the first
    // piece, where a quote and a blank look like the end of the name until "now.mp3" follows. A
    // cut at 24 leaves only the "1" of 1234.
    const std::string line = "bob \"say \"hi\" now.mp3\" 1234";
    auto expectWhole = [&](size_t offers, const std::string& trace) {
        // Exactly one more offer is wanted. A failure here leaves only the lambda, so the calling
        // test goes on with its next step.
        ASSERT_EQ(transfers.offers.size(), offers + 1) << trace;
        EXPECT_EQ(transfers.offers.back().request.user, "bob") << trace;
        EXPECT_EQ(transfers.offers.back().request.fileName, "say \"hi\" now.mp3") << trace;
        EXPECT_EQ(transfers.offers.back().request.number, 1234u) << trace;
    };
    // The line has 27 characters, so the cuts run from 1 to 26 and both pieces hold at least one
    // character.
    for (size_t cut = 1; cut < line.size(); ++cut) {
        size_t offers = transfers.offers.size();
        auto caller = Caller();
        SendPiece(*caller, "GET" + line.substr(0, cut));
        SendPiece(*caller, line.substr(cut));
        // The whole line has arrived by now, but the clock has not moved: another digit could
        // still follow the 4.
        EXPECT_EQ(transfers.offers.size(), offers) << cut;
        EXPECT_TRUE(incoming.closeReasons.empty()) << cut;
        clock.Advance(CIncomingNegotiator::kQuietMs);
        // No close has been recorded so far, so 0 makes an unexpected close end the wait, and the
        // check of the offers then fails.
        ASSERT_TRUE(Settled(offers, 0)) << cut;
        expectWhole(offers, std::to_string(cut));
    }

    // Three reads: a long pause right behind an inner quote, a short one inside the number.
    size_t offers = transfers.offers.size();
    auto slow = Caller();
    SendPiece(*slow, "GETbob \"say \"");
    // No digit has arrived yet, so this pause must not settle the line, even though the text ends
    // in a quote.
    clock.Advance(5000);
    runner.RunFor(20);
    SendPiece(*slow, "hi\" now.mp3\" 12");
    clock.Advance(CIncomingNegotiator::kQuietMs - 1);
    runner.RunFor(20);
    SendPiece(*slow, "34");
    // The "34" started the quiet time afresh. Since the "12" the clock has moved 2 * kQuietMs - 2
    // in all, yet only kQuietMs - 1 of that counts, so one more step is needed.
    clock.Advance(CIncomingNegotiator::kQuietMs - 1);
    runner.RunFor(20);
    EXPECT_EQ(transfers.offers.size(), offers);
    clock.Advance(1);
    ASSERT_TRUE(Settled(offers, 0));
    expectWhole(offers, "three reads");

    // A byte behind the number ends it at once, the clock standing still.
    auto prompt = Caller();
    SendPiece(*prompt, "SENDbob \"a.mp3\" 5");
    SendPiece(*prompt, "6 ");
    // The count in "offers" dates from before the slow caller, so 2 stands for that caller's offer
    // and this one.
    ASSERT_EQ(transfers.offers.size(), offers + 2);
    EXPECT_EQ(transfers.offers.back().request.number, 56u);
    EXPECT_TRUE(incoming.closeReasons.empty());
}

TEST_F(IncomingConnectionsTest, RequestLinesAreParsedOrRefusedWithTheirReason) {
    struct Row {
        // A std::string can hold the zero byte that ends some rows. Those rows give their length,
        // such as 9 for "GETbobby" and its zero, because a plain literal would be cut at the zero.
        std::string bytes;   // everything after the greeting
        // The reason tells which part of the line failed. For GET, 382 is a user name without a
        // blank behind it, 383 a missing opening quote, 384 a missing closing quote, 385 no blank
        // after the name, and 386 a bad number. SEND has the same five steps as 386 to 390, so 386
        // alone does not tell the verb.
        std::string reason;  // empty: handed over
        // The user may be empty, as in the row "GET "x" 0"; the file name comes through exactly as
        // sent, with inner quotes and backslashes.
        std::string user, file;
        // Digits are read up to the first other character, so "7x" gives 7. The value may exceed
        // 32 bits, as 5000000000 does, and one too large for 64 bits stays at UINT64_MAX instead
        // of wrapping.
        uint64_t number;
        // Set by an "M" in place of the number, which only GET accepts; the same letter after SEND
        // is refused with 390.
        bool multiRange;
    } rows[] = {
        {"GETbob \"a b.mp3\" 1234", "", "bob", "a b.mp3", 1234, false},
        {"GETbob \"a b.mp3\" M", "", "bob", "a b.mp3", 0, true},
        {"GETbob \"say \"hi\" now.mp3\" 7x", "", "bob", "say \"hi\" now.mp3", 7, false},
        {"GETbob \"..\\..\\win.ini\" 5000000000", "", "bob", "..\\..\\win.ini", 5'000'000'000,
         false},
        {"GETbob \"x\" 99999999999999999999999", "", "bob", "x", UINT64_MAX, false},
        {"GET \"x\" 0", "", "", "x", 0, false},
        {"SENDbob \"a.mp3\" 5", "", "bob", "a.mp3", 5, false},
        {std::string("GETbobby\0", 9), "Error negotiating 382", "", "", 0, false},
        {"GETbob x\" 1", "Error negotiating 383", "", "", 0, false},
        {std::string("GETbob \"x 1\0", 12), "Error negotiating 384", "", "", 0, false},
        {"GETbob \"a b.mp3\"M", "Error negotiating 385", "", "", 0, false},
        {"GETbob \"x\" -1", "Error negotiating 386", "", "", 0, false},
        {std::string("SENDbob\0", 8), "Error negotiating 386", "", "", 0, false},
        {"SENDbob\"x\" 5", "Error negotiating 387", "", "", 0, false},
        {std::string("SENDbob \"x 5\0", 13), "Error negotiating 388", "", "", 0, false},
        {"SENDbob \"x\"5", "Error negotiating 389", "", "", 0, false},
        {"SENDbob \"x\" M", "Error negotiating 390", "", "", 0, false},
        // A line that fills the request buffer without a blank can grow no longer.
        {"GET" + std::string(CIncomingNegotiator::kRequestLimit, 'u'), "Error negotiating 382", "",
         "", 0, false},
    };
    for (const Row& r : rows) {
        // Rows of both kinds add to the same two lists, so each row starts from fresh counts.
        size_t offers = transfers.offers.size(), closes = incoming.closeReasons.size();
        auto caller = Caller();
        ASSERT_TRUE(caller->SendAll(r.bytes));
        ASSERT_TRUE(Settled(offers, closes)) << r.bytes;
        if (r.reason.empty()) {
            ASSERT_EQ(transfers.offers.size(), offers + 1) << r.bytes;
            const auto& o = transfers.offers.back();
            EXPECT_EQ(o.get, r.bytes.starts_with("GET")) << r.bytes;
            EXPECT_EQ(o.request.user, r.user) << r.bytes;
            EXPECT_EQ(o.request.fileName, r.file) << r.bytes;
            EXPECT_EQ(o.request.number, r.number) << r.bytes;
            EXPECT_EQ(o.request.multiRange, r.multiRange) << r.bytes;
        } else {
            ASSERT_EQ(incoming.closeReasons.size(), closes + 1) << r.bytes;
            EXPECT_EQ(incoming.closeReasons.back(), r.reason) << r.bytes;
            // The reason is recorded on the listener's side; the caller learns of the close only
            // when its own socket event is delivered, so this needs a wait of its own.
            EXPECT_TRUE(RunUntil([&] { return caller->closes == 1; })) << r.bytes;
        }
    }
    EXPECT_TRUE(incoming.Pending().empty());
}

TEST_F(IncomingConnectionsTest, SilentCallersAreClosedAfterThirtySeconds) {
    platform::ManualClock clock;
    auto silent = Caller();
    auto afterGet = Caller();
    SendPiece(*afterGet, "GET");
    auto notSend = Caller();
    // Four bytes that spell neither verb do not close the caller. It stays undecided, as if it had
    // sent nothing, and times out with the same number as the silent one.
    SendPiece(*notSend, "SENT");
    auto halfLine = Caller();
    SendPiece(*halfLine, "SENDbob \"a.mp3");
    ASSERT_EQ(incoming.Pending().size(), 4u);
    // The clock stood still while all four called, so they are equally old. At exactly kTimeoutMs
    // nobody is closed; the limit has to be exceeded.
    clock.Advance(CIncomingNegotiator::kTimeoutMs);
    incoming.CheckTimeouts();
    // Gives a close that came too early the chance to be delivered, so that the count of 4 below
    // means something.
    runner.RunFor(20);
    EXPECT_EQ(incoming.Pending().size(), 4u);
    clock.Advance(1);
    incoming.CheckTimeouts();
    ASSERT_TRUE(RunUntil([&] { return incoming.Pending().empty(); }));
    // The reasons come in the order of the calls. The number in brackets is the stage reached: 0
    // with no verb recognised, 10 after "GET", 20 after "SEND".
    EXPECT_EQ(
        incoming.closeReasons,
        (std::vector<std::string>{"Timed out negotiating (0)", "Timed out negotiating (10)",
                                  "Timed out negotiating (0)", "Timed out negotiating (20)"}));
    EXPECT_TRUE(RunUntil(
        [&] { return silent->closes && afterGet->closes && notSend->closes && halfLine->closes; }));
    EXPECT_TRUE(transfers.offers.empty());
}

TEST_F(IncomingConnectionsTest, HandshakeBlocksGoToThePeerNetworkByKindAndMode) {
    testsupport::FakePeerEngine engine;
    struct Row {
        // The first byte of a 16-byte block, which picks the taker. In this table 0x50 and 0x57
        // are accepted only by a primary engine, 0x52 in both modes, and 0x11 not at all.
        int kind;
        bool primary;
        bool engineSet;
        std::string taker;  // empty: closed
    } rows[] = {
        {0x50, true, true, "link"},
        {0x50, false, true, ""},
        {0x52, true, true, "secondary 0"},
        {0x52, false, true, "secondary 0"},
        {0x57, true, true, "member"},
        {0x57, false, true, ""},
        {0x11, true, true, ""},
        {0x50, true, false, ""},
    };
    for (const Row& r : rows) {
        engine.calls.clear();
        engine.primary = r.primary;
        // The engine is local to this test while the listener belongs to the fixture. The last row
        // sets a null pointer, so the listener no longer refers to the engine when the test ends;
        // keep such a row last when adding others.
        incoming.SetPeerEngine(r.engineSet ? &engine : nullptr);
        auto caller = Caller();
        std::string block(16, '\x07');
        block[0] = static_cast<char>(r.kind);
        // Five bytes are already more than either verb needs, yet the caller must stay pending
        // until all 16 have come.
        SendPiece(*caller, block.substr(0, 5));
        ASSERT_EQ(incoming.Pending().size(), 1u);
        ASSERT_TRUE(caller->SendAll(block.substr(5)));
        ASSERT_TRUE(RunUntil([&] { return incoming.Pending().empty(); })) << r.kind;
        if (r.taker.empty()) {
            EXPECT_TRUE(engine.calls.empty()) << r.kind;
            EXPECT_TRUE(RunUntil([&] { return caller->closes == 1; }))
                << r.kind << " " << r.primary;
        } else {
            // Comparing the whole list also catches a block that was offered to a second taker.
            EXPECT_EQ(engine.calls, std::vector<std::string>{r.taker});
            // The calls are cleared for each row but the taken connections are not, so this row's
            // connection is the last one.
            ASSERT_TRUE(engine.taken.back()->SendAll("peer"));
            EXPECT_TRUE(RunUntil([&] { return caller->received == "1peer"; }));
            EXPECT_EQ(caller->closes, 0);
        }
    }
    // A block's bytes are never taken for "GET" or "SEND" part way.
    EXPECT_TRUE(transfers.offers.empty());
}

TEST_F(IncomingConnectionsTest, TheCallerAConnectionTestWaitsForIsReportedOnceAndLetGo) {
    EXPECT_TRUE(incoming.HoldsTestPort(port));
    // The sum is an int and is cast back to 16 bits; were the port 65535, it would become 0.
    EXPECT_FALSE(incoming.HoldsTestPort(static_cast<uint16_t>(port + 1)));
    int reports = 0;
    incoming.ReportNextFrom(Ip("127.0.1.8"), [&] { ++reports; });
    // A caller from elsewhere is a caller as ever.
    auto peer = Caller();
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(incoming.Pending().size(), 1u);

    // The next connections leave from this address. The listener is already open and keeps its
    // own.
    settings.SetString("!BindAddress", "127.0.1.8");
    RecordingConnection server;
    server.ConnectToAddress(Ip("127.0.0.1"), port);
    // The report and the close reach the test as separate events, so the wait covers both.
    ASSERT_TRUE(RunUntil([&] { return reports == 1 && server.closes > 0; }));
    EXPECT_EQ(incoming.Pending().size(), 1u) << "the test server is not kept";
    // Reported once: the next caller from there is a caller as ever.
    auto again = Caller();
    // The bind address is still set, so this caller matches the awaited address again and the
    // count shows that the wait is over.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(incoming.Pending().size(), 2u);
}

// A port another program holds: the listener stays where it was (or, with none, the client is
// passive) and the notice names the port and the system's reason; once free, the port opens, and
// the old port closes only then. The networks hear of every move.
TEST_F(IncomingConnectionsTest, APortAlreadyTakenLeavesTheListenerWhereItWasAndSaysWhy) {
    // Declared before the manager so that it outlives the network writing to it. The failed moves
    // below add no entry, and neither does the port opened by the fixture, because the manager did
    // not exist then.
    std::vector<uint16_t> heard;
    CNetworkManager networks(
        {[&] { return std::unique_ptr<CNetwork>(std::make_unique<PortWatch>(heard)); }});
    localServices->networkManager = &networks;
    // The watching network asks this service for the port, so it must be set before the first
    // change.
    localServices->incomingConnections = &incoming;
    EXPECT_TRUE(notice.shown.empty());
    testsupport::HeldLoopbackPort blocker;
    const uint16_t taken = blocker.Port();
    // The part that both failure notices share; only the ending tells whether an old port is still
    // open.
    const std::string why = "Could not open a TCP/IP port for listening.\r\nPort " +
                            std::to_string(taken) + ": Address in use\r\n";

    EXPECT_FALSE(incoming.SetListenPort(taken));
    EXPECT_EQ(incoming.ListeningPort(), port);
    EXPECT_EQ(notice.shown, std::vector<std::string>{why + "Tulgo keeps listening on port " +
                                                     std::to_string(port) + "."});
    // The returned connection is dropped at once; the greeting checks inside the helper are the
    // whole test.
    Caller();  // the old port still greets

    // Without a listener, the client is passive.
    EXPECT_TRUE(incoming.SetListenPort(0));
    EXPECT_FALSE(incoming.SetListenPort(taken));
    EXPECT_EQ(incoming.ListeningPort(), 0);
    ASSERT_EQ(notice.shown.size(), 2u);
    EXPECT_EQ(notice.shown.back(), why + "(Tulgo is now in passive firewalled mode.)");
    RecordingConnection refused;
    refused.ConnectToAddress(Ip("127.0.0.1"), port);
    ASSERT_TRUE(RunUntil([&] { return refused.closes == 1; }));
    // The close came without a connect before it, so the old port was really shut and did not
    // merely end the call.
    EXPECT_EQ(refused.connects, 0);

    // Freed, the port opens; moving on from it closes it.
    blocker.Release();
    EXPECT_TRUE(incoming.SetListenPort(taken));
    EXPECT_EQ(incoming.ListeningPort(), taken);
    // The helper dials "port", so it has to follow the listener, while "first" keeps the old
    // number for the way back.
    const uint16_t first = std::exchange(port, taken);
    Caller();
    EXPECT_TRUE(incoming.SetListenPort(first));
    port = first;
    Caller();
    RecordingConnection gone;
    gone.ConnectToAddress(Ip("127.0.0.1"), taken);
    ASSERT_TRUE(RunUntil([&] { return gone.closes == 1; }));
    EXPECT_EQ(gone.connects, 0);
    // Port 0 closes it without a notice.
    EXPECT_TRUE(incoming.SetListenPort(0));
    EXPECT_EQ(incoming.ListeningPort(), 0);
    // Still the two notices of the failed moves: neither a successful move nor a wanted close
    // shows one.
    EXPECT_EQ(notice.shown.size(), 2u);
    EXPECT_EQ(incoming.Listener()->State(),
              ConnState::Listening);  // until the close is delivered
    ASSERT_TRUE(RunUntil([&] { return incoming.Listener()->State() == ConnState::Idle; }));
    // The networks heard of each port the listener moved to, and of nothing else.
    EXPECT_EQ(heard, (std::vector<uint16_t>{0, taken, first, 0}));
}

TEST_F(IncomingConnectionsTest, AFloodOfSilentCallersDropsTheOldestFirst) {
    // Up to kDropOldestAbove + 1 callers may be pending, so three more than that must cost exactly
    // the three oldest their place.
    const size_t callers = CIncomingConnections::kDropOldestAbove + 4;
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    // Both ends of each connection live in this process, so a caller takes two descriptors; 200
    // are left for everything else.
    if (r.rlim_cur < 2 * callers + 200) {
        // The soft limit cannot be raised above the hard one, so it is read again afterwards to
        // see whether enough was granted.
        rlimit more{std::min<rlim_t>(r.rlim_max, 2 * callers + 200), r.rlim_max};
        setrlimit(RLIMIT_NOFILE, &more);
        getrlimit(RLIMIT_NOFILE, &r);
    }
    if (r.rlim_cur < 2 * callers + 200) GTEST_SKIP() << "open-file limit too low";
    std::vector<int> fds;
    // A few at a time: the listening backlog is 5.
    while (fds.size() < callers) {
        size_t before = fds.size();
        for (int k = 0; k < 4 && fds.size() < callers; ++k)
            fds.push_back(testsupport::StartLoopbackCaller(port));
        // Up to the limit nobody is dropped; beyond it each new caller pushes one out. With all
        // callers in, "want" is three less than their number and three closes are expected.
        size_t want = std::min(fds.size(), CIncomingConnections::kDropOldestAbove + 1);
        ASSERT_TRUE(RunUntil([&] {
            return incoming.Pending().size() == want &&
                   incoming.closeReasons.size() == fds.size() - want;
        })) << before
            << " " << incoming.Pending().size();
    }
    EXPECT_EQ(incoming.closeReasons, std::vector<std::string>(3, "Error Negotiating 270"));
    // The oldest callers were the ones dropped: greeted, then the end of the stream.
    auto ended = [&](size_t i) {
        char b[4];
        ssize_t n;
        // Reads away the greeting first. A result of 0 is the end of the stream and a negative one
        // means that nothing has arrived, so the sockets must not block, or a living caller would
        // hang the loop.
        while ((n = recv(fds[i], b, sizeof b, 0)) > 0) {
        }
        return n == 0;
    };
    std::vector<bool> gone(fds.size(), false);
    ASSERT_TRUE(RunUntil([&] {
        // A caller once seen as ended stays marked, so the three may end in different passes of
        // the loop.
        for (size_t i = 0; i < 3; ++i) gone[i] = gone[i] || ended(i);
        return gone[0] && gone[1] && gone[2];
    }));
    for (size_t i = 3; i < fds.size(); ++i) EXPECT_FALSE(ended(i)) << i;
    for (int fd : fds) close(fd);
    // Closing the callers' ends must empty the list as well. So many closes take a while to be
    // delivered, hence the longer limit.
    ASSERT_TRUE(RunUntil([&] { return incoming.Pending().empty(); }, 20000));
}

}  // namespace
