/*
 * Runs a real dnsmasq on loopback and points the program's own resolver at it, then checks what a
 * connection reports for a good name, a refused answer, an unknown name and a server that stays
 * silent. SetUp waits until dnsmasq answers a query before it reloads the settings, so the tests
 * never race its start. Names under tulgo.test are answered by dnsmasq itself, while those under
 * silent.test are forwarded to a bound UDP socket that nobody reads.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "interop/InteropFixture.h"
#include "net/DnsMessage.h"
#include "platform/Clock.h"
#include "support/Dnsmasq.h"

namespace interop {
namespace {

using testsupport::DnsmasqArgv;
using testsupport::RecordingConnection;

class DnsmasqTest : public InteropTest {
  protected:
    void SetUp() override {
        if (!Have("dnsmasq")) GTEST_SKIP();
        // A UDP socket that takes the forwarded queries and never answers.
        silent = BoundLoopbackSocket(true, silentPort);
        // dnsmasq takes the port for UDP and TCP; another program may take it meanwhile, so a start
        // that fails is tried again on another port.
        bool up = false;
        for (int attempt = 0; attempt < 5 && !up; ++attempt) {
            // The silent socket's port is ruled out, or dnsmasq would be forwarding to itself.
            do port = FreePort(true);
            while (port == silentPort);
            server = std::make_unique<ChildProcess>(
                DnsmasqArgv(port, {"--local=/tulgo.test/", "--address=/good.tulgo.test/127.0.0.2",
                                   "--address=/loop.tulgo.test/127.0.0.1",
                                   "--server=/silent.test/127.0.0.1#" + std::to_string(silentPort),
                                   "--log-queries"}),
                LogPath("dnsmasq"));
            // Stops early when the process has ended, so a lost port costs no full wait.
            for (int i = 0; i < 100 && !up && server->Running(); ++i)
                up = testsupport::AnswersQuery(port, "good.tulgo.test");
        }
        ASSERT_TRUE(up) << server->Log();
        settings.SetString("ExternalDNS_Address", "127.0.0.1");
        settings.SetInt("ExternalDNS_Port", port);
        settings.SetInt("Resolve_Timeout", 60);
        manager.ReloadSettings();
    }
    void TearDown() override {
        server.reset();
        if (silent >= 0) close(silent);
    }
    uint16_t port = 0, silentPort = 0;
    // Stays -1 when SetUp skips before binding; TearDown runs even then and must not close it.
    int silent = -1;
    std::unique_ptr<ChildProcess> server;
};

TEST_F(DnsmasqTest, NameResolvesAndConnects) {
    RecordingConnection c;
    c.ConnectTo("good.tulgo.test:" + std::to_string(targetPort), 0);
    EXPECT_LT(c.LookupHandle(), 65535u) << "asked through the own resolver";
    ASSERT_TRUE(RunUntilTicking([&] { return c.connects == 1 || c.closes == 1; })) << server->Log();
    ASSERT_EQ(c.connects, 1) << c.StatusText() << server->Log();
    EXPECT_EQ(c.GetRemoteIp(), testsupport::Ip("127.0.0.2"));
    EXPECT_TRUE(Echo(c, "resolved"));
}

TEST_F(DnsmasqTest, LoopbackAnswerAndUnknownNameAreHostNotFound) {
    for (const char* name : {"loop.tulgo.test:80", "nowhere.tulgo.test:80"}) {
        SCOPED_TRACE(name);
        RecordingConnection c;
        c.ConnectTo(name, 0);
        ASSERT_TRUE(RunUntilTicking([&] { return c.closes == 1; })) << server->Log();
        EXPECT_EQ(c.closeStatus, "Host not found");
    }
}

TEST_F(DnsmasqTest, AServerThatNeverAnswersTimesOutAfterTheResends) {
    platform::ManualClock clock;
    RecordingConnection c;
    c.ConnectTo("quiet.silent.test:80", 0);
    runner.RunFor(100);
    // At most three steps of 9000 on the manual clock, so the timeout comes without real waiting.
    for (int i = 0; i < 3 && c.closes == 0; ++i) {
        clock.Advance(9000);
        manager.CheckTimeouts();
        runner.RunFor(100);
    }
    ASSERT_EQ(c.closes, 1);
    EXPECT_EQ(c.closeStatus, "DNS server failed to respond");
    // The server forwarded our query (and its resends) to the silent upstream.
    pollfd p{silent, POLLIN, 0};
    // A timeout of 0 only looks: the query must already be there.
    EXPECT_EQ(poll(&p, 1, 0), 1);
}

}  // namespace
}  // namespace interop
