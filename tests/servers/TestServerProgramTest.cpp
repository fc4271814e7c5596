// tulgo-testserver against hand-made probes: what it answers, to whom, and how often.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "servers/ServerTestSupport.h"
#include "settings/TestProbe.h"
#include "support/NetFixture.h"
#include "support/PlainSockets.h"
#include "support/TempDir.h"
#include "support/TestServerProcess.h"

namespace {

using servertest::Fd;
using testsupport::BoundSocket;
using testsupport::Ip;
using testsupport::LocalPort;
using testsupport::SocketAddress;

// A datagram socket whose reads give up after a moment.
int Receiver(const std::string& ip, int ms) {
    int fd = BoundSocket(SOCK_DGRAM, Ip(ip.c_str()), 0);
    timeval tv{0, ms * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

TEST(TestServerProgram, AnswersGenuineDatagramProbesAtTheirPortAFewTimesAWhile) {
    testsupport::TempDir dir;
    const std::string server = testsupport::TestLoopbackAddress(58);
    const std::string client = testsupport::TestLoopbackAddress(59);
    testsupport::TestServerProcess fixture(dir, server, {});
    ASSERT_TRUE(fixture.Up()) << fixture.Log();
    Fd sender{BoundSocket(SOCK_DGRAM, Ip(client.c_str()), 0)};
    Fd answers{Receiver(client, 500)};
    const TestProbe probe = BuildTestProbe(LocalPort(answers.fd), {1, 2, 3, 4, 5});
    TestProbe forged = probe;
    forged[6] ^= 0x20;
    sockaddr_in to = SocketAddress(Ip(server.c_str()), 5691);
    auto send = [&](const TestProbe& p) {
        sendto(sender.fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    auto answered = [&] {
        uint8_t b[64];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        long n = recvfrom(answers.fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // Never more than it was sent: no one is flooded through it.
        if (n >= 0) {
            EXPECT_EQ(n, static_cast<long>(kTestProbeSize));
        }
        return n > 0 && from.sin_addr.s_addr == Ip(server.c_str());
    };

    send(forged);
    EXPECT_FALSE(answered()) << "a probe whose check byte fails";
    // Five answers to one address in a while, then silence.
    int count = 0;
    for (int i = 0; i < 7; ++i) {
        send(probe);
        count += answered();
    }
    EXPECT_EQ(count, 5) << fixture.Log();
    EXPECT_TRUE(fixture.WaitFor("dropped " + client)) << fixture.Log();
    EXPECT_TRUE(fixture.WaitFor("limited " + client)) << fixture.Log();
}

}  // namespace
