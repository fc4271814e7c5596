/*
 * Runs a client connection through a SOCKS4 or SOCKS5 proxy over loopback sockets and checks the
 * bytes the proxy hears, the closing status and the tunnel data. A listener plays the proxy from a
 * script: Advance matches what has arrived against the current step, records it in heard and
 * queues the answer, and Drive sends the queued pieces while it waits for a condition. The cursor
 * made of step and consumed is shared by all connections to the listener, so a test that scripts a
 * second exchange resets both first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/NetFixture.h"

namespace {

using testsupport::Ip;
using testsupport::RecordingConnection;
using testsupport::RecordingListener;

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// One step of a scripted proxy: wait for this many bytes, then answer in pieces, each piece
// sent on its own so the client sees the reply arrive in parts.
struct Step {
    size_t expect;
    std::vector<std::string> pieces;
    bool closeAfter = false;
};

class ProxyExchangeTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    ProxyExchangeTest() {
        proxy.prepare = [this](RecordingConnection& p) {
            p.onReceive = [this](RecordingConnection& self) {
                self.ReadSome();
                Advance(self);
            };
        };
        port = proxy.Open();
    }

    void Advance(RecordingConnection& self) {
        // The subtraction is unsigned: consumed must not exceed what this connection has received,
        // or the difference wraps to a huge number and substr throws. It is a loop because one
        // read may complete several steps.
        while (step < script.size() && self.received.size() - consumed >= script[step].expect) {
            heard.push_back(self.received.substr(consumed, script[step].expect));
            consumed += script[step].expect;
            for (const std::string& piece : script[step].pieces) pending.push_back(piece);
            closeAfterPending = script[step].closeAfter;
            ++step;
        }
    }

    // Runs the loop, sending the pending pieces one per pass, until pred holds.
    bool Drive(const std::function<bool()>& pred, int timeoutMs = 5000) {
        return RunUntil(
            [&] {
                if (!proxy.accepted.empty()) {
                    RecordingConnection& p = *proxy.accepted.back();
                    // One piece goes out per pass and the loop runs briefly behind it, so the
                    // client can read that piece before the next is sent. The close waits until
                    // pending is empty, otherwise it would cut off the reply.
                    if (!pending.empty()) {
                        p.SendAll(pending.front());
                        pending.erase(pending.begin());
                        runner.RunFor(5);
                    } else if (closeAfterPending) {
                        closeAfterPending = false;
                        p.Close();
                    }
                }
                return pred();
            },
            timeoutMs);
    }

    // High byte first, as the protocol wants it: 0x1A * 256 + 0x0B = 6656 + 11 = 6667.
    std::string Target() const { return B({0x1A, 0x0B}); }  // port 6667

    RecordingListener proxy;
    uint16_t port = 0;
    std::vector<Step> script;
    std::vector<std::string> heard;  // what the proxy received at each step
    std::vector<std::string> pending;
    bool closeAfterPending = false;
    size_t step = 0;
    size_t consumed = 0;
};

TEST_F(ProxyExchangeTest, Socks5RepliesGatheredAcrossReadsAndTunnelBytesKept) {
    Proxy(2, "127.0.0.1:" + std::to_string(port));
    // The connect reply is ten bytes, 4 of header, 4 of address and 2 of port, cut as 3 + 3 + 4.
    // The last piece also carries the six tunnel bytes, which must come out as received data and
    // not be lost with the reply.
    script = {{3, {B({5}), B({0})}},
              {10, {B({5, 0, 0}), B({1, 9, 9}), B({9, 9, 0, 80}) + "TUNNEL"}}};
    RecordingConnection c;
    c.ConnectToAddress(Ip("10.20.30.40"), 6667);
    EXPECT_FALSE(c.IsThrough());
    ASSERT_TRUE(Drive([&] { return c.received == "TUNNEL"; }));
    EXPECT_EQ(c.connects, 1);
    EXPECT_EQ(c.GetStatusText(), "2");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], B({5, 1, 0}));
    EXPECT_EQ(heard[1], B({5, 1, 0, 1, 10, 20, 30, 40}) + Target());
    // The tunnel carries both ways.
    ASSERT_TRUE(c.SendAll("back"));
    // 3 bytes of greeting and 10 of connect request came before the 4 of "back"; the script is
    // used up by then, so Advance leaves those last bytes alone.
    ASSERT_TRUE(Drive([&] { return proxy.accepted.back()->received.size() == 13 + 4; }));
}

TEST_F(ProxyExchangeTest, Socks5LoginOnlyWhenThePeerAsksForIt) {
    Proxy(2, "127.0.0.1:" + std::to_string(port), "user", "secret");
    script = {{3, {B({5, 0})}}, {10, {B({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})}}};
    RecordingConnection c;
    c.ConnectToAddress(Ip("10.20.30.40"), 6667);
    ASSERT_TRUE(Drive([&] { return c.connects == 1; }));
    EXPECT_EQ(heard[0], B({5, 1, 2}));
    EXPECT_EQ(heard[1].substr(0, 4), B({5, 1, 0, 1})) << "the connect request follows, no login";
}

TEST_F(ProxyExchangeTest, Socks5LoginRefused) {
    Proxy(2, "127.0.0.1:" + std::to_string(port), "user", "secret");
    // The login message is version, length, user, length, password: 1 + 1 + 4 + 1 + 6 = 13 bytes.
    // The second byte of the answer is its status, and anything but 0 means refused.
    script = {{3, {B({5, 2})}}, {2 + 4 + 1 + 6, {B({1, 1})}}};
    RecordingConnection c;
    c.ConnectToAddress(Ip("10.20.30.40"), 6667);
    ASSERT_TRUE(Drive([&] { return c.closes == 1; }));
    EXPECT_EQ(heard[1], B({1, 4}) + "user" + B({6}) + "secret");
    EXPECT_EQ(c.closeStatus, "Authentication Error");
}

TEST_F(ProxyExchangeTest, Socks5NameGoesToTheProxyWhenItResolves) {
    Proxy(3, "127.0.0.1:" + std::to_string(port));
    // The request by name takes 4 bytes of header, 1 of length, 16 of name and 2 of port, 23 in
    // all.
    script = {{3, {B({5, 0})}}, {7 + 16, {B({5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 1})}}};
    RecordingConnection c;
    c.ConnectTo("peer.example.org:6667", 0);
    EXPECT_EQ(c.ProxyHostName(), "peer.example.org");
    EXPECT_EQ(c.LookupHandle(), 0u) << "no local lookup";
    ASSERT_TRUE(Drive([&] { return c.connects == 1; }));
    EXPECT_EQ(heard[1], B({5, 1, 0, 3, 16}) + "peer.example.org" + Target());

    // A dotted address still goes as an address.
    RecordingConnection d;
    // The new connection's received string starts empty, so the cursor must go back to 0; clearing
    // heard makes heard[1] the second request of d.
    step = consumed = 0;
    heard.clear();
    proxy.accepted.clear();
    script = {{3, {B({5, 0})}}, {10, {B({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})}}};
    d.ConnectTo("10.1.1.1:6667", 0);
    ASSERT_TRUE(Drive([&] { return d.connects == 1; }));
    EXPECT_EQ(heard[1], B({5, 1, 0, 1, 10, 1, 1, 1}) + Target());
}

TEST_F(ProxyExchangeTest, Socks4GrantAndRejection) {
    Proxy(1, "127.0.0.1:" + std::to_string(port), "me");
    // 8 fixed bytes, the login "me" and a closing zero make 11. The eight-byte reply is cut in
    // half, with tunnel bytes right behind it.
    script = {{9 + 2, {B({0, 0x5A, 0, 0}), B({0, 0, 0, 0}) + "hi"}}};
    RecordingConnection c;
    c.ConnectToAddress(Ip("10.20.30.40"), 6667);
    ASSERT_TRUE(Drive([&] { return c.received == "hi"; }));
    EXPECT_EQ(heard[0], B({4, 1}) + Target() + B({10, 20, 30, 40}) + "me" + B({0}));

    RecordingConnection r;
    step = consumed = 0;
    heard.clear();
    proxy.accepted.clear();
    script = {{11, {B({0, 0x5C, 0, 0, 0, 0, 0, 0})}}};
    r.ConnectToAddress(Ip("10.20.30.40"), 6667);
    ASSERT_TRUE(Drive([&] { return r.closes == 1; }));
    EXPECT_EQ(r.closeStatus, "Proxy Req Rejected:[0x92]IDENTD");
    EXPECT_EQ(r.connects, 0);
}

TEST_F(ProxyExchangeTest, ShortReplyThenCloseAndRefusedRequest) {
    struct Row {
        int type;
        std::vector<Step> script;
        const char* status;
    } rows[] = {
        {2, {{3, {B({5, 0})}}, {10, {B({5, 0, 0, 1})}, true}}, "Proxy Error"},
        {2, {{3, {B({5, 0})}}, {10, {}, true}}, "Proxy server unexpectedly closed connection"},
        {1, {{9, {B({0, 0x5A, 0, 0})}, true}}, "Proxy Error"},
        {2, {{3, {B({5, 0})}}, {10, {B({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}}}, "Connection Refused"},
    };
    // The first and third rows close inside a reply, the second before its first byte, and the
    // last sends a whole reply whose code 5 means refused. The third expects 9 bytes because an
    // empty login leaves 8 fixed bytes and the closing zero.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        Proxy(r.type, "127.0.0.1:" + std::to_string(port));
        step = consumed = 0;
        proxy.accepted.clear();
        script = r.script;
        RecordingConnection c;
        c.ConnectToAddress(Ip("10.20.30.40"), 6667);
        ASSERT_TRUE(Drive([&] { return c.closes == 1; }));
        EXPECT_EQ(c.closeStatus, r.status);
        EXPECT_EQ(c.connects, 0);
    }
}

TEST_F(ProxyExchangeTest, OverlongFieldsAreRefusedWithAReason) {
    // One byte holds lengths up to 255, so 256 is the first that would wrap to 0; login and host
    // name are both tried at that size.
    Proxy(2, "127.0.0.1:" + std::to_string(port), std::string(256, 'u'), "p");
    script = {{3, {B({5, 2})}}};
    RecordingConnection c;
    c.ConnectToAddress(Ip("10.20.30.40"), 6667);
    ASSERT_TRUE(Drive([&] { return c.closes == 1; }));
    EXPECT_EQ(c.closeStatus, "Error negotiating with proxy");

    Proxy(3, "127.0.0.1:" + std::to_string(port));
    RecordingConnection n;
    n.ConnectTo(std::string(256, 'h') + ":80", 0);
    ASSERT_TRUE(Drive([&] { return n.closes == 1; }));
    EXPECT_EQ(n.closeStatus, "Error negotiating with proxy");
}

TEST_F(ProxyExchangeTest, ProxyByNameABadProxyPortAndAProxyThatIsNotThere) {
    Proxy(2, "localhost:" + std::to_string(port));
    script = {{3, {B({5, 0})}}, {10, {B({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})}}};
    RecordingConnection c;
    c.ConnectToAddress(Ip("10.20.30.40"), 6667);
    EXPECT_NE(c.LookupHandle(), 0u) << "the proxy's name is looked up off the loop's thread";
    ASSERT_TRUE(Drive([&] { return c.connects == 1; }));

    // A proxy port that would wrap onto the proxy's is refused, never dialled.
    proxy.accepted.clear();
    // Cut to 16 bits, port + 65536 is port again: 40000 would become 105536 and then 40000, where
    // the test's proxy is listening.
    Proxy(2, "127.0.0.1:" + std::to_string(port + 65536));
    RecordingConnection wrapped;
    wrapped.ConnectToAddress(Ip("10.20.30.40"), 6667);
    ASSERT_TRUE(RunUntil([&] { return wrapped.closes == 1; }));
    EXPECT_EQ(wrapped.closeStatus, "Invalid port number");
    // Time for a wrongly dialled connection to be accepted, without which the empty list would
    // prove little.
    runner.RunFor(20);
    EXPECT_TRUE(proxy.accepted.empty());

    Proxy(2, "127.0.0.1:" + std::to_string(port));
    proxy.Close();
    RunUntil([&] { return proxy.State() == ConnState::Idle; });
    RecordingConnection none;
    none.ConnectToAddress(Ip("10.20.30.40"), 6667);
    ASSERT_TRUE(RunUntil([&] { return none.closes == 1; }));
    EXPECT_EQ(none.closeStatus, "Could not connect to proxy server (Is address correct?)");
}

}  // namespace
