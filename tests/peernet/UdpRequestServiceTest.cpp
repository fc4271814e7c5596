// The datagram exchanges between primaries, each family against a scripted peer on the manual
// clock: the requests of the own user, the answers for it, the resends and their texts, the
// caps of the lists and the datagram size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "net/Network.h"
#include "peernet/EngineFixture.h"
#include "peernet/PeerDatagramSocket.h"
#include "peernet/UdpRequestService.h"

namespace {

using enginetest::EngineTest;
using enginetest::SentDatagram;
using testsupport::Ip;
using Bytes = std::vector<uint8_t>;
using Token = std::array<uint8_t, kDatagramTokenSize>;

// Reported when the exchange ends before the peer's 'B', and at once for a message too long for a
// datagram.
constexpr std::string_view kNotSent = "No response from remote host.\r\nThe message was not sent.";
// Reported when the peer answered with 'B' but its 'D' never came after the texts were sent.
constexpr std::string_view kNotAcknowledged = "Remote system did not acknowledge the message.\r\n";

// Fills a token through MakeDatagramToken, so it passes the check that a received T2 has to pass.
// A fixed byte pattern would not do for a scripted peer.
Token NewToken() {
    Token t;
    MakeDatagramToken(t.data());
    return t;
}

// Copies a whole token out of a datagram without a bounds check, so the datagram must reach at
// least to the token's end. T1 sits at offset 2 and T2 at offset 8.
Token TokenAt(const Bytes& d, size_t at) {
    Token t;
    std::memcpy(t.data(), d.data() + at, t.size());
    return t;
}

// Builds the common head: kind, step, T1 and, from the second step of most families, T2. With
// tokens of 6 bytes that makes 2 + 6 = 8 bytes, or 2 + 6 + 6 = 14, which is where the Seek(8) and
// Seek(14) of the tests come from.
Bytes Head(char kind, char step, const Token& t1, const Token* t2 = nullptr) {
    Bytes b{static_cast<uint8_t>(kind), static_cast<uint8_t>(step)};
    b.insert(b.end(), t1.begin(), t1.end());
    if (t2) b.insert(b.end(), t2->begin(), t2->end());
    return b;
}

// Joins the service under test to the engine fixture and plays the remote host. Requests enter
// through the engine, the peer's datagrams through Receive(), and time moves only through the
// clock. Results are then read from the sent datagrams, the recorded delivery and transfer lines
// and the service's own counts.
class UdpRequestServiceTest : public EngineTest {
  protected:
    // The service is a member and so already built when the constructor's body hands the engine
    // its address.
    UdpRequestServiceTest() { engine.SetUdpRequests(&service); }
    // The service is destroyed before the base fixture, so the engine must let go of the pointer
    // first.
    ~UdpRequestServiceTest() override { engine.SetUdpRequests(nullptr); }

    void SetUp() override { StartPrimary(); }

    // The scripted peer's datagram to the service.
    void Receive(const Bytes& d, uint16_t port = 0) {
        // Port 0 stands for the usual peerPort. Another port lets a test speak from the same
        // address as a different sender.
        engine.OnDatagram(peerIp, port ? port : peerPort, d.data(), d.size());
    }
    // What went to the peer since the last look, oldest first.
    std::vector<Bytes> Sent() {
        // Selects by address alone, so datagrams to any port of the peer are returned.
        std::vector<Bytes> out;
        for (const SentDatagram& s : engine.sent)
            if (s.ip == peerIp) out.push_back(s.bytes);
        // Empties the whole record, so datagrams to other addresses are dropped here too and the
        // next look starts from nothing.
        engine.sent.clear();
        return out;
    }
    // Expects exactly one datagram since the last look. A wrong number is recorded as a failure
    // without ending the test, and an empty result stands in when nothing was sent.
    Bytes SentOne() {
        std::vector<Bytes> s = Sent();
        EXPECT_EQ(s.size(), 1u);
        return s.empty() ? Bytes{} : s.back();
    }
    // Ticks once a second for the given time.
    void Run(uint64_t ms) {
        // Ticks on whole seconds, so a limit of "more than 8 s" shows only at the ninth tick. A
        // time that is no multiple of 1000 is rounded up to the next second.
        for (uint64_t t = 0; t < ms; t += 1000) {
            clock.Advance(1000);
            service.Tick();
        }
    }
    // Makes one jump with a single tick at its end, for limits that have to be hit to the
    // millisecond.
    void After(uint64_t ms) {
        clock.Advance(ms);
        service.Tick();
    }
    // Returns kind and step as text, such as "JA", so that a failed comparison is readable. A
    // datagram under two bytes gives an empty text and matches no step.
    static std::string Step(const Bytes& d) {
        return d.size() >= 2 ? std::string{static_cast<char>(d[0]), static_cast<char>(d[1])} : "";
    }
    static std::vector<std::string> Steps(const std::vector<Bytes>& list) {
        std::vector<std::string> out;
        for (const Bytes& d : list) out.push_back(Step(d));
        return out;
    }
    // Formatted anew on each call, so it follows a test that changes peerIp.
    std::string Net() const { return FormatUserAddress(peerIp, peerPort); }

