// The connection test against tulgo-testserver on loopback addresses: which stage a
// server lets it reach, and the wizard step that follows; the probe as it goes over the wire; a
// client that already listens on the tested ports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/IncomingConnections.h"
#include "peernet/PeerDatagramSocket.h"
#include "settings/ConnectionTest.h"
#include "settings/ConnectionTestFixture.h"
#include "settings/TestProbe.h"
#include "support/TestServerProcess.h"

namespace {

using testsupport::TestLoopbackAddress;
using testsupport::TestServerProcess;

class ConnectionTestServers : public ::testing::Test, public testsupport::ConnectionTestFixture {
  protected:
    void SetUp() override {
        static int pair = 0;
        ++pair;
        serverIp = TestLoopbackAddress(60 + 2 * pair);
        clientIp = TestLoopbackAddress(61 + 2 * pair);
        settings.SetString("!BindAddress", clientIp);
    }

    // Runs a started test through its countdown to its end. Once the server has logged what it
    // does last (waitFor), the clock moves past every stage's time-out.
    void RunToEnd(const TestServerProcess* server, const std::string& waitFor = "") {
        PassCountdown();
        RunUntil([&] { return endStep || (server && !waitFor.empty() && server->Saw(waitFor)); });
        for (int i = 0; i < 4 && !endStep; ++i) {
            Advance(CConnectionTest::kConnectTimeoutMs + CConnectionTest::kTickMs);
            RunUntil([&] { return endStep.has_value(); }, 2000);
        }
        ASSERT_TRUE(endStep) << (server ? server->Log() : "");
    }

    std::string serverIp;
    std::string clientIp;
};

TEST_F(ConnectionTestServers, TheFurthestStageDecidesTheNextStep) {
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        bool serverUp;
        const char* lastLine;  // what the server logs before it stays silent
        int step;
        int furthest;
    };
    const Case cases[] = {
        {"every service answers",
         {},
         true,
         "",
         CConnectionTest::kStepPassed,
         CConnectionTest::kPassed},
        {"the UDP service is stopped",
         {"--no-udp-answer"},
         true,
         "dropped",
         CConnectionTest::kStepUdpFailed,
         CConnectionTest::kDatagram},
        {"no connect-back",
         {"--no-connect-back"},
         true,
         "probe",
         CConnectionTest::kStepTcpFailed,
         CConnectionTest::kIncoming},
        {"nothing listens",
         {},
         false,
         "",
         CConnectionTest::kStepOutgoingFailed,
         CConnectionTest::kConnecting},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case a server address of its own.
        const std::string ip = TestLoopbackAddress(200 + n++);
        std::unique_ptr<TestServerProcess> server;
        if (c.serverUp) {
            server = std::make_unique<TestServerProcess>(temp, ip, c.flags);
            ASSERT_TRUE(server->Up()) << server->Log();
        }
        CConnectionTest& e = Make({ip});
        e.SetTaps(nullptr, nullptr);
        e.StartTest();
        RunToEnd(server.get(), c.lastLine);
        EXPECT_EQ(endStep, c.step);
        EXPECT_EQ(MaxStageSeen(), c.furthest);
        EXPECT_EQ(endings, 1);
        if (c.step == CConnectionTest::kStepPassed) {
            // The probes carried the ports, and the server answered this client's address.
            EXPECT_TRUE(server->WaitFor("port=6699")) << server->Log();
            EXPECT_TRUE(server->WaitFor("answered " + clientIp + ":6257")) << server->Log();
            EXPECT_EQ(e.TcpPort(), 6699);
            EXPECT_EQ(e.UdpPort(), 6257);
        }
    }
}

TEST_F(ConnectionTestServers, APortOfZeroIsTestedAsTheDefaultAndAFailingHostGivesWayToTheNext) {
    TestServerProcess server(temp, serverIp, {});
    ASSERT_TRUE(server.Up()) << server.Log();
    // The first name has nothing behind it; the second is the server.
    CConnectionTest& e = Make({TestLoopbackAddress(250), serverIp});
    e.SetTaps(nullptr, nullptr);
    e.SetTcpPort(0);
    e.SetUdpPort(0);
    e.StartTest();
    RunToEnd(&server);
    EXPECT_EQ(endStep, CConnectionTest::kStepPassed);
    EXPECT_EQ(e.TcpPort(), CConnectionTest::kDefaultTcpPort);
    EXPECT_EQ(e.UdpPort(), CConnectionTest::kDefaultUdpPort);
    EXPECT_TRUE(server.WaitFor("port=6699")) << server.Log();
}

// A connect that is done by the time the call returns, as some systems report a connect that
// needed no wait.
class ImmediateConnect : public CConnectionTest {
  public:
    using CConnectionTest::CConnectionTest;

  protected:
    int StartConnect(platform::SocketHandle socket, uint32_t ipNet, uint16_t port) override {
        int err = 0;
        if (!platform::ConnectSocket(socket, ipNet, port, err)) return err;
        for (int i = 0; i < 5000; ++i) {
            uint32_t ip = 0;
            uint16_t p = 0;
            if (platform::PeerAddress(socket, ip, p)) return 0;
            usleep(1000);
        }
        return platform::wsa::kWouldBlock;
    }
};

