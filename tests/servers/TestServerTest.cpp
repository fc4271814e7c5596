// tulgo-testserver's service on real loopback sockets in the test process, on the manual clock:
// a caller that never sends its probe is closed at its deadline while a genuine one is called
// back, and its datagram answered, at its own address.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "servers/ServerTestSupport.h"
#include "servers/testserver/TestServer.h"
#include "support/LoopRunner.h"
#include "support/PlainSockets.h"

namespace {

using namespace servertest;

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(TestServerOnTheLoop, ASilentCallerIsClosedAtItsDeadlineWhileAGenuineOneIsCalledBack) {
    platform::ManualClock clock;
    testsupport::LoopRunner runner;
    std::vector<std::string> lines;
    const CServerLog log(true, [&](const std::string& line) { lines.push_back(line); });
    CTestServer::Options options;
    options.bind = Ip("127.0.0.1");
    options.tcpPort = options.udpPort = 0;
    CTestServer server(runner.Loop(), log, options);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    const sockaddr_in to = testsupport::SocketAddress(Ip("127.0.0.1"), server.TcpPort());

    Fd silent{testsupport::BoundSocket(SOCK_STREAM, Ip("127.0.4.1"), 0)};
    ASSERT_EQ(connect(silent.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(runner.RunUntil([&] { return server.OpenConnections() == 1; }));
    clock.Advance(CTestServer::kDeadlineMs - 1);

    // The genuine caller listens where its probe says; it is called there, from the server's
    // address, and its datagram comes back to the port its probe names.
    Fd listener{testsupport::BoundSocket(SOCK_STREAM, Ip("127.0.4.2"), 0)};
    ASSERT_EQ(listen(listener.fd, 4), 0);
    Fd genuine{testsupport::BoundSocket(SOCK_STREAM, Ip("127.0.4.2"), 0)};
    ASSERT_EQ(connect(genuine.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const TestProbe probe = BuildTestProbe(testsupport::LocalPort(listener.fd), {1, 2, 3, 4, 5});
    ASSERT_EQ(send(genuine.fd, probe.data(), probe.size(), 0), 8);
    ASSERT_TRUE(runner.RunUntil([&] { return Readable(listener.fd); }));
    sockaddr_in from{};
    socklen_t len = sizeof from;
    Fd call{accept(listener.fd, reinterpret_cast<sockaddr*>(&from), &len)};
    EXPECT_EQ(from.sin_addr.s_addr, Ip("127.0.0.1"));
    Fd datagrams{testsupport::BoundSocket(SOCK_DGRAM, Ip("127.0.4.2"), 0)};
    const TestProbe datagram =
        BuildTestProbe(testsupport::LocalPort(datagrams.fd), {5, 4, 3, 2, 1});
    const sockaddr_in udp = testsupport::SocketAddress(Ip("127.0.0.1"), server.UdpPort());
    sendto(datagrams.fd, datagram.data(), datagram.size(), 0,
           reinterpret_cast<const sockaddr*>(&udp), sizeof udp);
    ASSERT_TRUE(runner.RunUntil([&] { return Readable(datagrams.fd); }));
    uint8_t back[16];
    EXPECT_EQ(recv(datagrams.fd, back, sizeof back, 0), 8);

    EXPECT_FALSE(Readable(silent.fd)) << "a moment before its deadline";
    clock.Advance(1);
    ASSERT_TRUE(runner.RunUntil([&] { return Readable(silent.fd); }));
    uint8_t b[8];
    EXPECT_EQ(recv(silent.fd, b, sizeof b, 0), 0);
    EXPECT_TRUE(runner.RunUntil([&] { return server.OpenConnections() == 0; }));
    auto logged = [&](const std::string& start) {
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(logged("timeout 127.0.4.1:"));
    EXPECT_TRUE(logged("called 127.0.4.2:"));
    EXPECT_TRUE(logged("answered 127.0.4.2:"));
}

}  // namespace