    CUdpRequestService service{engine.Context()};
    uint32_t peerIp = Ip("10.1.2.3");
    uint16_t peerPort = 5001;
};

// ---- Private messages ------------------------------------------------------------------------

TEST_F(UdpRequestServiceTest, MessageExchangeCarriesTheTextsAndTheStatus) {
    // The sender's side in four steps: 'A' carries T1, the peer's 'B' adds T2, 'C' repeats both
    // tokens before the texts, and the peer's 'D' brings the status that is reported to the user.
    engine.SendPrivateMessage(Net(), "bob_1", "hello there");
    const Bytes a = SentOne();
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(Step(a), "JA");
    const Token t1 = TokenAt(a, 2), t2 = NewToken();

    // A 'B' with a token that fails the check changes nothing.
    Token bad = t2;
    // Flipping bits of one byte is enough to make the token fail, while T1 still names the right
    // exchange. The refusal therefore rests on T2 alone.
    bad[0] ^= 0x55;
    Receive(Head('J', 'B', t1, &bad));
    EXPECT_TRUE(Sent().empty());

    // The same exchange still accepts the good token, so the bad 'B' neither ended it nor left its
    // T2 behind.
    Receive(Head('J', 'B', t1, &t2));
    const Bytes c = SentOne();
    ASSERT_EQ(Step(c), "JC");
    ByteReader r(c.data(), c.size());
    r.Seek(14);
    // The texts go in the order sender, recipient, message. AtEnd() below makes sure that nothing
    // follows the last NUL.
    EXPECT_EQ(r.CText(), engine.FormatUserId());
    EXPECT_EQ(r.CText(), "bob_1");
    EXPECT_EQ(r.CText(), "hello there");
    EXPECT_TRUE(r.Ok() && r.AtEnd());
    EXPECT_EQ(TokenAt(c, 2), t1);
    EXPECT_EQ(TokenAt(c, 8), t2);

    Bytes d = Head('J', 'D', t1, &t2);
    ByteWriter(d).CText("SENT");
    Receive(d);
    Receive(d);  // a repeat matches nothing any more
    EXPECT_EQ(delivery.lines, (enginetest::Lines{"message-result " + Net() + " bob_1 SENT"}));
    // Longer than the three waits of about 8 s after which a forgotten exchange would have resent
    // or failed, so silence here means that the record is gone.
    Run(30000);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(delivery.lines.size(), 1u);
}

TEST_F(UdpRequestServiceTest, MessageToASilentPeerEndsAfterTwoResends) {
    // Each row is the step at which the peer falls silent. That step is the one resent, and it
    // also decides the text the user gets.
    const struct {
        bool answered;  // the peer answers 'A' and then goes silent
        const char* step;
        std::string_view text;
    } cases[] = {{false, "JA", kNotSent}, {true, "JC", kNotAcknowledged}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        delivery.lines.clear();
        engine.SendPrivateMessage(Net(), "bob_1", "anyone?");
        // T1 is read from the 'A' just sent because the service picks it, and the peer's answer
        // has to repeat it.
        const Token t1 = TokenAt(SentOne(), 2), t2 = NewToken();
        if (c.answered) {
            Receive(Head('J', 'B', t1, &t2));
            EXPECT_EQ(Step(SentOne()), "JC");
        }
        // The limit is strictly more than 8000 ms: a tick at 8000 does nothing and one at 8001
        // resends. Each resend starts a new wait, so the sends fall at 0, 8001 and 16002 ms and
        // the failure at 24003 ms.
        After(8000);
        EXPECT_TRUE(Sent().empty()) << "8 s without answer is not yet silence";
        After(1);
        EXPECT_EQ(Steps(Sent()), (std::vector<std::string>{c.step}));
        After(8001);
        EXPECT_EQ(Steps(Sent()), (std::vector<std::string>{c.step}));
        EXPECT_TRUE(delivery.lines.empty());
        After(8001);
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(delivery.lines,
                  (enginetest::Lines{"message-result " + Net() + " bob_1 " + std::string(c.text)}));
        // The failed exchange must leave the list, or it would keep its place under the cap and
        // reach into the next case.
        EXPECT_EQ(service.GetCounts().outgoingMessages, 0u);
    }
}

TEST_F(UdpRequestServiceTest, ReceivedMessageIsDeliveredOnceAndEveryRepeatGetsTheSameAnswer) {
    const Token t1 = NewToken();
    Receive(Head('J', 'A', t1));
    const Bytes b = SentOne();
    // Kind, step and two tokens make 14 bytes: the 'B' carries no text.
    ASSERT_EQ(b.size(), 14u);
    ASSERT_EQ(Step(b), "JB");
    EXPECT_EQ(TokenAt(b, 2), t1);
    const Token t2 = TokenAt(b, 8);
    EXPECT_TRUE(CheckDatagramToken(t2.data()));
    Receive(Head('J', 'A', t1));  // our 'B' was lost
    // The repeated 'A' gets the same bytes, T2 included. A fresh T2 would break the exchange if
    // the first 'B' arrived after all and the peer answered that one.
    EXPECT_EQ(Sent(), std::vector<Bytes>{b});

    Bytes c = Head('J', 'C', t1, &t2);
    ByteWriter w(c);
    w.CText("bob_1");
    w.CText(engine.FormatUserId());
    w.CText("hi walter");
    Receive(c);
    // The second 'C' comes while the user has not yet answered. It must neither show the message
    // again nor send anything, as there is no status to give.
    Receive(c);
    EXPECT_EQ(delivery.lines, (enginetest::Lines{"message " + Net() + " bob_1 hi walter"}));
    EXPECT_TRUE(Sent().empty()) << "no answer before the user's";

    // A 'C' with another T2 belongs to no exchange.
    Token other = NewToken();
    Bytes stray = Head('J', 'C', t1, &other);
    // Takes over the texts behind the 14 head bytes, so that the stray differs from the real 'C'
    // in T2 only.
    stray.insert(stray.end(), c.begin() + 14, c.end());
    Receive(stray);
    EXPECT_EQ(delivery.lines.size(), 1u);

    ASSERT_EQ(delivery.messageIds.size(), 1u);
    // The id handed out with the delivery leads the user's answer back to its exchange. Only this
    // call sends the 'D'.
    EXPECT_EQ(engine.AcknowledgeMessage(Net(), "bob_1", delivery.messageIds[0], "SENT"), 1);
    const Bytes d = SentOne();
    Bytes expected = Head('J', 'D', t1, &t2);
    ByteWriter(expected).CText("SENT");
    EXPECT_EQ(d, expected);
    // Now that a status is known, a repeated 'C' gets the same 'D' again, which helps a peer that
    // lost the first, and the user sees nothing new.
    Receive(c);
    EXPECT_EQ(Sent(), std::vector<Bytes>{d});
    EXPECT_EQ(delivery.lines.size(), 1u);

    // Forgotten once quiet for 30 s: a 'C' after that matches nothing.
    Run(31000);
    EXPECT_EQ(service.GetCounts().incomingMessages, 0u);
    Receive(c);
    EXPECT_TRUE(Sent().empty());
}

// ---- Whois -------------------------------------------------------------------------------------

TEST_F(UdpRequestServiceTest, WhoisAnswersForOwnUserAndRefusesUnknownOnes) {
    // A row is the user asked for and the step of the answer: 'B' with the details for the own
    // user, 'C' with a reason for any other.
    const struct {
        std::string user;
        const char* step;
    } cases[] = {{engine.FormatUserId(), "KB"}, {"nobody_5", "KC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const Token t1 = NewToken();
        Bytes a = Head('K', 'A', t1);
        ByteWriter(a).CText(c.user);
        Receive(a);
        const Bytes answer = SentOne();
        ASSERT_EQ(Step(answer), c.step);
        EXPECT_EQ(TokenAt(answer, 2), t1);
        ByteReader r(answer.data(), answer.size());
        r.Seek(8);
        if (std::string(c.step) == "KB") {
            EXPECT_EQ(r.U8(), 8);  // the connection type
            // Read only to step over the field, its value is left unchecked. The reads must keep
            // the order of the layout, or the texts behind would be misread.
            r.U32Le();
            EXPECT_EQ(r.U16Le(), 0);
            EXPECT_EQ(r.CText(), "9003 3 of 3 available");
        } else {
            EXPECT_EQ(r.CText(), "User offline or switched hosts.");
        }
        EXPECT_TRUE(r.Ok() && r.AtEnd());
    }
    EXPECT_EQ(service.GetCounts().whois, 0u) << "the answerer keeps nothing";
}

// Three requests, one for each ending: answered, refused and silent. The lines are cleared in
// between, but the reports pile up, which is why the second request's report is at index 1.
TEST_F(UdpRequestServiceTest, WhoisRequestGetsTheAnswerOrTheFailure) {
    engine.Whois(Net(), "bob_1");
    Token t1 = TokenAt(SentOne(), 2);
    Bytes reply = Head('K', 'B', t1);
    ByteWriter w(reply);
    w.U8(6);
    w.U32Le(120);
    w.U16Le(12);
    w.CText("9001 1 of 2 available");
    // T1 is right and only the port differs. The single line below shows that the sender's port
    // counts as well, and that the wrong sender did not use up the request.
    Receive(reply, peerPort + 1);  // from elsewhere: not the answer
    Receive(reply);
    EXPECT_EQ(delivery.lines, (enginetest::Lines{"whois " + Net() + " bob_1 online"}));

    // The peer does not serve the user.
    delivery.lines.clear();
    engine.Whois(Net(), "carol_2");
    t1 = TokenAt(SentOne(), 2);
    Bytes refused = Head('K', 'C', t1);
    ByteWriter(refused).CText("User offline or switched hosts.");
    Receive(refused);
    EXPECT_EQ(delivery.lines, (enginetest::Lines{"whois " + Net() + " carol_2 failed"}));
    ASSERT_EQ(delivery.reports.size(), 2u);
    EXPECT_NE(delivery.reports[1].find("User offline or switched hosts."), std::string::npos);

    // A silent peer: two resends, then "No response from remote host."
    delivery.lines.clear();
    engine.Whois(Net(), "dave_3");
    EXPECT_EQ(Sent().size(), 1u);
    // On whole-second ticks the wait of more than 8 s runs out at 9, 18 and 27 s. By 26 s both
    // resends are out and no result is reported; the next tick brings the failure.
    Run(26000);
    EXPECT_EQ(Steps(Sent()), (std::vector<std::string>{"KA", "KA"}));
    EXPECT_EQ(delivery.lines.size(), 0u);
    Run(1000);
    EXPECT_EQ(delivery.lines, (enginetest::Lines{"whois " + Net() + " dave_3 failed"}));
    EXPECT_NE(delivery.reports.back().find("No response from remote host."), std::string::npos);
}

// ---- Browse ------------------------------------------------------------------------------------

TEST_F(UdpRequestServiceTest, BrowseAnswererCountsFilesOrGivesTheReason) {
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(
            enginetest::IndexOwnFile(engine, "C:\\s\\f" + std::to_string(i) + ".mp3", 1000 + i));
    // A count above 0 stands alone, while a count of 0 is followed by the reason. The AtEnd()
    // check holds the first row to having no text behind the count.
    const struct {
        std::string user;
        uint16_t count;
        const char* reason;
    } cases[] = {{engine.FormatUserId(), 3, nullptr},
                 {"nobody_5", 0, "User has gone offline or has switched remote hosts."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        Bytes a = Head('L', 'A', NewToken());
        ByteWriter(a).CText(c.user);
        Receive(a);
        const Bytes b = SentOne();
        ASSERT_EQ(Step(b), "LB");
        // T2 is valid in the refusal too, though no page can be asked for with it.
        EXPECT_TRUE(CheckDatagramToken(b.data() + 8));
        ByteReader r(b.data(), b.size());
        r.Seek(14);
        EXPECT_EQ(r.U16Le(), c.count);
        if (c.reason) {
            EXPECT_EQ(r.CText(), c.reason);
        }
        EXPECT_TRUE(r.Ok() && r.AtEnd());
    }
    EXPECT_EQ(service.GetCounts().browseAnswers, 1u) << "a record only for files to page";
}

// A count of 0 completes the query as soon as the 'B' arrives: the end is reported, no page is
// asked for and the record is gone, so the later ticks find nothing to resend.
TEST_F(UdpRequestServiceTest, BrowseOfNoFilesDeliversTheReason) {
    engine.Browse(Net(), "bob_1");
    const Token t1 = TokenAt(SentOne(), 2), t2 = NewToken();
    Bytes b = Head('L', 'B', t1, &t2);
    ByteWriter w(b);
    w.U16Le(0);
    w.CText("User isn't sharing any files.");
    Receive(b);
    EXPECT_EQ(delivery.lines, (enginetest::Lines{"browse " + Net() + " bob_1 end"}));
    EXPECT_EQ(service.GetCounts().browseQueries, 0u);
    Run(30000);
    EXPECT_TRUE(Sent().empty());
}

// Plays a peer that answers one page at a time and follows which pages are open. The clock stands
// still during the loop, so every request seen is a first request and not a repeat for a lost
// page.
TEST_F(UdpRequestServiceTest, BrowseOf95FilesAsksInBatchesOfTenThenEnds) {
    engine.Browse(Net(), "bob_1");
    const Token t1 = TokenAt(SentOne(), 2), t2 = NewToken();
    Bytes b = Head('L', 'B', t1, &t2);
    ByteWriter(b).U16Le(95);
    Receive(b);

    std::vector<size_t> batches;
    std::vector<uint16_t> asked;
    size_t mostOutstanding = 0;
    std::vector<Bytes> pending = Sent();
    // Pages asked for and not yet answered, oldest first.
    std::vector<uint16_t> open;
    while (!pending.empty()) {
        std::vector<Bytes> next;
        for (const Bytes& c : pending) {
            ASSERT_EQ(Step(c), "LC");
            ByteReader r(c.data(), c.size());
            r.Seek(14);
            const size_t count = r.U8();
            // Behind the 14 head bytes come one byte for the count and two for each page number,
            // so a batch of ten has 15 + 20 = 35 bytes and the last one of five has 25.
            ASSERT_EQ(c.size(), 15 + 2 * count);
            batches.push_back(count);
            for (size_t i = 0; i < count; ++i) {
                asked.push_back(r.U16Le());
                open.push_back(asked.back());
            }
        }
        // Measured after the new requests are added and before any is answered, which is when the
        // number of open pages is at its highest.
        mostOutstanding = std::max(mostOutstanding, open.size());
        // The peer answers the oldest open page; each answer may ask for more.
        while (!open.empty() && next.empty()) {
            // Answers go out until one of them draws a new request. When the last open page is
            // answered without one, next stays empty and the outer loop ends.
            const uint16_t page = open.front();
            open.erase(open.begin());
            ResultFile file;
            const std::string name = "C:\\share\\song" + std::to_string(page) + ".mp3";
            file.name = name;
            file.size = file.available = 1000 + page;
            Bytes d;
            const Bytes head = Head('L', 'D', t1, &t2);
            WriteBrowsePage(d, head.data(), head.size(), page, file);
            Receive(d);
            next = Sent();
        }
        pending = std::move(next);
    }
    // 95 pages make nine batches of ten and a rest of five.
    const std::vector<size_t> expectedBatches{10, 10, 10, 10, 10, 10, 10, 10, 10, 5};
    EXPECT_EQ(batches, expectedBatches);
    std::vector<uint16_t> all(95);
    for (uint16_t i = 0; i < 95; ++i) all[i] = i;
    // Comparing with 0 to 94 in order proves at once that no page is left out, asked twice or
    // asked past the end.
    EXPECT_EQ(asked, all);
    EXPECT_LE(mostOutstanding, 50u);
    // One line for each page and no end yet: the query is completed by the next tick, not by the
    // last page itself.
    EXPECT_EQ(delivery.lines.size(), 95u);
    EXPECT_EQ(delivery.lines.front(), "browse " + Net() + " bob_1 C:\\share\\song0.mp3");

    clock.Advance(1000);
    service.Tick();
    ASSERT_EQ(delivery.lines.size(), 96u);
    EXPECT_EQ(delivery.lines.back(), "browse " + Net() + " bob_1 end");
    EXPECT_EQ(service.GetCounts().browseQueries, 0u);
}

// A window may close (and so cancel the browse) while it takes a page: the texts it was handed
// stay valid through the call, and nothing more is asked.
TEST_F(UdpRequestServiceTest, BrowseCancelledInsideAPageDeliveryEndsCleanly) {
    engine.Browse(Net(), "bob_1");
    const Token t1 = TokenAt(SentOne(), 2), t2 = NewToken();
    Bytes b = Head('L', 'B', t1, &t2);
    ByteWriter(b).U16Le(30);
    Receive(b);
    // 30 files make three batches of ten, all asked for at once since they stay below the 50 pages
    // that may be open.
    EXPECT_EQ(Steps(Sent()), (std::vector<std::string>{"LC", "LC", "LC"}));
    // The callback removes the query while the service is still handling its page, so the service
    // may not touch that record after the delivery returns.
    delivery.onBrowse = [&] { engine.CancelBrowse(Net(), "bob_1"); };
    ResultFile file;
    file.name = "C:\\share\\song0.mp3";
    file.size = file.available = 1000;
    Bytes d;
    const Bytes head = Head('L', 'D', t1, &t2);
    WriteBrowsePage(d, head.data(), head.size(), 0, file);
    Receive(d);
    EXPECT_EQ(delivery.lines,
              (enginetest::Lines{"browse " + Net() + " bob_1 C:\\share\\song0.mp3"}));
    EXPECT_EQ(service.GetCounts().browseQueries, 0u);
    // Long enough for open pages to be asked again and for a stalled query to be given up. A query
    // that had survived the cancel would show itself through a request or an "end" line.
    Run(60000);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(delivery.lines.size(), 1u);
}

// Times count from the 'B', as no page ever arrives. The tick at 10 s does nothing and the one at
// 11 s asks again; at 40 s the query still stands and at 41 s it ends. The user gets the plain
// "end" line, as after a complete listing.
TEST_F(UdpRequestServiceTest, BrowseReasksLostPagesAndGivesUpWithoutProgress) {
    engine.Browse(Net(), "bob_1");
    const Token t1 = TokenAt(SentOne(), 2), t2 = NewToken();
    Bytes b = Head('L', 'B', t1, &t2);
    ByteWriter(b).U16Le(3);
    Receive(b);
    EXPECT_EQ(Steps(Sent()), (std::vector<std::string>{"LC"}));
    Run(10000);
    EXPECT_TRUE(Sent().empty());
    Run(1000);
    EXPECT_EQ(Steps(Sent()), (std::vector<std::string>{"LC"})) << "asked again after 10 s";
    Run(29000);
    EXPECT_TRUE(delivery.lines.empty());
    Run(1000);
    EXPECT_EQ(delivery.lines, (enginetest::Lines{"browse " + Net() + " bob_1 end"}));
    EXPECT_EQ(service.GetCounts().browseQueries, 0u);
}

// The answerer's side: the 'A' opens a record with a T2, and a 'C' with both tokens turns page
// numbers into work for the search engine. The 'D' datagrams appear only once that work has run
// and its results are flushed.
TEST_F(UdpRequestServiceTest, BrowseAnswererQueuesThePagesWithTheSearchEngine) {
    for (uint32_t i = 0; i < 12; ++i)
        ASSERT_TRUE(
            enginetest::IndexOwnFile(engine, "C:\\s\\f" + std::to_string(i) + ".mp3", 1000 + i));
    // One name too long for any datagram: that page is never sent.
    const std::string longName = "C:\\s\\" + std::string(2100, 'x') + ".mp3";
    ASSERT_TRUE(enginetest::IndexOwnFile(engine, longName, 5000));
    const Token t1 = NewToken();
    Bytes a = Head('L', 'A', t1);
    ByteWriter(a).CText(engine.FormatUserId());
    Receive(a);
    const Bytes b = SentOne();
    const Token t2 = TokenAt(b, 8);

    // Layouts that do not hold their page numbers are ignored.
    Bytes c = Head('L', 'C', t1, &t2);
    ByteWriter w(c);
    // Twelve ordinary files and the long one make 13 pages, numbered 0 to 12, all asked for in a
    // single request.
    w.U8(13);
    for (uint16_t i = 0; i < 13; ++i) w.U16Le(i);
    // One byte short: the count still says 13, but the last page number is only half there.
    Bytes cut(c.begin(), c.end() - 1);
    Receive(cut);
    Bytes zero = Head('L', 'C', t1, &t2);
    ByteWriter(zero).U8(0);
    // The spare byte gives the datagram a length beyond its count field, yet a count of 0 asks for
    // nothing.
    zero.push_back(0);
    Receive(zero);
    // The queue is run before looking, because pages wait there and an empty Sent() would
    // otherwise prove nothing.
    engine.SearchEngine().RunPendingForTest();
    engine.SearchEngine().FlushResults();
    EXPECT_TRUE(Sent().empty());

    // The complete request works after the two bad ones, so they did not harm the record.
    Receive(c);
    engine.SearchEngine().RunPendingForTest();
    engine.SearchEngine().FlushResults();
    const std::vector<Bytes> pages = Sent();
    EXPECT_EQ(pages.size(), 12u) << "the page of the long name is not sent";
    for (const Bytes& d : pages) {
        ASSERT_EQ(Step(d), "LD");
        EXPECT_EQ(TokenAt(d, 2), t1);
        EXPECT_EQ(TokenAt(d, 8), t2);
        EXPECT_LE(d.size(), kMaxDatagramPayload);
    }
}

// ---- Transfer negotiation ----------------------------------------------------------------------

TEST_F(UdpRequestServiceTest, TransferRequestToASilentHostTellsTheRequester) {
    // Each row is one transfer message and what the requester hears when the host stays silent. A
    // refusal and a queue notice only inform the other side, so their loss is not reported.
    const struct {
        const char* what;
        std::function<void()> send;
        const char* outcome;  // null: ends silently
    } cases[] = {
        {"download", [&] { engine.RequestDownload(Net(), "bob_1", "C:\\a.mp3", 1); },
         "unavailable"},
        {"push", [&] { engine.RequestPush(Net(), "bob_1", "C:\\a.mp3"); }, "unavailable"},
        {"refusal", [&] { engine.RefuseUpload(Net(), "bob_1", "C:\\a.mp3", 0); }, nullptr},
        {"accept", [&] { engine.AcceptUpload(Net(), "bob_1", "C:\\a.mp3"); }, "cancelled"},
        {"queued", [&] { engine.ReportUploadQueued(Net(), "bob_1", "C:\\a.mp3", 4); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        transfers.lines.clear();
        c.send();
        // As with the other exchanges, the resends fall at 9 and 18 s and the end at 27 s, which
        // makes three 'A' datagrams in all.
        Run(27000);
        EXPECT_EQ(Steps(Sent()), (std::vector<std::string>{"MA", "MA", "MA"}));
        const enginetest::Lines expected =
            c.outcome ? enginetest::Lines{std::string(c.outcome) + " " + Net() + " bob_1 C:\\a.mp3"}
                      : enginetest::Lines{};
        EXPECT_EQ(transfers.lines, expected);
    }
    EXPECT_EQ(service.GetCounts().outgoingTransfers, 0u);
}

// Same four steps as a private message, but the 'D' carries no text: it only confirms receipt and
// closes the exchange.
TEST_F(UdpRequestServiceTest, TransferRequestCarriesItsFieldsAndEndsOnTheAnswer) {
    engine.RequestDownload(Net(), "bob_1", "C:\\a.mp3", 1);
    const Token t1 = TokenAt(SentOne(), 2), t2 = NewToken();
    Receive(Head('M', 'B', t1, &t2));
    const Bytes c = SentOne();
    ASSERT_EQ(Step(c), "MC");
    ByteReader r(c.data(), c.size());
    r.Seek(14);
    EXPECT_EQ(r.U8(), 1);  // subtype
    EXPECT_EQ(r.U8(), 1);  // may queue
    EXPECT_EQ(r.U8(), 8);  // connection type
    EXPECT_EQ(r.CText(), engine.FormatUserId());
    EXPECT_EQ(r.CText(), "bob_1");
    EXPECT_EQ(r.CText(), "C:\\a.mp3");
    EXPECT_TRUE(r.Ok() && r.AtEnd());
    // Receipt is all that this exchange waits for. What becomes of the download itself is not
    // reported here, so the transfer lines stay empty.
    Receive(Head('M', 'D', t1, &t2));
    EXPECT_EQ(service.GetCounts().outgoingTransfers, 0u);
    Run(30000);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(transfers.lines.empty()) << "an answered request has no time-out";
}

// The receiver's side. Each row runs a full exchange with its own tokens and sends the 'C' twice,
// so that acting once and answering twice are both seen.
TEST_F(UdpRequestServiceTest, ReceivedTransferMessageActsOnceAndChecksItsTarget) {
    const std::string own = engine.FormatUserId();
    // Builds the messages that name an address: subtype, four address bytes, port, then sender,
    // target user and path.
    const auto payload = [&](uint8_t subtype, uint32_t ip, uint16_t port) {
        Bytes p{subtype};
        ByteWriter w(p);
        uint8_t b[4];
        // The address is copied byte by byte as it lies in memory, whereas the port is written in
        // little-endian order.
        std::memcpy(b, &ip, 4);
        w.Bytes(b);
        w.U16Le(port);
        w.CText("bob_1");
        w.CText(own);
        w.CText("C:\\a.mp3");
        return p;
    };
    // An upload request has another layout: subtype 1, the may-queue flag and connection type 6,
    // with no address before the texts.
    Bytes download{1, 1, 6};
    ByteWriter dw(download);
    dw.CText("bob_1");
    dw.CText(own);
    dw.CText("C:\\a.mp3");
    const std::string ip = std::to_string(Ip("10.9.9.9"));
    // The lines are patterns, since the peer's name, the address and the own user id are known
    // only at run time. NET, IP and OWN are filled in below.
    const struct {
        const char* what;
        Bytes payload;
        const char* line;  // null: not acted on
    } cases[] = {
        {"upload request", download, "admit NET bob_1 6 C:\\a.mp3 queue"},
        {"push", payload(2, Ip("10.9.9.9"), 6699), "push NET bob_1 C:\\a.mp3 IP 6699 OWN"},
        {"accepted", payload(4, Ip("10.9.9.9"), 6699), "accepted NET bob_1 C:\\a.mp3 IP 6699 OWN"},
        {"accepted, push", payload(4, Ip("10.9.9.9"), 0), "accepted NET bob_1 C:\\a.mp3 IP 0 OWN"},
        {"push to a multicast address", payload(2, Ip("224.0.0.1"), 6699), nullptr},
        // The own download refuses it and says why; the router keeps it from secondaries.
        {"accepted at 0.0.0.0", payload(4, 0, 6699), "accepted NET bob_1 C:\\a.mp3 0 6699 OWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        transfers.lines.clear();
        const Token t1 = NewToken();
        Receive(Head('M', 'A', t1));
        const Bytes b = SentOne();
        ASSERT_EQ(Step(b), "MB");
        const Token t2 = TokenAt(b, 8);
        Bytes msg = Head('M', 'C', t1, &t2);
        msg.insert(msg.end(), c.payload.begin(), c.payload.end());
        Receive(msg);
        Receive(msg);
        const Bytes d = Head('M', 'D', t1, &t2);
        // Both copies get a 'D', even the push that is not acted on: the answer confirms that the
        // message arrived, not that it was accepted.
        EXPECT_EQ(Sent(), (std::vector<Bytes>{d, d}));
        enginetest::Lines expected;
        if (c.line) {
            std::string line = c.line;
            // Every pattern has to contain NET, as the result of find() goes unchecked into
            // replace(), which throws for npos. IP and OWN are optional and tested first.
            line.replace(line.find("NET"), 3, Net());
            if (line.find(" IP ") != std::string::npos)
                line.replace(line.find(" IP "), 4, " " + ip + " ");
            if (line.find("OWN") != std::string::npos) line.replace(line.find("OWN"), 3, own);
            expected.push_back(line);
        }
        EXPECT_EQ(transfers.lines, expected);
    }
}

// ---- Rename notices ----------------------------------------------------------------------------

TEST_F(UdpRequestServiceTest, RenameNoticeIsDeliveredOnceAndAnsweredOnce) {
    // A rename notice needs only two steps, 'A' with the texts and 'B' as the receipt, and so just
    // T1.
    const Token t1 = NewToken();
    Bytes a = Head('H', 'A', t1);
    ByteWriter w(a);
    // The id suffix names the local user that the notice is meant for, ahead of the old and the
    // new name.
    w.U16Le(engine.UserIdSuffix());
    w.CText("bob_1");
    w.CText("bobby_1");
    Receive(a);
    Receive(a);
    EXPECT_EQ(transfers.lines,
              (enginetest::Lines{"renamed bob_1 bobby_1 " + std::to_string(peerIp) + " " +
                                 std::to_string(peerPort)}));
    Bytes b = Head('H', 'B', t1);
    // Two notices and a single 'B': unlike the other families, a repeat is not answered again
    // while the first is remembered.
    EXPECT_EQ(Sent(), std::vector<Bytes>{b});
    // Remembered for 35 s.
    Run(36000);
    Receive(a);
    // The same token acts a second time, which shows that the record of it has run out.
    EXPECT_EQ(transfers.lines.size(), 2u);
}

TEST_F(UdpRequestServiceTest, RenameNoticeIsResentThreeTimesOrUntilAnswered) {
    service.SendRenameNotice(peerIp, peerPort, "my_name_77", "walter_1", "walter_2");
    // Copied before Sent() empties the record, because Sent() passes on the bytes only and the
    // priority would be lost.
    const std::vector<SentDatagram> first = engine.sent;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].priority, 2);
    const Bytes a = Sent()[0];
    ByteReader r(a.data(), a.size());
    r.Seek(8);
    EXPECT_EQ(r.U16Le(), 77);  // the id behind the last '_'
    EXPECT_EQ(r.CText(), "walter_1");
    EXPECT_EQ(r.CText(), "walter_2");
    Run(60000);
    // The first datagram was already taken out above, so these are the three resends alone.
    EXPECT_EQ(Sent().size(), 3u);
    EXPECT_EQ(service.GetCounts().outgoingRenames, 0u);

    service.SendRenameNotice(peerIp, peerPort, "bob_77", "walter_1", "walter_2");
    const Token t1 = TokenAt(SentOne(), 2);
    // The 'B' with the matching T1 removes the notice at once, without waiting for a tick.
    Receive(Head('H', 'B', t1));
    EXPECT_EQ(service.GetCounts().outgoingRenames, 0u);
    service.SendRenameNotice(peerIp, peerPort, "nobody", "walter_1", "walter_2");
    EXPECT_TRUE(Sent().empty()) << "no id to address";
}

// ---- Caps and the datagram limit ---------------------------------------------------------------

TEST_F(UdpRequestServiceTest, FullListsRefuseSilently) {
    using Counts = CUdpRequestService::Counts;
    uint16_t port = 1000;
    // A row holds the cap, a call that adds one entry and a reader for the matching count.
    const struct {
        const char* what;
        size_t cap;
        std::function<void()> add;
        std::function<size_t(const Counts&)> count;
    } cases[] = {
        {"messages out", CUdpRequestService::kMaxOutgoingMessages,
         [&] { engine.SendPrivateMessage(Net(), "bob_1", "x"); },
         [](const Counts& c) { return c.outgoingMessages; }},
        {"messages in", CUdpRequestService::kMaxIncomingMessages,
         [&] { Receive(Head('J', 'A', NewToken())); },
         [](const Counts& c) { return c.incomingMessages; }},
        {"whois", CUdpRequestService::kMaxWhois, [&] { engine.Whois(Net(), "bob_1"); },
         [](const Counts& c) { return c.whois; }},
        {"browse", CUdpRequestService::kMaxBrowseQueries, [&] { engine.Browse(Net(), "bob_1"); },
         [](const Counts& c) { return c.browseQueries; }},
        {"browse answers", CUdpRequestService::kMaxBrowseAnswers,
         [&] {
             Bytes a = Head('L', 'A', NewToken());
             ByteWriter(a).CText(engine.FormatUserId());
             // Each request comes from a port of its own. Sent() still finds the answers, as it
             // compares the address only.
             Receive(a, ++port);
         },
         [](const Counts& c) { return c.browseAnswers; }},
        {"transfers out", CUdpRequestService::kMaxOutgoingTransfers,
         [&] { engine.RequestPush(Net(), "bob_1", "C:\\a.mp3"); },
         [](const Counts& c) { return c.outgoingTransfers; }},
        {"transfers in", CUdpRequestService::kMaxIncomingTransfers,
         [&] { Receive(Head('M', 'A', NewToken())); },
         [](const Counts& c) { return c.incomingTransfers; }},
        {"renames out", CUdpRequestService::kMaxOutgoingRenames,
         [&] { service.SendRenameNotice(peerIp, peerPort, "bob_1", "a_1", "b_1"); },
         [](const Counts& c) { return c.outgoingRenames; }},
    };
    // Without a shared file the browse answerer keeps no record and its list would never fill.
    ASSERT_TRUE(enginetest::IndexOwnFile(engine, "C:\\s\\f.mp3", 1000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.cap; ++i) c.add();
        EXPECT_EQ(c.count(service.GetCounts()), c.cap);
        // Every entry sends exactly one datagram when it is added.
        EXPECT_EQ(Sent().size(), c.cap);
        // The one too many leaves no trace: no entry, no datagram, and no failure line for the
        // user either.
        c.add();
        EXPECT_EQ(c.count(service.GetCounts()), c.cap);
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(delivery.lines.empty());
        EXPECT_TRUE(transfers.lines.empty());
    }
    // The lists are still full at this point, so the zero sum shows that Reset() empties them
    // rather than that they ran out.
    service.Reset();
    const Counts none = service.GetCounts();
    EXPECT_EQ(none.outgoingMessages + none.incomingMessages + none.whois + none.browseQueries +
                  none.browseAnswers + none.outgoingTransfers + none.incomingTransfers +
                  none.outgoingRenames + none.receivedRenames,
              0u);
}

TEST_F(UdpRequestServiceTest, RequestsTooLongForADatagramEndAtOnce) {
    const std::string own = engine.FormatUserId();
    // 'J' 'C': 14 head bytes and three texts with their NULs.
    const size_t room = kMaxDatagramPayload - 14 - (own.size() + 1) - (5 + 1) - 1;
    engine.SendPrivateMessage(Net(), "bob_1", std::string(room, 'a'));
    // What goes out now is only the short 'A'. One character more is refused below with nothing
    // sent, so the length of the later 'C' is checked before the exchange begins.
    EXPECT_EQ(Sent().size(), 1u) << "a message that just fits is sent";
    EXPECT_TRUE(delivery.lines.empty());

    // The path alone is as long as a whole datagram, so it cannot fit once head and NULs are
    // added.
    const std::string longPath(kMaxDatagramPayload, 'p');
    const struct {
        const char* what;
        std::function<void()> send;
        std::string line;
        // Tells which recorder holds the expected line, the transfer lines or the delivery lines.
        bool transfer;
    } cases[] = {
        {"message", [&] { engine.SendPrivateMessage(Net(), "bob_1", std::string(room + 1, 'a')); },
         "message-result " + Net() + " bob_1 " + std::string(kNotSent), false},
        {"whois", [&] { engine.Whois(Net(), std::string(2040, 'u')); },
         "whois " + Net() + " " + std::string(2040, 'u') + " failed", false},
        {"browse", [&] { engine.Browse(Net(), std::string(2040, 'u')); },
         "browse " + Net() + " " + std::string(2040, 'u') + " end", false},
        {"download", [&] { engine.RequestDownload(Net(), "bob_1", longPath, 0); },
         "unavailable " + Net() + " bob_1 " + longPath, true},
        {"accept", [&] { engine.AcceptUpload(Net(), "bob_1", longPath); },
         "cancelled " + Net() + " bob_1 " + longPath, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delivery.lines.clear();
        transfers.lines.clear();
        // No tick follows: the failure has to be reported within the call itself, with the same
        // line that a silent peer would bring about.
        c.send();
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(c.transfer ? transfers.lines : delivery.lines, enginetest::Lines{c.line});
    }
    service.SendRenameNotice(peerIp, peerPort, "bob_1", std::string(2040, 'o'), "walter_2");
    EXPECT_TRUE(Sent().empty());
    const CUdpRequestService::Counts left = service.GetCounts();
    // The message that just fitted is still waiting for its 'B'; the refused requests left nothing
    // behind.
    EXPECT_EQ(left.outgoingMessages, 1u);
    EXPECT_EQ(left.whois + left.browseQueries + left.outgoingTransfers + left.outgoingRenames, 0u);
}

// ---- Dispatch ----------------------------------------------------------------------------------

TEST_F(UdpRequestServiceTest, DispatchTakesItsKindsAtTheirLeastLengths) {
    const struct {
        char kind;
        size_t length;
        bool taken;
    } cases[] = {
        {'J', 7, false}, {'J', 8, true},   {'K', 8, true},   {'L', 8, true},   {'M', 8, true},
        {'M', 7, false}, {'N', 35, false}, {'N', 36, true},  {'G', 12, false}, {'G', 13, true},
        {'H', 7, false}, {'H', 8, true},   {'Z', 40, false}, {'B', 20, false},
    };
    for (const auto& c : cases) {
        // The step byte stays 0, which is none of the step letters. A datagram can thus count as
        // taken by kind and length and still cause no answer.
        Bytes d(c.length, 0);
        d[0] = static_cast<uint8_t>(c.kind);
        EXPECT_EQ(engine.OnDatagram(peerIp, peerPort, d.data(), d.size()), c.taken)
            << c.kind << " " << c.length;
    }
    EXPECT_TRUE(Sent().empty());
}

// Dispatch already takes a 'G' of 13 bytes, but a listing needs more: 15 bytes of fixed fields and
// two NULs, 17 at the least. A listing that falls short must be dropped without a line.
TEST_F(UdpRequestServiceTest, ChannelListingLayoutMustHoldBothTexts) {
    engine.RefreshChannelList("Tulgo");
    // The listing must name a query of ours, so the number is taken from the refresh just made.
    const uint32_t query = engine.ChannelListing().QueryRing()[0];
    // The fixed part is 1 + 4 + 4 + 4 + 2 = 15 bytes. The texts are appended as given, without
    // adding a NUL, so a row can leave one out.
    const auto listing = [&](std::string_view texts) {
        Bytes g{'G'};
        ByteWriter w(g);
        w.U32Le(query);
        w.U32Le(5);
        w.U32Le(50);
        w.U16Le(6699);
        w.Text(texts);
        return g;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the NULs inside the literals; a plain C string would end at the first
    // one. The last row gives its length of 2 for the same reason.
    const struct {
        const char* what;
        Bytes datagram;
        bool shown;
    } cases[] = {
        {"both texts", listing("music\0hi\0"sv), true},
        {"empty texts at the least length", listing("\0\0"sv), true},
        {"the topic runs out", listing("music\0hi"sv), false},
        {"one NUL only", listing("\0"sv), false},
        {"no texts", listing(""sv), false},
        {"name too long", listing(std::string(61, 'n') + std::string("\0\0", 2)), false},
    };
    uint16_t port = 7000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delivery.lines.clear();
        // Each from another host: the flood limits stay out of the way.
        peerIp = Ip("203.0.113.1") + (static_cast<uint32_t>(port - 7000) << 24);
        Receive(c.datagram, ++port);
        EXPECT_EQ(delivery.lines.size(), c.shown ? 1u : 0u);
    }
}

// Checks the sender's side of the same layout field by field, then the values it refuses to send.
TEST_F(UdpRequestServiceTest, ChannelListingAnswerKeepsToTheLimits) {
    service.SendChannelListing(peerIp, peerPort, 77, 12, 50, 6699, "music", "all day");
    const Bytes g = SentOne();
    ByteReader r(g.data(), g.size());
    EXPECT_EQ(r.U8(), 'G');
    EXPECT_EQ(r.U32Le(), 77u);
    EXPECT_EQ(r.U32Le(), 12u);
    EXPECT_EQ(r.U32Le(), 50u);
    EXPECT_EQ(r.U16Le(), 6699);
    EXPECT_EQ(r.CText(), "music");
    EXPECT_EQ(r.CText(), "all day");
    EXPECT_TRUE(r.Ok() && r.AtEnd());
    // Each of the three calls has just one value out of range: a number of 601, a name of 61
    // characters or a topic of 401. The refusal is silent, with nothing cut down to fit.
    service.SendChannelListing(peerIp, peerPort, 77, 601, 50, 6699, "music", "");
    service.SendChannelListing(peerIp, peerPort, 77, 1, 50, 6699, std::string(61, 'n'), "");
    service.SendChannelListing(peerIp, peerPort, 77, 1, 50, 6699, "n", std::string(401, 't'));
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
