// The proxy and DNS pages against real outside programs: after the change on the page, a
// connection goes through dante (its log shows the target) and a host name is looked up by
// dnsmasq (its log shows the query).
#include <fstream>
#include <sstream>

#include "settings/windows/ConnectionDnsPage.h"
#include "settings/windows/ConnectionTcpOutPage.h"
#include "settings/windows/PageFixture.h"
#include "support/Dante.h"
#include "support/Dnsmasq.h"

namespace {

using pagetest::PageFixture;
using testsupport::Ip;
using testsupport::RecordingConnection;

class ConnectionPagesInteropTest : public PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        // The main window's idle flush of the socket manager's close notices.
        loop.SetIdleHook([this] { sockets.FlushQueuedCloses(); });
        target = std::make_unique<testsupport::RecordingListener>();
        target->prepare = [](RecordingConnection& peer) {
            peer.onReceive = [](RecordingConnection& self) {
                const std::string before = self.received;
                self.ReadSome();
                self.SendAll(self.received.substr(before.size()));
            };
        };
        targetPort = target->Open();
        ASSERT_NE(targetPort, 0);
    }
    void TearDown() override {
        loop.SetIdleHook(nullptr);
        target.reset();
        PageFixture::TearDown();
    }
    bool Have(const char* program) {
        if (!testsupport::FindProgram(program).empty()) return true;
        ADD_FAILURE() << program << " is not installed (scripts/packages.txt)";
        return false;
    }
    // Runs the loops as the client does, with the socket manager's second tick (a lookup's
    // datagram lost on a loaded machine is sent again).
    bool Until(const std::function<bool()>& condition) {
        for (int second = 0; second < 20; ++second) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < end) {
                if (condition()) return true;
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            sockets.CheckTimeouts();
        }
        return condition();
    }
    // Connects, then sends a text and waits for it to come back.
    bool ConnectsAndEchoes(RecordingConnection& c, const std::string& text) {
        if (!Until([&] { return c.connects == 1 || c.closes == 1; }) || c.connects != 1)
            return false;
        c.received.clear();
        return c.SendAll(text) && Until([&] { return c.received.size() >= text.size(); }) &&
               c.received == text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The connections dante opened to that target: one line each "tcp/connect [: client proxy
    // -> own target" (its end is a "]" line).
    static size_t Count(const std::string& log, const std::string& target) {
        std::istringstream lines(log);
        size_t n = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find("tcp/connect [") != std::string::npos && line.ends_with(target)) ++n;
        return n;
    }

    // Made once the socket manager is registered; every connection it takes echoes.
    std::unique_ptr<testsupport::RecordingListener> target;
    uint16_t targetPort = 0;
};

TEST_F(ConnectionPagesInteropTest, AfterTheProxyPageConnectionsGoThroughTheProxy) {
    if (!Have("danted")) GTEST_SKIP();
    uint16_t port = 0;
    bool up = false;
    const std::string log = dir.Path() + "/danted.log";
    std::unique_ptr<testsupport::ChildProcess> proxy =
        testsupport::StartDante(dir.Path() + "/danted.conf", log, port, up);
    ASSERT_TRUE(up) << proxy->Log();
    // How dante writes the target of a connection it passed.
    const std::string passed = " 127.0.0.1." + std::to_string(targetPort);

    using P = CConnectionTcpOutPage;
    Open("Connection_TCPOut");
    Click(P::kSocks5);
    TypeAndLeave(P::kAddress, QStringLiteral("127.0.0.1:%1").arg(port));
    {
        RecordingConnection c;
        c.ConnectToAddress(Ip("127.0.0.1"), targetPort);
        ASSERT_TRUE(ConnectsAndEchoes(c, "through SOCKS5")) << c.StatusText() << proxy->Log();
    }
    ASSERT_TRUE(Until([&] { return Count(Read(log), passed) >= 1; })) << Read(log);

    // SOCKS4, and SOCKS5 passing the host name on: the proxy resolves it, not the client.
    Click(P::kSocks4);
    {
        RecordingConnection c;
        c.ConnectToAddress(Ip("127.0.0.1"), targetPort);
        ASSERT_TRUE(ConnectsAndEchoes(c, "through SOCKS4")) << c.StatusText() << proxy->Log();
    }
    Click(P::kSocks5);
    Click(P::kPushNames);
    {
        RecordingConnection c;
        c.ConnectTo("localhost:" + std::to_string(targetPort), 0);
        EXPECT_EQ(c.LookupHandle(), 0u) << "no lookup of the client's own";
        ASSERT_TRUE(ConnectsAndEchoes(c, "by name")) << c.StatusText() << proxy->Log();
    }
    ASSERT_TRUE(Until([&] { return Count(Read(log), passed) >= 3; })) << Read(log);

    // Directly again: the proxy sees nothing more.
    Click(P::kDirect);
    {
        RecordingConnection c;
        c.ConnectToAddress(Ip("127.0.0.1"), targetPort);
        ASSERT_TRUE(ConnectsAndEchoes(c, "directly")) << c.StatusText();
    }
    EXPECT_EQ(Count(Read(log), passed), 3u) << Read(log);
}

TEST_F(ConnectionPagesInteropTest, AfterTheDnsPageNamesAreLookedUpByThatServer) {
    if (!Have("dnsmasq")) GTEST_SKIP();
    uint16_t port = 0;
    bool up = false;
    const std::string log = dir.Path() + "/dnsmasq.log";
    std::unique_ptr<testsupport::ChildProcess> server = testsupport::StartDnsmasq(
        {"--local=/tulgo.test/", "--address=/good.tulgo.test/127.0.0.2", "--log-queries"}, log,
        [](uint16_t candidate) { return testsupport::AnswersQuery(candidate, "up.tulgo.test"); },
        port, up);
    ASSERT_TRUE(up) << server->Log();

    using P = CConnectionDnsPage;
    Open("Connection_DNS");
    Click(P::kExternal);
    TypeAndLeave(P::kAddress, QStringLiteral("127.0.0.1"));
    TypeAndLeave(P::kPort, QString::number(port));
    ASSERT_EQ(sockets.DnsServer(), Ip("127.0.0.1"));

    RecordingConnection c;
    c.ConnectTo("good.tulgo.test:" + std::to_string(targetPort), 0);
    EXPECT_NE(c.LookupHandle(), 0u);
    ASSERT_TRUE(ConnectsAndEchoes(c, "resolved")) << c.StatusText() << Read(log);
    EXPECT_EQ(c.GetRemoteIp(), Ip("127.0.0.2")) << "the server's answer";
    ASSERT_TRUE(Until([&] { return Read(log).find("good.tulgo.test") != std::string::npos; }));
    EXPECT_NE(Read(log).find("query[A] good.tulgo.test"), std::string::npos) << Read(log);
}

}  // namespace
