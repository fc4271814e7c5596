// tulgo-cachehost's service on real loopback sockets in the test process, on the manual clock:
// callers that are slow, many or malformed lose their own connection and no one else's.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "peernet/Redirect.h"
#include "platform/Clock.h"
#include "servers/ServerTestSupport.h"
#include "servers/cachehost/CacheHostServer.h"
#include "support/LoopRunner.h"
#include "support/PlainSockets.h"

namespace {

using namespace servertest;

// A caller of the TCP port from an address of its own.
struct Caller {
    Caller(const char* from, uint16_t port)
        : socket{testsupport::BoundSocket(SOCK_STREAM, Ip(from), 0)} {
        const sockaddr_in to = testsupport::SocketAddress(Ip("127.0.0.1"), port);
        connected = connect(socket.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    // What has come, without waiting; ended once the server closed.
    void Take() {
        uint8_t b[4096];
        for (;;) {
            const ssize_t n = recv(socket.fd, b, sizeof b, MSG_DONTWAIT);
            if (n > 0) got.insert(got.end(), b, b + n);
            if (n == 0 || (n < 0 && errno != EAGAIN)) ended = true;
            if (n <= 0) return;
        }
    }
    void Send(const Bytes& bytes) const {
        ASSERT_EQ(send(socket.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    Fd socket;
    bool connected = false;
    bool ended = false;
    Bytes got;
};

Bytes Block(HandshakeKind kind) {
    Bytes b(kHandshakeBlockSize);
    BuildHandshakeBlock(b.data(), kind);
    return b;
}

class CacheHostServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CCacheHostServer::Options options;
        options.bind = Ip("127.0.0.1");
        options.service.allowLoopback = true;
        options.primaries = {Host("127.0.1.2", 5001, 6001)};
        server = std::make_unique<CCacheHostServer>(runner.Loop(), log, options);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
    }
    // Runs the loop until the caller has what it waits for.
    bool Until(Caller& c, const std::function<bool()>& done) {
        return runner.RunUntil([&] {
            c.Take();
            return done();
        });
    }
    bool Greeted(Caller& c) {
        return Until(c, [&] { return !c.got.empty() || c.ended; }) && c.got == Bytes{'1'};
    }
    // Lets the loop take what the callers sent, without time passing on the clock.
    void Settle() {
        for (int i = 0; i < 20; ++i) runner.Loop().RunOnce(1);
    }
    // The records of a redirect the caller got after its greeting.
    Hosts Redirected(Caller& c) {
        EXPECT_TRUE(Until(c, [&] { return c.ended; }));
        Hosts records;
        RedirectDecoder decoder;
        EXPECT_TRUE(decoder.Feed(c.got.data() + 1, c.got.size() - 1, records));
        EXPECT_EQ(c.got.size(), 1 + kRedirectHeadSize + records.size() * kHostRecordSize);
        return records;
    }
    bool Logged(const std::string& start) const {
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }

    platform::ManualClock clock;
    testsupport::LoopRunner runner;
    std::vector<std::string> lines;
    CServerLog log{true, [this](const std::string& line) { lines.push_back(line); }};
    std::unique_ptr<CCacheHostServer> server;
};

TEST_F(CacheHostServerTest, ASlowCallerIsClosedAtItsDeadlineWhileAGenuineOneIsServed) {
    Caller slow("127.0.3.1", server->TcpPort());
    ASSERT_TRUE(slow.connected);
    ASSERT_TRUE(Greeted(slow));
    // A byte a second is activity, but the block is never whole by the deadline.
    for (int second = 1; second < 10; ++second) {
        slow.Send({static_cast<uint8_t>(second)});
        Settle();
        clock.Advance(1000);
        if (second == 5) {
            Caller genuine("127.0.3.2", server->TcpPort());
            ASSERT_TRUE(Greeted(genuine));
            genuine.Send(Block(HandshakeKind::UplinkRequest));
            EXPECT_EQ(Redirected(genuine), (Hosts{Host("127.0.1.2", 5001, 6001)}));
        }
    }
    Settle();
    slow.Take();
    EXPECT_FALSE(slow.ended) << "nine seconds in";
    clock.Advance(1000);
    EXPECT_TRUE(Until(slow, [&] { return slow.ended; }));
    EXPECT_EQ(slow.got, Bytes{'1'});
    EXPECT_TRUE(Logged("timeout 127.0.3.1:"));
    EXPECT_EQ(server->OpenConnections(), 0u);
}

TEST_F(CacheHostServerTest, OneAddressHoldsEightPlacesAtMostAndAnotherIsStillServed) {
    std::vector<std::unique_ptr<Caller>> many;
    for (int i = 0; i < 8; ++i) {
        many.push_back(std::make_unique<Caller>("127.0.3.3", server->TcpPort()));
        ASSERT_TRUE(Greeted(*many.back())) << i;
    }
    Caller ninth("127.0.3.3", server->TcpPort());
    EXPECT_TRUE(Until(ninth, [&] { return ninth.ended; }));
    EXPECT_TRUE(ninth.got.empty()) << "closed before any greeting";
    EXPECT_TRUE(Logged("limited 127.0.3.3:"));
    Caller other("127.0.3.4", server->TcpPort());
    ASSERT_TRUE(Greeted(other));
    other.Send(Block(HandshakeKind::UplinkRequest));
    EXPECT_EQ(Redirected(other).size(), 1u);
    // Places come free as their callers go.
    many.clear();
    EXPECT_TRUE(runner.RunUntil([&] { return server->OpenConnections() == 0; }));
    Caller again("127.0.3.3", server->TcpPort());
    EXPECT_TRUE(Greeted(again));
}

TEST_F(CacheHostServerTest, ACutBlockEndsItsCallerAndBytesBehindABlockDoNotCostTheAnswer) {
    Caller cut("127.0.3.5", server->TcpPort());
    ASSERT_TRUE(Greeted(cut));
    const Bytes block = Block(HandshakeKind::UplinkRequest);
    cut.Send(Bytes(block.begin(), block.begin() + 10));
    shutdown(cut.socket.fd, SHUT_WR);
    EXPECT_TRUE(Until(cut, [&] { return cut.ended; }));
    EXPECT_EQ(cut.got, Bytes{'1'});
    EXPECT_TRUE(Logged("closed 127.0.3.5:"));

    // The block and 64 KB behind it, all there before the server reads: the answer is whole and
    // the stream ends with it, not with a reset.
    Caller flood("127.0.3.6", server->TcpPort());
    flood.Send(Cat({block, Bytes(64 * 1024, 0xEE)}));
    ASSERT_TRUE(Until(flood, [&] { return flood.ended; }));
    EXPECT_EQ(flood.got[0], '1');
    Hosts records;
    RedirectDecoder decoder;
    EXPECT_TRUE(decoder.Feed(flood.got.data() + 1, flood.got.size() - 1, records));
    EXPECT_EQ(records, (Hosts{Host("127.0.1.2", 5001, 6001)}));

    // A block of another kind: the caller is refused, with nothing but the greeting.
    Caller wrong("127.0.3.7", server->TcpPort());
    wrong.Send(Block(HandshakeKind::LinkRequest));
    ASSERT_TRUE(Until(wrong, [&] { return wrong.ended; }));
    EXPECT_EQ(wrong.got, Bytes{'1'});
    EXPECT_TRUE(Logged("refused 127.0.3.7:"));
}

}  // namespace