TEST_F(ConnectionTestServers, AConnectDoneAtOnceCountsAsConnected) {
    TestServerProcess server(temp, serverIp, {});
    ASSERT_TRUE(server.Up()) << server.Log();
    CConnectionTest& e = Make<ImmediateConnect>({serverIp});
    e.SetTaps(nullptr, nullptr);
    e.StartTest();
    RunToEnd(&server);
    EXPECT_EQ(endStep, CConnectionTest::kStepPassed);
    // The connect event that follows starts no second round.
    std::istringstream log(server.Log());
    int probes = 0;
    for (std::string line; std::getline(log, line);) probes += line.rfind("probe ", 0) == 0;
    EXPECT_EQ(probes, 1) << server.Log();
}

TEST_F(ConnectionTestServers, PortsTheClientHoldsAreTestedThroughItsOwnSockets) {
    TestServerProcess server(temp, serverIp, {});
    ASSERT_TRUE(server.Up()) << server.Log();
    CIncomingConnections incoming;
    incoming.SetListenPort(6699);
    ASSERT_EQ(incoming.ListeningPort(), 6699);
    CPeerDatagramSocket datagrams;
    ASSERT_TRUE(datagrams.Open(6257));
    serviceScope->incomingConnections = &incoming;
    serviceScope->peerDatagramSocket = &datagrams;

    CConnectionTest& e = Make({serverIp});
    e.StartTest();
    RunToEnd(&server);
    EXPECT_EQ(endStep, CConnectionTest::kStepPassed) << server.Log();
    // The server's call and datagram were the test's, not the client's peers.
    Settle();
    EXPECT_TRUE(incoming.Pending().empty());
    EXPECT_EQ(datagrams.GetCounters().received, 1u);
    EXPECT_EQ(datagrams.GetCounters().notTaken, 0u);
    EXPECT_EQ(incoming.ListeningPort(), 6699) << "the client keeps its port";
    EXPECT_TRUE(datagrams.IsOpen());
    serviceScope->incomingConnections = nullptr;
    serviceScope->peerDatagramSocket = nullptr;
}

// The bytes of each packet that a "tcpdump -X" log shows.
std::vector<std::vector<uint8_t>> CapturedPackets(const std::string& log) {
    std::vector<std::vector<uint8_t>> packets;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("0x");
        const size_t colon = line.find(':', at == std::string::npos ? 0 : at);
        if (line.empty() || line[0] != '\t' || at == std::string::npos ||
            colon == std::string::npos)
            continue;
        if (line.compare(at, 6, "0x0000") == 0) packets.emplace_back();
        if (packets.empty()) continue;
        // Eight groups of four digits, then the printable column.
        std::string hex;
        for (char ch : line.substr(colon + 1, 41))
            if (ch != ' ') hex.push_back(ch);
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            packets.back().push_back(
                static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return packets;
}

TEST_F(ConnectionTestServers, TheProbesOnTheWireCarryTheTestedPortsInTheirFirstTwoBytes) {
    if (testsupport::FindProgram("tcpdump").empty()) {
        ADD_FAILURE() << "tcpdump is not installed (scripts/packages.txt)";
        GTEST_SKIP();
    }
    TestServerProcess server(temp, serverIp, {});
    ASSERT_TRUE(server.Up()) << server.Log();
    // The probe segment (8 bytes of payload) and the probe datagram, toward the server.
    const std::string filter = "dst host " + serverIp +
                               " and ((tcp dst port 5690 and (ip[2:2] - ((ip[0]&0xf)<<2) - "
                               "((tcp[12]&0xf0)>>2)) = 8) or udp dst port 5691)";
    testsupport::ChildProcess dump(
        {"tcpdump", "-i", "lo", "-n", "-X", "-U", "-l", "-c", "2", filter},
        temp.File("tcpdump.log"));
    ASSERT_TRUE(dump.WaitForLog("listening on", 20000)) << dump.Log();

    CConnectionTest& e = Make({serverIp});
    e.SetTaps(nullptr, nullptr);
    e.SetTcpPort(7001);
    e.SetUdpPort(7002);
    e.StartTest();
    RunToEnd(&server);
    ASSERT_EQ(endStep, CConnectionTest::kStepPassed) << server.Log();
    ASSERT_EQ(dump.WaitForExit(20000), 0) << dump.Log();

    const std::vector<std::vector<uint8_t>> packets = CapturedPackets(dump.Log());
    ASSERT_EQ(packets.size(), 2u) << dump.Log();
    const uint16_t expected[] = {7001, 7002};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_GE(packets[i].size(), kTestProbeSize) << dump.Log();
        const uint8_t* b = packets[i].data() + packets[i].size() - kTestProbeSize;
        const uint8_t lo = b[0] ^ b[4] ^ b[5] ^ b[7];
        const uint8_t hi = b[1] ^ b[3] ^ b[0];
        EXPECT_EQ(hi << 8 | lo, expected[i]) << dump.Log();
        uint16_t port = 0;
        EXPECT_TRUE(ReadTestProbe(b, kTestProbeSize, port)) << "the check byte holds";
    }
}

}  // namespace
