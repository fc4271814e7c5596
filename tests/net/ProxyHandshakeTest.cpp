/*
 * Feeds scripted proxy replies straight into ProxyHandshake, with no socket, and checks what it
 * would send, how it ends and how many bytes it claims. A case holds the proxy's whole side of the
 * talk; Drive starts the handshake, hands over those bytes in a chosen cut with tunnel bytes
 * behind them, and sums up the results until one is final. Expect compares that sum with the case,
 * so a single table serves for different ways of cutting. The fixture supplies the language table
 * for the status texts.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LanguageTable.h"
#include "net/ProxyHandshake.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = ProxyHandshake::Outcome;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

ProxySettings Proxy(int type, const std::string& login = "", const std::string& password = "") {
    ProxySettings p;
    p.type = type;
    p.address = "127.0.0.1:1080";
    p.login = login;
    p.password = password;
    return p;
}

// The target of every case: 10.20.30.40 port 6667, or the name for a proxy of type 3.
const Bytes kTargetPort = {0x1A, 0x0B};
const Bytes kTargetIp = {10, 20, 30, 40};
// Must stand after the two constants it joins, as globals of one file are initialised in the order
// written. The bytes are version 5, command 1 for connect, a reserved 0 and address type 1 for
// IPv4.
const Bytes kConnectByAddress = Bytes{5, 1, 0, 1} + kTargetIp + kTargetPort;
const Bytes kGranted = {5, 0, 0, 1, 1, 2, 3, 4, 0, 80};

struct Case {
    const char* name;
    ProxySettings proxy;
    Bytes replies;  // all the proxy says, in order
    Outcome outcome;
    Bytes sent;          // all that goes to the proxy, the first request included
    const char* status;  // Failed: the status text
};

struct Outcomes {
    Outcome outcome = Outcome::NeedMore;
    Bytes sent;
    size_t used = 0;
    std::string status;
};

// How the proxy's bytes (with the tunnel's behind them) reach the handshake.
enum class Feeding { CutAt, ByteByByte, AsTheConnectionReads };

Outcomes Drive(const Case& c, Feeding feeding, size_t cut = 0) {
    const Bytes tunnel = Text("TUNNEL");
    const Bytes input = c.replies + tunnel;
    // Both the address and the name are given; the proxy type decides which one goes into the
    // request.
    ProxyHandshake h(c.proxy, inet_addr("10.20.30.40"), 6667, "peer.example.org");
    Outcomes run;
    auto take = [&](const ProxyHandshake::Result& r) {
        run.sent.insert(run.sent.end(), r.send.begin(), r.send.end());
        run.used += r.used;
        run.outcome = r.outcome;
        if (r.outcome == Outcome::Failed) run.status = LangText(r.slot);
        return r.outcome == Outcome::NeedMore;
    };
    // Start can already fail, as with a login of 256 characters; then nothing is fed.
    if (!take(h.Start())) return run;
    size_t at = 0;
    while (at < input.size()) {
        size_t n = 1;
        // Two pieces at most: with 18 bytes and cut 5 the first pass takes 5, the second 13. Cut 0
        // gives the whole input in one call.
        if (feeding == Feeding::CutAt) n = at < cut ? cut - at : input.size() - at;
        if (feeding == Feeding::AsTheConnectionReads) {
            n = h.Missing();
            EXPECT_GT(n, 0u) << "the handshake needs more but asks for nothing";
            // A zero here would feed nothing and loop for ever.
            if (n == 0) break;
        }
        n = std::min(n, input.size() - at);
        ProxyHandshake::Result r = h.Feed(input.data() + at, n);
        // Moves on by what was fed, not by r.used, so bytes handed over while more are needed are
        // never offered again and the handshake must keep them.
        at += n;
        if (!take(r)) break;
    }
    if (run.outcome != Outcome::NeedMore) {
        // A handshake that has ended must ask for no more, or its caller would read bytes that
        // belong to the tunnel.
        EXPECT_EQ(h.Missing(), 0u);
    }
    return run;
}

class ProxyHandshakeTest : public ::testing::Test {
  protected:
    ProxyHandshakeTest() {
        language.LoadDefaults();
        services().language = &language;
    }
    // Runs before the member language is destroyed, so the shared services are not left pointing
    // at a dead table.
    ~ProxyHandshakeTest() override { services().language = nullptr; }

    void Expect(const Case& c, const Outcomes& run, const std::string& how) {
        SCOPED_TRACE(std::string(c.name) + ", " + how);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.sent, c.sent);
        if (c.outcome == Outcome::Failed) {
            EXPECT_EQ(run.status, c.status);
        }
        // Whatever the pieces, the bytes behind the last reply are left for the tunnel.
        if (c.outcome == Outcome::Done) {
            // For SOCKS5 without login that is 2 + 10 = 12 bytes; claiming 13 would swallow the T
            // of the tunnel text.
            EXPECT_EQ(run.used, c.replies.size());
        }
    }

    CLanguageTable language;
};

TEST_F(ProxyHandshakeTest, EveryExchangeEndsAlikeWhereverItsRepliesAreCut) {
    // The answers to a SOCKS5 connect differ in length by their fourth byte, the address type: 10
    // bytes for IPv4, 4 + 16 + 2 = 22 for IPv6, and for a name 4 + 1 + its length + 2.
    const Case cases[] = {
        {"SOCKS4 granted",
         Proxy(1, "me"),
         {0, 0x5A, 0, 0, 0, 0, 0, 0},
         Outcome::Done,
         Bytes{4, 1} + kTargetPort + kTargetIp + Text("me") + Bytes{0},
         ""},
        {"SOCKS4 refused",
         Proxy(1),
         {0, 0x5B, 0, 0, 0, 0, 0, 0},
         Outcome::Failed,
         Bytes{4, 1} + kTargetPort + kTargetIp + Bytes{0},
         "Proxy Req Failed"},
        {"SOCKS4 refused by identd",
         Proxy(1),
         {0, 0x5C},
         Outcome::Failed,
         Bytes{4, 1} + kTargetPort + kTargetIp + Bytes{0},
         "Proxy Req Rejected:[0x92]IDENTD"},
        {"SOCKS4 answer of another version",
         Proxy(1),
         {4, 0x5A, 0, 0, 0, 0, 0, 0},
         Outcome::Failed,
         Bytes{4, 1} + kTargetPort + kTargetIp + Bytes{0},
         "Proxy Error"},
        {"SOCKS5 without login", Proxy(2), Bytes{5, 0} + kGranted, Outcome::Done,
         Bytes{5, 1, 0} + kConnectByAddress, ""},
        {"SOCKS5 with login", Proxy(2, "user", "secret"),
         Bytes{5, 2} + Bytes{1, 0} + Bytes{5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 1}, Outcome::Done,
         Bytes{5, 1, 2} + Bytes{1, 4} + Text("user") + Bytes{6} + Text("secret") +
             kConnectByAddress,
         ""},
        {"SOCKS5 login offered, none asked, an IPv6 answer", Proxy(2, "user", "secret"),
         Bytes{5, 0} + Bytes{5, 0, 0, 4} + Bytes(16, 0) + Bytes{0, 1}, Outcome::Done,
         Bytes{5, 1, 2} + kConnectByAddress, ""},
        {"SOCKS5 with the name for the proxy", Proxy(3), Bytes{5, 0} + kGranted, Outcome::Done,
         Bytes{5, 1, 0} + Bytes{5, 1, 0, 3, 16} + Text("peer.example.org") + kTargetPort, ""},
        {"SOCKS5 login refused", Proxy(2, "user", "secret"), Bytes{5, 2} + Bytes{1, 1},
         Outcome::Failed, Bytes{5, 1, 2} + Bytes{1, 4} + Text("user") + Bytes{6} + Text("secret"),
         "Authentication Error"},
        {"SOCKS5 wants a login none was offered",
         Proxy(2),
         {5, 2},
         Outcome::Failed,
         {5, 1, 0},
         "Proxy Error 220"},
        {"SOCKS5 no acceptable method",
         Proxy(2, "u", "p"),
         {5, 0xFF},
         Outcome::Failed,
         {5, 1, 2},
         "Proxy Error 100"},
        {"SOCKS5 asks for GSS-API",
         Proxy(2, "u", "p"),
         {5, 1},
         Outcome::Failed,
         {5, 1, 2},
         "Proxy Error (GSS-API not supported)"},
        {"SOCKS5 connect refused", Proxy(2), Bytes{5, 0} + Bytes{5, 5, 0, 1, 0, 0, 0, 0, 0, 0},
         Outcome::Failed, Bytes{5, 1, 0} + kConnectByAddress, "Connection Refused"},
        {"SOCKS5 unknown address type", Proxy(2), Bytes{5, 0} + Bytes{5, 0, 0, 9, 0, 0},
         Outcome::Failed, Bytes{5, 1, 0} + kConnectByAddress, "Proxy Error"},
        {"SOCKS5 login too long for its length byte",
         Proxy(2, std::string(256, 'u'), "p"),
         {},
         Outcome::Failed,
         {},
         "Error negotiating with proxy"},
    };
    for (const Case& c : cases) {
        // The 6 is the length of the tunnel text in Drive, and the two must change together.
        // Cutting at 0 puts the whole exchange into one Feed call, which must then work through
        // several replies and return the requests that follow them together.
        const size_t total = c.replies.size() + 6;
        for (size_t cut = 0; cut <= total; ++cut)
            Expect(c, Drive(c, Feeding::CutAt, cut), "cut at " + std::to_string(cut));
        Expect(c, Drive(c, Feeding::ByteByByte), "byte by byte");
        Expect(c, Drive(c, Feeding::AsTheConnectionReads), "as much as it asks for");
    }
}

// The proxy closes after some of its replies: a reply it began and left unfinished is a short
// reply of its step, with that step's status text; between replies it is the proxy's close.
TEST_F(ProxyHandshakeTest, AProxyClosingInTheMiddleOfAReplyGivesTheShortReplyText) {
    struct Row {
        const char* name;
        ProxySettings proxy;
        Bytes replies;
        int slot;
    } rows[] = {
        {"SOCKS4, nothing", Proxy(1), {}, 11071},
        {"SOCKS4, half a reply", Proxy(1), {0, 0x5A, 0, 0}, 11061},
        {"SOCKS5 method, nothing", Proxy(2), {}, 11071},
        {"SOCKS5 method, one byte", Proxy(2), {5}, 11065},
        {"SOCKS5 login, nothing", Proxy(2, "u", "p"), {5, 2}, 11071},
        {"SOCKS5 login, one byte", Proxy(2, "u", "p"), {5, 2, 1}, 11069},
        {"SOCKS5 connect, nothing", Proxy(2), {5, 0}, 11071},
        {"SOCKS5 connect, four bytes", Proxy(2), {5, 0, 5, 0, 0, 1}, 11043},
        {"SOCKS5 connect, granted but cut", Proxy(2), {5, 0, 5, 0, 0, 1, 1, 2, 3}, 11043},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ProxyHandshake h(r.proxy, inet_addr("10.20.30.40"), 6667, "");
        ASSERT_EQ(h.Start().outcome, Outcome::NeedMore);
        // Single bytes, each of which must leave the handshake waiting, so a row's replies have to
        // stop short of a final outcome. In {5, 2, 1} the first two complete the method step and
        // the 1 opens the login reply, so closing there gives 11069; after {5, 2} no new reply is
        // begun and it gives 11071.
        for (uint8_t b : r.replies) ASSERT_EQ(h.Feed(&b, 1).outcome, Outcome::NeedMore);
        ProxyHandshake::Result closed = h.Closed();
        EXPECT_EQ(closed.outcome, Outcome::Failed);
        EXPECT_EQ(closed.slot, r.slot);
        // Four of the slots share the text "Proxy Error", which is why the slot number is checked
        // as well.
        EXPECT_EQ(std::string(LangText(closed.slot)),
                  r.slot == 11071 ? "Proxy server unexpectedly closed connection" : "Proxy Error");
        EXPECT_EQ(h.Missing(), 0u);
    }
}

}  // namespace
