/*
 * Drives secondary connections against a recording host, a registry and a far end. Most requests
 * go straight to Dispatch; the byte path tests send enciphered frames and run the event loop.
 * Results show up as recorded service calls, index counts, the connection's own texts and frames
 * at the far end. A closed connection gives up its socket at once but leaves the registry only
 * when the loop delivers the close, so tests save its id beforehand and wait for the count. Timer
 * tests step a manual clock and tick the registry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peernet/PeerMessages.h"
#include "peernet/SecondaryConnection.h"
#include "platform/Clock.h"
#include "tests/peernet/SecondaryFixture.h"

namespace {

using testsupport::Frame;
using testsupport::Payload;
using Bytes = std::vector<uint8_t>;

// Passes the client test of message 900, since it ends in "available" and is long enough; a text
// that fails makes the connection foreign and silences it.
constexpr char kAvailable[] = "Shared 3 of 3 available";
const std::string kNetAtLimit(63, 'n');
const std::string kUserAtLimit(61, 'u');
const std::string kMp3PathAtLimit = std::string(896, 'p') + ".mp3";

// One request of the catalogue and what it comes to: taken (something happens), ignored
// (nothing at all) or the close with its overflow message.
struct CatalogueRow {
    std::string what;
    uint16_t type;
    Bytes payload;
    int overflow = 0;  // the message number of the close, 0 for none
    // Read only when overflow is 0: a closing row is judged by its close reason, not by its
    // effects.
    bool takes = false;
};

// These three builders set overflow and takes together, so a row cannot claim both a close and an
// effect.
CatalogueRow Takes(std::string what, uint16_t type, const Bytes& payload) {
    return {std::move(what), type, payload, 0, true};
}
CatalogueRow Ignores(std::string what, uint16_t type, const Bytes& payload) {
    return {std::move(what), type, payload, 0, false};
}
CatalogueRow Closes(std::string what, uint16_t type, const Bytes& payload, int message) {
    return {std::move(what), type, payload, message, false};
}

// Requests of a network text and a user id text (and what follows them), by the order of
// their limits.
void TwoTextRows(std::vector<CatalogueRow>& rows, uint16_t type, size_t netLimit, int netCheck,
                 int userCheck, const std::string& tail = "") {
    // Chars(n) writes n characters and a NUL, so the arguments are text lengths without the
    // terminator. The two closing rows below move one length past its limit and keep the other at
    // it, so just one check can fire.
    auto make = [&](size_t net, size_t user) {
        return Bytes(Payload().Chars(net, 'n').Chars(user, 'u').Raw(tail));
    };
    std::string t = std::to_string(type);
    rows.push_back(Takes(t + " at the limits", type, make(netLimit, 61)));
    rows.push_back(Closes(t + " network over", type, make(netLimit + 1, 61), netCheck));
    rows.push_back(Closes(t + " user over", type, make(netLimit, 62), userCheck));
    // Without a NUL the user text has no end inside the payload. That is ignored, whereas an
    // overlong text closes the connection.
    rows.push_back(Ignores(t + " user text runs past the payload", type,
                           Payload().Chars(netLimit, 'n').Raw("uuu")));
}

// The three text checks of a transfer type have consecutive message numbers: from 768 they are 768
// for the network, 769 for the user and 770 for the path, and the next type starts at 771.
void TransferRows(std::vector<CatalogueRow>& rows, uint16_t type, int firstCheck,
                  const Bytes& trailer) {
    auto make = [&](size_t net, size_t user, size_t path) {
        Bytes b = Payload().Chars(net, 'n').Chars(user, 'u').Chars(path, 'p');
        b.insert(b.end(), trailer.begin(), trailer.end());
        return b;
    };
    std::string t = std::to_string(type);
    rows.push_back(Takes(t + " at the limits", type, make(63, 61, 900)));
    rows.push_back(Closes(t + " network over", type, make(64, 61, 900), firstCheck));
    rows.push_back(Closes(t + " user over", type, make(63, 62, 900), firstCheck + 1));
    rows.push_back(Closes(t + " path over", type, make(63, 61, 901), firstCheck + 2));
    Bytes cut = make(63, 61, 900);
    // Takes off the trailer and one byte more, the path's NUL.
    cut.resize(cut.size() - trailer.size() - 1);
    rows.push_back(Ignores(t + " path runs past the payload", type, cut));
    if (!trailer.empty()) {
        Bytes shortTrailer = make(63, 61, 900);
        shortTrailer.pop_back();
        rows.push_back(Ignores(t + " trailing field cut", type, shortTrailer));
    }
}

std::vector<CatalogueRow> Catalogue() {
    std::vector<CatalogueRow> rows;
    // 900: at most 200 bytes.
    rows.push_back(Takes("900 availability", 900, Payload().Text(kAvailable)));
    // 189 + 10 characters and the NUL make 200; the next row has one more. Both end in "
    // available", so length alone decides between them.
    rows.push_back(
        Takes("900 of 200 bytes", 900, Payload().Text(std::string(189, 'x') + " available")));
    rows.push_back(
        Ignores("900 of 201 bytes", 900, Payload().Text(std::string(190, 'x') + " available")));
    rows.push_back(Ignores("900 text runs past the payload", 900, Payload().Raw(kAvailable)));
    // 909: at most 96.
    rows.push_back(Ignores("909 of 97 bytes", 909, Payload().Chars(96)));
    // 910: at most 96, exactly text + 7.
    rows.push_back(Takes("910 at the limit", 910, Payload().Chars(61).U32(1).U16(2)));
    // 62 characters are one over the text limit, and 62 + 7 = 69 bytes still pass the length test,
    // so the text check is reached.
    rows.push_back(Closes("910 text over", 910, Payload().Chars(62).U32(1).U16(2), 751));
    rows.push_back(Ignores("910 a byte too long", 910, Payload().Chars(10).U32(1).U16(2).U8(0)));
    rows.push_back(Ignores("910 a byte short", 910, Payload().Chars(10).U32(1).U8(2)));
    // 90 + 7 = 97 bytes. The text is also far over 61, yet this is ignored and not closed: the
    // length test comes first.
    rows.push_back(Ignores("910 over 96 bytes", 910, Payload().Chars(90).U32(1).U16(2)));
    // 1001: at most 1024, exact.
    rows.push_back(Takes("1001 name at the limit", 1001, Payload().Chars(61, 'b').U16(3).U16(1)));
    rows.push_back(Closes("1001 name over", 1001, Payload().Chars(62, 'b').U16(3).U16(1), 752));
    rows.push_back(
        Ignores("1001 a byte too long", 1001, Payload().Text("bob").U16(3).U16(1).U8(0)));
    rows.push_back(Ignores("1001 over 1024 bytes", 1001, Payload().Chars(1030).U16(3).U16(1)));
    // 4001: exactly path + 35.
    rows.push_back(Takes("4001 path at the limit", 4001, Payload().FileName(1024).Record(9, 9)));
    rows.push_back(Closes("4001 path over", 4001, Payload().FileName(1025).Record(9, 9), 753));
    rows.push_back(
        Ignores("4001 a byte too long", 4001, Payload().FileName(20).Record(9, 9).U8(0)));
    rows.push_back(Ignores("4001 a byte short", 4001, Payload().FileName(20).Record(9, 9).Cut(1)));
    // 4003: folder, then entries inside the length.
    rows.push_back(Takes("4003 folder and name at the limit", 4003,
                         Payload().Chars(500, 'd').FileName(500).Record(9, 9)));
    rows.push_back(
        Closes("4003 folder over", 4003, Payload().Chars(501, 'd').FileName(8).Record(9, 9), 754));
    rows.push_back(
        Closes("4003 name over", 4003, Payload().Chars(5, 'd').FileName(501).Record(9, 9), 755));
    rows.push_back(Ignores("4003 folder alone", 4003, Payload().Chars(5, 'd')));
    rows.push_back(
        Ignores("4003 record cut", 4003, Payload().Chars(5, 'd').FileName(8).Record(9, 9).Cut(1)));
    rows.push_back(
        Ignores("4003 name runs past the payload", 4003, Payload().Chars(5, 'd').Raw("song.mp3")));
    // 5001, 5100, 5199: the network text may have 64 characters.
    TwoTextRows(rows, 5001, 64, 757, 756);
    rows.push_back(
        Takes("5100 at the limits", 5100, Payload().Chars(64, 'n').Chars(61, 'u').Chars(900, 'm')));
    // The numbers do not follow the order of the texts: here, as for 5001, the network's is the
    // higher one, while 7001 and 7002 have it lower.
    rows.push_back(
        Closes("5100 network over", 5100, Payload().Chars(65, 'n').Chars(61, 'u').Text("hi"), 759));
    rows.push_back(
        Closes("5100 user over", 5100, Payload().Chars(64, 'n').Chars(62, 'u').Text("hi"), 758));
    rows.push_back(Ignores("5100 message runs past the payload", 5100,
                           Payload().Text("net").Text("user").Raw("hi")));
    rows.push_back(Takes("5199 at the limits", 5199,
                         Payload().Text("net").Chars(61, 'u').Raw("ABCDEFGHIJKL").Chars(64, 's')));
    // The message id between the texts is 12 raw bytes without a NUL, so it is found by count and
    // the status starts right after it.
    rows.push_back(Closes("5199 user over", 5199,
                          Payload().Text("net").Chars(62, 'u').Raw("ABCDEFGHIJKL").Text("SENT"),
                          760));
    rows.push_back(Closes("5199 status over", 5199,
                          Payload().Text("net").Chars(61, 'u').Raw("ABCDEFGHIJKL").Chars(65, 's'),
                          761));
    rows.push_back(
        Ignores("5199 message id cut", 5199, Payload().Text("net").Text("user").Raw("ABCDEFGHI")));
    // 6001, 6002, 6005.
    rows.push_back(Takes("6001 first text at the limit", 6001,
                         Payload().U32(1).U32(0).Chars(400, 'k').Text("")));
    rows.push_back(Takes("6001 second text at the limit", 6001,
                         Payload().U32(1).U32(0).Text("").Chars(400, 'k')));
    rows.push_back(
        Closes("6001 first over", 6001, Payload().U32(1).U32(0).Chars(401).Text(""), 762));
    rows.push_back(
        Closes("6001 second over", 6001, Payload().U32(1).U32(0).Text("a").Chars(401), 763));
    // Either text may be empty, as the rows at the limit show, but a search needs at least one.
    rows.push_back(Ignores("6001 both empty", 6001, Payload().U32(1).U32(0).Text("").Text("")));
    rows.push_back(Ignores("6001 second text runs past the payload", 6001,
                           Payload().U32(1).U32(0).Text("love").Raw("x")));
    rows.push_back(Ignores("6001 without texts", 6001, Payload().U32(1).U32(0)));
    // The length must be exactly 24 = 4 + 4 + 16; one byte less or more is ignored.
    rows.push_back(Takes("6002 of 24", 6002, Payload().U32(1).U32(0).Zeros(16)));
    rows.push_back(Ignores("6002 of 23", 6002, Payload().U32(1).U32(0).Zeros(15)));
    rows.push_back(Ignores("6002 of 25", 6002, Payload().U32(1).U32(0).Zeros(17)));
    // 7001, 7002: the network text has 63.
    TwoTextRows(rows, 7001, 63, 764, 765);
    TwoTextRows(rows, 7002, 63, 766, 767);
    // 8001..8040.
    TransferRows(rows, 8001, 768, {1});
    TransferRows(rows, 8010, 771, {});
    TransferRows(rows, 8020, 774, {5, 0, 2, 0});
    TransferRows(rows, 8030, 777, {3, 0, 0, 0});
    TransferRows(rows, 8040, 780, {});
    // 9101: at most 4.
    rows.push_back(Takes("9101 of 4", 9101, Payload().U32(0)));
    rows.push_back(Ignores("9101 of 5", 9101, Payload().U32(0).U8(0)));
    // Types outside the catalogue and the keepalive.
    rows.push_back(Ignores("unknown type", 1234, Payload().Text("x")));
    rows.push_back(Ignores("reply type sent up", 6010, Payload().U32(1).U32(2).U16(3)));
    rows.push_back(Ignores("keepalive", 65000, {}));
    return rows;
}

class SecondaryCatalogueTest : public testsupport::SecondaryTest {
  protected:
    // All a request can change: datagram requests, routed packets, listings, the index, the
    // connection's texts and searches.
    std::string Effects(const CSecondaryConnection* c) {
        // Builds one text from what a request can touch, so that a single comparison before and
        // after shows whether it did anything. A new kind of effect has to be added here, or a row
        // that should be ignored could pass while causing it.
        std::string s;
        for (const std::string& call : host.udp.calls) s += call + "\n";
        s += "routed " + std::to_string(host.routed.size());
        s += " refresh " + std::to_string(host.channelRefreshes);
        s += " files " + std::to_string(host.engine.IndexSize());
        s += " searches " + std::to_string(c->SearchCount());
        s += " avail " + c->AvailabilityText() + " user " + c->UserIdText();
        s += " prev " + c->PreviousUserIdText();
        return s;
    }
};

TEST_F(SecondaryCatalogueTest, EachRequestHasItsLengthTestAndItsTextLimits) {
    for (const CatalogueRow& row : Catalogue()) {
        SCOPED_TRACE(row.what);
        Attached a = Attach();
        ASSERT_NE(a.conn, nullptr);
        // Logged in and with an announced former name, so that 910 has something to send.
        Login(a.conn, "alice123");
        // The announced name is the connection's own, since a name that is not believed would
        // leave 910 with nothing to send.
        Dispatch(a.conn, 909, Payload().Text(a.conn->UserIdText()));
        // Taken after the setup, so that login and 909 do not count as effects of the row.
        std::string before = Effects(a.conn);
        Dispatch(a.conn, row.type, row.payload);
        if (row.overflow != 0) {
            EXPECT_EQ(a.conn->CloseReason(), "Msg overflow (" + std::to_string(row.overflow) + ")");
            EXPECT_EQ(a.conn->Socket(), platform::kInvalidSocket);
        } else {
            EXPECT_EQ(a.conn->Socket() != platform::kInvalidSocket, true);
            if (row.takes)
                EXPECT_NE(Effects(a.conn), before);
            else
                EXPECT_EQ(Effects(a.conn), before);
        }
        // Drops the connection and the recorded calls, so that no row sees those of the one before
        // it.
        registry.Reset();
        host.udp.calls.clear();
    }
}

TEST_F(SecondaryCatalogueTest, AnOverlongTextClosesAndTheConnectionWithdrawsItself) {
    Attached a = Attach();
    Login(a.conn, "alice123");
    Dispatch(a.conn, 4001, Payload().Text("music\\one.mp3").Record(100, 100));
    Dispatch(a.conn, 6001, Payload().U32(9).U32(0).Text("love").Text(""));
    // Kept because the connection object must not be used once the registry has dropped it.
    uint16_t id = a.conn->Id();
    EXPECT_EQ(host.engine.GetFileCount(id), 1u);
    Dispatch(a.conn, 5001, Payload().Text("net").Chars(62));
    ASSERT_TRUE(RunUntil([&] { return registry.Count() == 0; }));
    // The file indexed above goes with its owner, although the secondary never sent a removal.
    EXPECT_EQ(host.engine.GetFileCount(id), 0u);
    EXPECT_TRUE(RunUntil([&] { return a.end->closed; }));
}

TEST_F(SecondaryCatalogueTest, RequestsBecomeTheirDatagramExchanges) {
    Attached a = Attach();
    Login(a.conn, "alice123", 6699, 9);
    std::string me = a.conn->UserIdText();
    std::string id = std::to_string(a.conn->Id());
    std::string ip = std::to_string(a.conn->PeerIp());
    // The expected texts contain the id, address and user id text given at run time. In 8020 the
    // number is split in halves: 0x20005 has 2 in the upper one and position 5 in the lower, which
    // reads as busy; 0x10005 has 1 in the upper half and, like 0, counts as not shared.
    struct Case {
        uint16_t type;
        Bytes payload;
        std::string call;
    } cases[] = {
        {5001, Payload().Text("Tulgo 0a0b0c0d1b58").Text("bob_1"),
         "whois|" + id + "|Tulgo 0a0b0c0d1b58|bob_1"},
        {5100, Payload().Text("N").Text("bob_1").Text("hello there"),
         "message|" + me + "|N|bob_1|hello there"},
        {5199, Payload().Text("N").Text("bob_1").Raw("ABCDEFGHIJKL").Text("SENT"),
         "ack|N|bob_1|ABCDEFGHIJKL|SENT"},
        {7001, Payload().Text("N").Text("bob_1"), "browse|" + id + "|N|bob_1"},
        {7002, Payload().Text("N").Text("bob_1"), "cancel-browse|" + id + "|N|bob_1"},
        {8001, Payload().Text("N").Text("bob_1").Text("a\\b.mp3").U8(1),
         "transfer|1|N|bob_1|a\\b.mp3|" + me + "|9|queue|0|0|0|"},
        {8010, Payload().Text("N").Text("bob_1").Text("a\\b.mp3"),
         "transfer|2|N|bob_1|a\\b.mp3|" + me + "|0|-|" + ip + "|6699|0|"},
        {8030, Payload().Text("N").Text("bob_1").Text("a\\b.mp3").U32(12),
         "transfer|5|N|bob_1|a\\b.mp3|" + me + "|0|-|0|0|12|"},
        {8040, Payload().Text("N").Text("bob_1").Text("a\\b.mp3"),
         "transfer|4|N|bob_1|a\\b.mp3|" + me + "|0|-|" + ip + "|6699|0|"},
        // The refusal's reason: a busy queue position, anything else is "not shared".
        {8020, Payload().Text("N").Text("bob_1").Text("a\\b.mp3").U32(0x20005),
         "transfer|3|N|bob_1|a\\b.mp3|" + me + "|0|-|0|0|0|Busy (5 in queue)"},
        {8020, Payload().Text("N").Text("bob_1").Text("a\\b.mp3").U32(0),
         "transfer|3|N|bob_1|a\\b.mp3|" + me + "|0|-|0|0|0|File not shared"},
        {8020, Payload().Text("N").Text("bob_1").Text("a\\b.mp3").U32(0x10005),
         "transfer|3|N|bob_1|a\\b.mp3|" + me + "|0|-|0|0|0|File not shared"},
    };
    for (const Case& c : cases) {
        // Cleared each time, so a size of 1 means that this request made exactly one call.
        host.udp.calls.clear();
        Dispatch(a.conn, c.type, c.payload);
        ASSERT_EQ(host.udp.calls.size(), 1u) << c.type;
        EXPECT_EQ(host.udp.calls[0], c.call);
    }
    // Without the service the same requests go nowhere.
    host.withUdp = false;
    host.udp.calls.clear();
    for (const Case& c : cases) Dispatch(a.conn, c.type, c.payload);
    EXPECT_TRUE(host.udp.calls.empty());
    // A missing service is not held against the secondary, so its connection stays.
    EXPECT_NE(a.conn->Socket(), platform::kInvalidSocket);
}

TEST_F(SecondaryCatalogueTest, LoginAnswersWithTheIdAndNamesTheSecondary) {
    Attached a = Attach();
    uint16_t id = a.conn->Id();
    EXPECT_GE(id, 10000);
    EXPECT_LE(id, 64999);
    // The id becomes the suffix of the secondary's user id text, so it must differ from the host's
    // own suffix.
    EXPECT_NE(id, host.suffix);
    EXPECT_TRUE(a.conn->UserIdText().starts_with("User"));
    EXPECT_TRUE(a.conn->Firewalled());
    Login(a.conn, "alice123", 6699, 5);
    ASSERT_TRUE(WaitFrames(*a.end, 1));
    // The id goes out low byte first: 12345 = 0x3039 would be 39 30.
    EXPECT_EQ(a.end->frames[0], (Frame{1120, {uint8_t(id), uint8_t(id >> 8)}}));
    EXPECT_EQ(a.conn->UserIdText(), "alice123_" + std::to_string(id));
    EXPECT_EQ(a.conn->ConnectionType(), 5);
    EXPECT_EQ(a.conn->TcpPort(), 6699);
    EXPECT_FALSE(a.conn->Firewalled());
}

// A secondary whose availability text fails the client test stays attached and alive but gets
// no answer to anything.
TEST_F(SecondaryCatalogueTest, ClientTestOfTheAvailabilityText) {
    // The cases put the line at 12 characters and an ending of "available" with at most one
    // closing parenthesis behind it. The full stop, the second parenthesis and the missing last
    // letter each break the ending.
    struct Case {
        std::string text;
        bool foreign;
    } cases[] = {
        {"3 of 3 available", false},  {"8998 2 in queue (0 of 3 available)", false},
        {"x  available", false},  // 12 characters
        {"x available", true},    // 11
        {"3 of 3 availabl", true},    {"3 of 3 available.", true},
        {"3 of 3 available))", true}, {"", true},
    };
    for (const Case& c : cases) {
        Attached a = Attach();
        Dispatch(a.conn, 900, Payload().Text(c.text));
        EXPECT_EQ(a.conn->Foreign(), c.foreign) << c.text;
        EXPECT_EQ(a.conn->AvailabilityText(), c.foreign ? "" : c.text);
        registry.Reset();
    }
}

TEST_F(SecondaryCatalogueTest, AForeignSecondaryGetsKeepalivesAndHostPushesButNoAnswers) {
    // Created before Attach, so that the times the connection notes on attaching already come from
    // this clock.
    platform::ManualClock clock;
    Attached a = Attach();
    // Logged in as every secondary does first; what it says after its 900 goes unanswered.
    Login(a.conn, "alice123");
    ASSERT_TRUE(WaitFrames(*a.end, 1));
    // Discards the login answer, so that what is looked at later comes from after the foreign
    // text.
    a.end->frames.clear();
    Dispatch(a.conn, 900, Payload().Text("some other client"));
    ASSERT_TRUE(a.conn->Foreign());
    Login(a.conn, "bob123");
    Dispatch(a.conn, 5001, Payload().Text("N").Text("bob_1"));
    Dispatch(a.conn, 4001, Payload().Text("a.mp3").Record(5, 5));
    Dispatch(a.conn, 6001, Payload().U32(1).U32(0).Text("love").Text(""));
    Dispatch(a.conn, 9101, Payload().U32(0));
    // A proper text sent afterwards does not undo it: the connection stays foreign.
    Dispatch(a.conn, 900, Payload().Text(kAvailable));
    EXPECT_TRUE(host.udp.calls.empty());
    EXPECT_TRUE(host.routed.empty());
    EXPECT_EQ(host.channelRefreshes, 0);
    EXPECT_EQ(host.engine.IndexSize(), 0u);
    EXPECT_TRUE(a.conn->Foreign());
    // Its keepalives keep it attached; the primary's keepalive and host pushes still go.
    Timeline t;
    // Pushes fall due at 31, 62, 93 and 124 s. The cache is empty for the first three and filled
    // at 100 s, so only the last one goes out. With nothing sent until then, a keepalive is due at
    // 91 s.
    while (t.second < 125) {
        StepSecond(clock, *a.end, t);
        // The gaps are 60, 50 and 15 s, well inside the two minutes of silence that close a
        // connection.
        if (t.second == 60 || t.second == 110) SendKeepalive(*a.end);
        if (t.second == 100) FillHostCache(3);
    }
    using Seen = std::vector<std::pair<int, uint16_t>>;
    EXPECT_EQ(t.seen, (Seen{{91, 65000}, {124, 929}}));
    EXPECT_EQ(registry.Count(), 1u);
}

// 909 names the secondary's former self for the rename notices of 910: only a user id text it
// has had, or one of its own screen name (it came from another primary), is believed.
TEST_F(SecondaryCatalogueTest, RenameNoticesCarryOnlyAFormerNameOfTheSameUser) {
    Attached a = Attach();
    std::string first = a.conn->UserIdText();
    Login(a.conn, "alice123");
    std::string id = std::to_string(a.conn->Id());
    // A name is believed if it is on record for this connection or is the same screen name with
    // one suffix. A mere prefix such as alice12, a missing suffix or a second one is not enough.
    struct Case {
        std::string previous;
        bool believed;
    } cases[] = {
        {"alice123_" + id, true},    {first, true},
        {"alice123_40000", true},    {"bob456_777", false},
        {"alice12_40000", false},    {"alice123", false},
        {"alice123_40000_1", false}, {"", false},
    };
    for (const Case& c : cases) {
        host.udp.calls.clear();
        // First announces a name that is believed. If the second 909 is refused and no notice goes
        // out, the refusal has also wiped the earlier name.
        Dispatch(a.conn, 909, Payload().Text("alice123_" + id));
        Dispatch(a.conn, 909, Payload().Text(c.previous));
        Dispatch(a.conn, 910, Payload().Text("carol_9").U32(0x01020304).U16(7940));
        if (c.believed) {
            ASSERT_EQ(host.udp.calls.size(), 1u) << c.previous;
            EXPECT_EQ(host.udp.calls[0], "rename|" + std::to_string(0x01020304) + "|7940|carol_9|" +
                                             c.previous + "|alice123_" + id);
        } else {
            EXPECT_TRUE(host.udp.calls.empty()) << c.previous;
        }
    }
    // After a change of name on this primary the old one stays its own.
    Login(a.conn, "zed999");
    host.udp.calls.clear();
    Dispatch(a.conn, 909, Payload().Text("alice123_" + id));
    Dispatch(a.conn, 910, Payload().Text("carol_9").U32(1).U16(2));
    EXPECT_EQ(host.udp.calls.size(), 1u);
    // Only the last names are kept, however often it logs in.
    for (size_t i = 0; i < CSecondaryConnection::kPastUserIdTexts; ++i)
        Login(a.conn, "name" + std::to_string(100 + i));
    host.udp.calls.clear();
    // The logins above have pushed alice123 out of the kept names, while name100 is still among
    // them. So of the two 910 requests only the first sends a notice.
    Dispatch(a.conn, 909, Payload().Text("name100_" + id));
    Dispatch(a.conn, 910, Payload().Text("carol_9").U32(1).U16(2));
    Dispatch(a.conn, 909, Payload().Text("alice123_" + id));
    Dispatch(a.conn, 910, Payload().Text("carol_9").U32(1).U16(2));
    EXPECT_EQ(host.udp.calls.size(), 1u);
    // Another secondary cannot claim it.
    Attached b = Attach();
    Login(b.conn, "mallory123");
    host.udp.calls.clear();
    Dispatch(b.conn, 909, Payload().Text("alice123_" + id));
    Dispatch(b.conn, 910, Payload().Text("carol_9").U32(1).U16(2));
    EXPECT_TRUE(host.udp.calls.empty());
}

// --- files ---------------------------------------------------------------------------------

TEST_F(SecondaryCatalogueTest, FilesEnterAndLeaveTheIndexUnderTheSecondarysId) {
    Attached a = Attach();
    Login(a.conn, "alice123");
    uint16_t id = a.conn->Id();
    Dispatch(a.conn, 4001, Payload().Text("music\\one.mp3").Record(100, 100));
    // One 4003 names the folder once and then lists two entries, which makes three files with the
    // one before.
    Dispatch(a.conn, 4003,
             Payload()
                 .Text("music\\rock\\")
                 .Text("two.mp3")
                 .Record(200, 200, 2)
                 .Text("three.ogg")
                 .Record(300, 300, 3));
    Dispatch(a.conn, 4003, Payload().Text("other\\").Text("four.mp3").Record(400, 400, 4));
    EXPECT_EQ(host.engine.GetFileCount(id), 4u);
    Dispatch(a.conn, 4002, Payload().Text("music\\one.mp3"));
    EXPECT_EQ(host.engine.GetFileCount(id), 3u);
    // The folder is given without its closing backslash and still matches the files listed under
    // it with one; both go, 3 - 2 = 1.
    Dispatch(a.conn, 4004, Payload().Text("music\\rock"));
    EXPECT_EQ(host.engine.GetFileCount(id), 1u);
    // Texts that run past the payload remove nothing.
    Dispatch(a.conn, 4004, Payload().Raw("other"));
    Dispatch(a.conn, 4002, Payload().Raw("other\\four.mp3"));
    EXPECT_EQ(host.engine.GetFileCount(id), 1u);
    // A second secondary's files are its own.
    Attached b = Attach();
    // Same path as a file of the first secondary. Adding and removing it here must not touch that
    // one, since entries belong to a connection id.
    Dispatch(b.conn, 4001, Payload().Text("other\\four.mp3").Record(400, 400, 4));
    Dispatch(b.conn, 4002, Payload().Text("other\\four.mp3"));
    EXPECT_EQ(host.engine.GetFileCount(id), 1u);
    // Closing withdraws them.
    a.conn->Close();
    ASSERT_TRUE(RunUntil([&] { return registry.Count() == 1; }));
    EXPECT_EQ(host.engine.GetFileCount(id), 0u);
}

// --- the byte path ------------------------------------------------------------------------

TEST_F(SecondaryCatalogueTest, RequestsArriveUnderTheKeysAndFramesUpTo3999Bytes) {
    Attached a = Attach();
    a.end->SendFrame(1001, Payload().Text("alice123").U16(2).U16(6699));
    // Fills the frame exactly: 3999 less 2 for the network, 6 for the user and 1 for the text's
    // own NUL leaves 3990 characters.
    std::string text(3999 - 2 - 6 - 1, 'm');
    a.end->SendFrame(5100, Payload().Text("N").Text("bob_1").Text(text));
    ASSERT_TRUE(RunUntil([&] { return host.udp.calls.size() == 1; }));
    // The login sent first must be handled first, as the recorded call carries the name that it
    // set.
    EXPECT_EQ(host.udp.calls[0], "message|" + a.conn->UserIdText() + "|N|bob_1|" + text);
    ASSERT_TRUE(WaitFrames(*a.end, 1));
    EXPECT_EQ(a.end->frames[0].type, 1120);

    // The primary's frames: 3999 bytes go, 4000 are refused.
    Bytes big(3999, 0x5A);
    EXPECT_TRUE(a.conn->SendFrame(7100, big.data(), big.size()));
    big.push_back(0x5A);
    EXPECT_FALSE(a.conn->SendFrame(7100, big.data(), big.size()));
    // A reply that would come to 4000 is dropped too.
    registry.Deliver(
        a.conn->Id(),
        peermsg::BrowsePage{.network = "N", .user = "bob_1", .entry = {big.data(), 3992}});
    // The page above would be 2 + 6 + 3992 = 4000 bytes. This short reply after it shows that the
    // drop did not block the queue.
    registry.Deliver(a.conn->Id(), peermsg::BrowseEnd{.network = "N", .user = "bob_1"});
    ASSERT_TRUE(WaitFrames(*a.end, 3));
    // Runs on a little, so that a frame which should not exist has time to arrive before the exact
    // count is tested.
    runner.RunFor(20);
    ASSERT_EQ(a.end->frames.size(), 3u);
    EXPECT_EQ(a.end->frames[1], (Frame{7100, Bytes(3999, 0x5A)}));
    EXPECT_EQ(a.end->frames[2].type, 7110);
}

TEST_F(SecondaryCatalogueTest, ALengthFieldOf4000ClosesTheConnection) {
    Attached a = Attach();
    Attached b = Attach();
    // The header alone, enciphered: type 5001, length 4000.
    uint8_t header[4] = {0x89, 0x13, 0xA0, 0x0F};
    // Type and length are little-endian: 0x1389 = 5001 and 0x0FA0 = 4000. No payload follows, so
    // the close must come from the header alone.
    a.end->Transform().Encipher(header, sizeof header);
    a.end->Send(header, sizeof header);
    ASSERT_TRUE(RunUntil([&] { return a.end->closed && registry.Count() == 1; }));
    EXPECT_EQ(registry.At(0), b.conn);
}

TEST_F(SecondaryCatalogueTest, AQueueHoldsAtMost16384FramesBeyondTheOneInFlight) {
    Attached a = Attach();
    HoldWrites(a.conn, true);
    const uint8_t byte = 1;
    EXPECT_TRUE(a.conn->SendFrame(3, &byte, 1));  // in flight
    // The bound is inclusive: a frame is still taken while exactly kMaxQueuedFrames are waiting,
    // which leaves one more than that in the queue, and the next is refused.
    for (size_t i = 0; i <= CSecondaryConnection::kMaxQueuedFrames; ++i)
        ASSERT_TRUE(a.conn->SendFrame(3, &byte, 1)) << i;
    EXPECT_EQ(a.conn->MainQueueSize(), CSecondaryConnection::kMaxQueuedFrames + 1);
    EXPECT_FALSE(a.conn->SendFrame(3, &byte, 1));
}

// Cancelling a browse takes its pages still waiting out of the queue, nothing else.
TEST_F(SecondaryCatalogueTest, CancelBrowseDropsTheWaitingPagesOfThatBrowse) {
    Attached a = Attach();
    uint16_t id = a.conn->Id();
    // With writes held, the first page below stays in flight and the rest wait. Only waiting
    // frames can be taken out again.
    HoldWrites(a.conn, true);
    const Bytes entry = Payload().Text("s.mp3").Zeros(16).U32(9).U32(9).U8(0);
    for (uint8_t k = 1; k <= 3; ++k) {
        Bytes e = entry;
        // The last byte is the only one that differs between the pages, so it tells which one
        // arrived.
        e.back() = k;
        registry.Deliver(id, peermsg::BrowsePage{
                                 .network = "N", .user = "bob_1", .entry = {e.data(), e.size()}});
    }
    // bob_12 begins with bob_1, so this page would be lost if the names were compared by prefix.
    registry.Deliver(id,
                     peermsg::BrowsePage{
                         .network = "N", .user = "bob_12", .entry = {entry.data(), entry.size()}});
    registry.Deliver(id, peermsg::BrowseEnd{.network = "N", .user = "bob_1"});
    registry.Deliver(id, peermsg::WhoisFailure{.network = "N", .user = "bob_1", .reason = "gone"});
    Dispatch(a.conn, 7002, Payload().Text("N").Text("bob_1"));
    ASSERT_EQ(host.udp.calls.size(), 1u);
    // Five frames were waiting: two pages for bob_1, the page for bob_12, the end and the whois
    // failure. The cancel takes out the two pages and their end.
    EXPECT_EQ(a.conn->MainQueueSize(), 2u);
    HoldWrites(a.conn, false);
    ASSERT_TRUE(WaitFrames(*a.end, 3));
    runner.RunFor(20);
    ASSERT_EQ(a.end->frames.size(), 3u);
    EXPECT_EQ(a.end->frames[0].type, 7100);  // was in flight
    EXPECT_EQ(a.end->frames[0].payload.back(), 1);
    EXPECT_EQ(a.end->frames[1].type, 7100);
    EXPECT_EQ(Bytes(a.end->frames[1].payload.begin(), a.end->frames[1].payload.begin() + 9),
              Bytes(Payload().Text("N").Text("bob_12")));
    EXPECT_EQ(a.end->frames[2].type, 5003);
}

// --- timers --------------------------------------------------------------------------------

TEST_F(SecondaryCatalogueTest, HostPushEveryThirtySecondsAndTheCloseAfterTwoMinutesOfSilence) {
    platform::ManualClock clock;
    FillHostCache(12);
    Attached a = Attach();
    JoinAs(a);
    Timeline t;
    while (t.second < 120) StepSecond(clock, *a.end, t);
    // At 120 s of silence it is still open; the limit must be exceeded, not just reached. The
    // pushes work alike: due after 30 s, they come at 31, 62 and 93 with one tick a second.
    ASSERT_NE(a.conn->Socket(), platform::kInvalidSocket);
    // 121 s: the close (the connection goes once the socket manager delivers it).
    clock.Advance(1000);
    registry.Tick();
    EXPECT_EQ(a.conn->CloseReason(), "Connection timed out");
    EXPECT_EQ(a.conn->Socket(), platform::kInvalidSocket);
    using Seen = std::vector<std::pair<int, uint16_t>>;
    // The pushes count as sending: no keepalive is needed.
    EXPECT_EQ(t.seen, (Seen{{31, 929}, {62, 929}, {93, 929}}));
    // Up to 8 records each, those that take secondaries.
    for (const Frame& f : a.end->frames) EXPECT_EQ(f.payload.size(), 8 * kHostRecordSize);
    ASSERT_TRUE(RunUntil([&] { return registry.Count() == 0 && a.end->closed; }));
}

TEST_F(SecondaryCatalogueTest, AnIdleSecondaryGetsKeepalivesAndStaysWhileItSendsItsOwn) {
    platform::ManualClock clock;
    Attached a = Attach();
    JoinAs(a);
    uint16_t id = a.conn->Id();
    // The secondary keeps quiet up to 60 s at a time, as its uplink does.
    for (int second = 1; second <= 600; ++second) {
        clock.Advance(1000);
        registry.Tick();
        // Half of the two minutes allowed, so silence never closes it.
        if (second % 60 == 0) SendKeepalive(*a.end);
    }
    ASSERT_EQ(registry.Count(), 1u);
    EXPECT_EQ(registry.At(0)->Id(), id);
    // Keepalives at 91, 182, ... 546 s.
    ASSERT_TRUE(RunUntil([&] { return a.end->frames.size() >= 6; }));
    runner.RunFor(20);
    EXPECT_EQ(a.end->frames.size(), 6u);
    // No cache was filled, so no pushes go out and the primary falls back to keepalives after 90 s
    // without sending: 600 / 91 gives 6.
    EXPECT_EQ(a.end->Count(65000), 6u);
}

// A place is held by logging in: a connection that only keeps itself alive is closed once the
// join time is up, one that logged in stays.
TEST_F(SecondaryCatalogueTest, AConnectionThatDoesNotLogInWithinTheJoinTimeIsClosed) {
    platform::ManualClock clock;
    Attached idle = Attach();
    Attached late = Attach();
    Attached member = Attach("127.0.1.2");
    JoinAs(member);
    for (int second = 1; second <= 8; ++second) {
        clock.Advance(1000);
        // Keeps this connection from falling silent, so only the missing login can close it.
        SendKeepalive(*idle.end);
        registry.Tick();
        // One second before the join time is up.
        if (second == 7) Login(late.conn, "late123");
    }
    // At exactly 8 s nobody is closed; one millisecond more is over the limit.
    ASSERT_EQ(registry.Count(), 3u);
    EXPECT_TRUE(late.conn->LoggedIn());
    clock.Advance(1);
    registry.Tick();
    EXPECT_EQ(idle.conn->CloseReason(), "Connection timed out negotiating");
    EXPECT_EQ(idle.conn->Socket(), platform::kInvalidSocket);
    ASSERT_TRUE(RunUntil([&] { return registry.Count() == 2 && idle.end->closed; }));
    EXPECT_EQ(registry.At(0), late.conn);
    EXPECT_EQ(registry.At(1), member.conn);
    // Logged in, it is held by the receive time-out alone.
    for (int second = 0; second < 100; ++second) {
        clock.Advance(1000);
        registry.Tick();
    }
    // 100 more seconds of silence make 108 in all, still under the two minutes.
    EXPECT_EQ(registry.Count(), 2u);
}

}  // namespace
