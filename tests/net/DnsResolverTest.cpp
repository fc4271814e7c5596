/*
 * Runs the resolver over real loopback UDP against a DNS server that lives in the test. The
 * fixture points the settings at that server, a RecordingConnection starts a lookup through
 * ConnectTo, and the outcome shows in its connect and close counts and its close status. Nothing
 * answers by itself: the server replies only while a test calls Serve, which is why Serve is
 * called inside the conditions given to RunUntil. The lookup handle doubles as the DNS query id,
 * which lets the tests tie queries, replies and pending entries together.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "net/DnsResolver.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::Ip;
using testsupport::RecordingConnection;
using testsupport::RecordingListener;

// A DNS server in the test: a UDP socket read by polling (it is not selected for events).
class FakeDnsServer {
  public:
    // Binding to port 0 lets the system pick a free port; LocalAddress then reads back which one,
    // for the fixture to put in the settings.
    FakeDnsServer() {
        int err = 0;
        m_socket = platform::CreateUdpSocket(err);
        platform::BindSocket(m_socket, Ip("127.0.0.1"), 0, err);
        uint32_t ip;
        platform::LocalAddress(m_socket, ip, m_port);
    }
    ~FakeDnsServer() { platform::CloseSocket(m_socket); }
    uint16_t Port() const { return m_port; }

    // Reads the queries that arrived; answer() may return bytes to send back (empty: silence).
    void Serve(const std::function<Bytes(const Bytes&)>& answer) {
        uint8_t buf[2048];
        uint32_t from;
        uint16_t fromPort;
        int err = 0;
        long n;
        while ((n = platform::RecvFromSocket(m_socket, buf, sizeof buf, from, fromPort, err)) > 0) {
            Bytes q(buf, buf + n);
            queries.push_back(q);
            Bytes r = answer(q);
            if (!r.empty())
                platform::SendToSocket(m_socket, r.data(), r.size(), from, fromPort, err);
        }
    }
    // Sends a reply at a moment the test chooses, still from the server's own socket, so that its
    // source is the expected one.
    void SendTo(const Bytes& r, uint16_t port) {
        int err = 0;
        platform::SendToSocket(m_socket, r.data(), r.size(), Ip("127.0.0.1"), port, err);
    }
    // In order of arrival, resends included, so the size tells how often the resolver has sent.
    std::vector<Bytes> queries;

  private:
    platform::SocketHandle m_socket;
    uint16_t m_port = 0;
};

// An answer to a query: the question echoed, then A records.
Bytes Answer(const Bytes& q, std::vector<Bytes> addresses, uint8_t rcode = 0) {
    // Only the low byte of the answer count is written; the high byte is still zero from the
    // query, which limits this to 255 addresses.
    Bytes r = q;
    r[2] = 0x81;
    r[3] = static_cast<uint8_t>(0x80 | rcode);
    r[7] = static_cast<uint8_t>(addresses.size());
    for (const Bytes& a : addresses) {
        // The data length is fixed at 4, so each address passed in must have exactly four bytes.
        Bytes rr{0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        r.insert(r.end(), rr.begin(), rr.end());
        r.insert(r.end(), a.begin(), a.end());
    }
    return r;
}

class DnsResolverTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    // The server member is constructed before this body runs, so its port is already known. The
    // reload comes last because the manager has to pick up the values just set.
    DnsResolverTest() {
        settings.SetString("ExternalDNS_Address", "127.0.0.1");
        settings.SetInt("ExternalDNS_Port", server.Port());
        settings.SetInt("Resolve_Timeout", 60);
        manager.ReloadSettings();
    }
    FakeDnsServer server;
};

TEST_F(DnsResolverTest, ResolvesAndConnectsToTheAnswer) {
    RecordingListener listener;
    uint16_t port = listener.Open();
    RecordingConnection c;
    std::string status;
    c.onConnect = [&](RecordingConnection&) {};
    c.ConnectTo("my host.test:" + std::to_string(port), 0);
    uint64_t id = c.LookupHandle();
    // Handles of lookups sent to the external server lie from 100 to 62099. They fit the 16-bit id
    // field and stay below 0x10000, where the handles of system lookups begin.
    ASSERT_GE(id, 100u);
    ASSERT_LT(id, 62100u);
    // The condition both does work and tests: each call serves waiting queries, then looks whether
    // the connection has come up.
    ASSERT_TRUE(RunUntil([&] {
        server.Serve([](const Bytes& q) { return Answer(q, {{127, 0, 0, 2}}); });
        return c.connects == 1;
    }));
    ASSERT_EQ(server.queries.size(), 1u);
    // The question after the 12-byte header is 17 bytes: 7 for "myhost" with its length, 5 for
    // "test", a closing zero, and two each for type and class. The explicit length below is needed
    // because the literal contains zero bytes.
    const Bytes& q = server.queries[0];
    EXPECT_EQ(q[0] << 8 | q[1], static_cast<int>(id));
    // The blank is left out of the name asked.
    EXPECT_EQ(std::string(q.begin() + 12, q.end()),
              std::string("\x06myhost\x04test\x00\x00\x01\x00\x01", 17));
    EXPECT_EQ(c.GetRemoteIp(), Ip("127.0.0.2"));
    EXPECT_TRUE(c.IsResolved());
    EXPECT_EQ(manager.Resolver().PendingCount(), 0u);
}

TEST_F(DnsResolverTest, UnknownNameIsHostNotFound) {
    RecordingConnection c;
    c.ConnectTo("missing.test:80", 0);
    ASSERT_TRUE(RunUntil([&] {
        // Code 3 is the name error, sent with the question echoed and no records.
        server.Serve([](const Bytes& q) { return Answer(q, {}, 3); });
        return c.closes == 1;
    }));
    EXPECT_EQ(c.closeStatus, "Host not found");
}

// A server that refuses with the header alone (no question echoed) is answered at once, not
// after the resends.
TEST_F(DnsResolverTest, ARefusalWithoutTheQuestionIsHostNotFoundAtOnce) {
    RecordingConnection c;
    c.ConnectTo("refused.test:80", 0);
    ASSERT_TRUE(RunUntil([&] {
        server.Serve([](const Bytes& q) {
            // The first 12 bytes keep the query's id, which is all that ties this reply to the
            // lookup once the question is gone.
            Bytes header(q.begin(), q.begin() + 12);
            header[2] = 0x81;
            header[3] = 0x85;  // refused
            header[5] = 0;     // no question
            return header;
        });
        return c.closes == 1;
    }));
    EXPECT_EQ(c.closeStatus, "Host not found");
    // A second query here would mean that the refusal had been passed over and the lookup had
    // waited for a resend.
    EXPECT_EQ(server.queries.size(), 1u);
    EXPECT_EQ(manager.Resolver().PendingCount(), 0u);
}

TEST_F(DnsResolverTest, LookupsStartedTogetherGetDifferentIds) {
    // Keeps all the connections alive until the end, so that the 50 lookups overlap. Nobody serves
    // the queries, hence every one is still pending; a repeated id would leave the set smaller
    // than 50.
    std::vector<std::unique_ptr<RecordingConnection>> conns;
    std::set<uint64_t> ids;
    for (int i = 0; i < 50; ++i) {
        conns.push_back(std::make_unique<RecordingConnection>());
        conns.back()->ConnectTo("same.test:80", 0);
        ids.insert(conns.back()->LookupHandle());
    }
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_EQ(manager.Resolver().PendingCount(), 50u);
}

TEST_F(DnsResolverTest, ForeignRepliesAreIgnoredAndTheQueryIsResentThenGivenUp) {
    // Declared ahead of the lookup, so that the query's age is measured in the time that step adds
    // by hand.
    platform::ManualClock clock;
    // Replies from another socket, with the right id: ignored.
    FakeDnsServer impostor;
    RecordingConnection c;
    c.ConnectTo("quiet.test:80", 0);
    uint64_t id = c.LookupHandle();
    ASSERT_TRUE(RunUntil([&] {
        server.Serve([](const Bytes&) { return Bytes{}; });
        return server.queries.size() == 1;
    }));
    Bytes answer = Answer(server.queries[0], {{127, 0, 0, 3}});
    int err = 0;
    // The reply is right in id and question; only its source port differs from the configured
    // server's.
    platform::SocketHandle s = platform::CreateUdpSocket(err);
    uint32_t ip;
    uint16_t resolverPort;
    platform::LocalAddress(manager.Resolver().Socket(), ip, resolverPort);
    platform::SendToSocket(s, answer.data(), answer.size(), Ip("127.0.0.1"), resolverPort, err);
    // Gives the reply time to be delivered and read. Without this wait the checks below would pass
    // before the resolver had seen it.
    runner.RunFor(50);
    platform::CloseSocket(s);
    EXPECT_EQ(c.closes, 0);
    EXPECT_TRUE(manager.Resolver().IsPending(static_cast<uint16_t>(id)));

    // Resent after more than 8 seconds, twice, then given up.
    auto step = [&](uint64_t ms) {
        clock.Advance(ms);
        manager.CheckTimeouts();
        // The condition never holds, so this runs for its full time and lets a resend reach the
        // server before the queries are counted.
        RunUntil(
            [&] {
                server.Serve([](const Bytes&) { return Bytes{}; });
                return false;
            },
            30);
    };
    // Exactly 8000 ms is not yet over the limit, so nothing is sent. The next step brings the age
    // to 9000 and causes the first resend, another 9000 the second, and the last 9000 ends the
    // lookup without a fourth query.
    step(8000);
    EXPECT_EQ(server.queries.size(), 1u);
    step(1000);
    EXPECT_EQ(server.queries.size(), 2u);
    // A resend repeats the same bytes, id included, so a late reply to an earlier copy still
    // matches.
    EXPECT_EQ(server.queries[1], server.queries[0]);
    step(9000);
    EXPECT_EQ(server.queries.size(), 3u);
    EXPECT_EQ(c.closes, 0);
    step(9000);
    EXPECT_EQ(server.queries.size(), 3u);
    ASSERT_EQ(c.closes, 1);
    EXPECT_EQ(c.closeStatus, "DNS server failed to respond");
}

TEST_F(DnsResolverTest, AnAnswerForAGoneConnectionIsDropped) {
    auto c = std::make_unique<RecordingConnection>();
    c->ConnectTo("late.test:80", 0);
    ASSERT_TRUE(RunUntil([&] {
        server.Serve([](const Bytes&) { return Bytes{}; });
        return server.queries.size() == 1;
    }));
    Bytes q = server.queries[0];
    // Destroys the connection while its query is still outstanding, so the reply below finds an
    // entry whose owner no longer exists.
    c.reset();
    RecordingConnection next;  // may take the freed memory; it holds no lookup
    uint32_t ip;
    uint16_t resolverPort;
    platform::LocalAddress(manager.Resolver().Socket(), ip, resolverPort);
    server.SendTo(Answer(q, {{127, 0, 0, 4}}), resolverPort);
    // The entry disappears once the reply is handled, so the check after it runs when any wrong
    // delivery would already have happened.
    ASSERT_TRUE(RunUntil([&] { return manager.Resolver().PendingCount() == 0; }));
    EXPECT_EQ(next.closes + next.connects, 0);
}

TEST_F(DnsResolverTest, TextThatIsNoAddressMeansTheSystemLookup) {
    settings.SetString("ExternalDNS_Address", "dns.example");
    manager.ReloadSettings();
    // An address of 0 stands for having no external server, which sends lookups to the system
    // instead.
    EXPECT_EQ(manager.DnsServer(), 0u);
    RecordingConnection c;
    c.ConnectTo("localhost:80", 0);
    // Above the 16-bit range, so this handle cannot be confused with a DNS query id.
    EXPECT_GE(c.LookupHandle(), 0x10000u);
    ASSERT_TRUE(RunUntil([&] { return c.closes == 1; }));
    EXPECT_EQ(c.closeStatus, "Host not found");  // localhost answers 127.0.0.1
    // Collects whatever may have reached the fake server; without this call the list would be
    // empty even if a query had been sent.
    server.Serve([](const Bytes&) { return Bytes{}; });
    EXPECT_TRUE(server.queries.empty());
}

}  // namespace
