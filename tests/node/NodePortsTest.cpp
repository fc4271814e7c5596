// bin/tulgo_node_gui's ports moved in its Settings window while it is logged in to
// tests/fixtures/opennap_server.py: the server learns the new data port (by the data-port change
// message, or by a new login where the server knows no such message), and a port another program
// holds changes nothing: the listener, the server's data port and settings.dat keep the old one.
// The UDP page moves the datagram socket at once, likewise.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "node/GuiNode.h"
#include "node/NapServer.h"
#include "node/TransferFixture.h"
#include "support/ChildProcess.h"
#include "support/Loopback.h"

namespace {

using Lines = std::vector<std::string>;
using node::GuiNode;
using node::NapServer;
using node::TempDir;

class NodePorts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
    }

    // The window node listening on tcp, logged in to the server as bob.
    std::unique_ptr<GuiNode> LoggedIn(NapServer& server, const std::string& run, uint16_t tcp) {
        const std::string port = std::to_string(tcp);
        auto n = std::make_unique<GuiNode>(dir, run, run,
                                           Lines{"OpenNap_DefaultLogin=bob", "TCPPort=" + port},
                                           Lines{"--tcp", port});
        n->Ok("nap\tconnect\t" + server.Address() + "\tbob\tpw\t0");
        EXPECT_EQ(n->Run("node wait logged-in 20000", 30).back(), "ok") << n->Log();
        return n;
    }
    // The data port the server holds for bob shows in its long whois after the address and
    // the server's own port.
    static bool ServerHoldsDataPort(GuiNode& n, const NapServer& server, uint16_t port) {
        const size_t before = server.Logged("out 604 bob ").size();
        n.Ok("nap\tcmd\t\t/whois bob");
        if (!server.WaitLogged("out 604 bob ", before + 1)) return false;
        const std::string line = server.Logged("out 604 bob ").back();
        return line.find(" 127.0.0.1 " + std::to_string(server.Port()) + " " +
                         std::to_string(port) + " ") != std::string::npos;
    }
    // TCPPort as settings.dat holds it once the node has ended: its number, "(none)" (the
    // node's own port came from its command line), or "(no file)".
    std::string StoredTcpPort(const std::string& home) {
        g_programDir = dir.File("home-" + home) + "/";
        CSettingsStore settings;
        const bool loaded = settings.Load();
        g_programDir.clear();
        if (!loaded) return "(no file)";
        const int32_t port = settings.GetInt("TCPPort", -1);
        return port == -1 ? "(none)" : std::to_string(port);
    }

    TempDir dir;
};

// A busy port, then a free one: the server hears of the free one alone, by the data-port change
// message, and settings.dat keeps it.
TEST_F(NodePorts, TheServerLearnsTheNewDataPortAndABusyPortChangesNothing) {
    NapServer server(dir, "change", {"--whois-long"});
    const uint16_t first = testsupport::FreePort();
    auto n = LoggedIn(server, "change", first);
    ASSERT_TRUE(server.WaitLogged("in 2 bob pw " + std::to_string(first) + " ")) << server.Text();
    n->Ok("win open Settings Connection_TCPIn");

    // Another program holds this one.
    testsupport::HeldLoopbackPort blocker;
    const uint16_t taken = blocker.Port();
    n->Ok("win type port " + std::to_string(taken));
    ASSERT_TRUE(n->WaitPrinted("box\tTulgo\tCould not open a TCP/IP port")) << n->Log();
    const std::string notice = n->Printed("box\tTulgo\tCould not open a TCP/IP port").back();
    EXPECT_NE(notice.find("Port " + std::to_string(taken) + ": Address in use"), std::string::npos)
        << notice;
    EXPECT_NE(notice.find("Tulgo keeps listening on port " + std::to_string(first) + "."),
              std::string::npos)
        << notice;
    EXPECT_TRUE(ServerHoldsDataPort(*n, server, first)) << server.Text();
    EXPECT_TRUE(server.Logged("in 703 ").empty()) << server.Text();
    blocker.Release();
    // The old port still takes callers.
    const int caller = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = testsupport::LoopbackAddress(first);
    EXPECT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    close(caller);

    // The box is the active window now: the page is made the active one again.
    n->Ok("win open Settings Connection_TCPIn");
    const uint16_t second = testsupport::FreePort();
    n->Ok("win type port " + std::to_string(second));
    ASSERT_TRUE(server.WaitLogged("in 703 " + std::to_string(second))) << server.Text();
    EXPECT_TRUE(ServerHoldsDataPort(*n, server, second)) << server.Text();
    EXPECT_EQ(server.Logged("in 2 ").size(), 1u) << "no new login";
    n->Ok("node quit");
    n.reset();
    EXPECT_EQ(StoredTcpPort("change"), std::to_string(second));
}

// A server that knows no data-port change answers it as an unknown command: the session logs in
// again, the new port in its login.
TEST_F(NodePorts, AServerWithoutTheDataPortChangeIsLoggedInToAgain) {
    NapServer server(dir, "relogin", {"--whois-long", "--no-port-change"});
    auto n = LoggedIn(server, "relogin", testsupport::FreePort());
    n->Ok("win open Settings Connection_TCPIn");
    const uint16_t second = testsupport::FreePort();
    n->Ok("win type port " + std::to_string(second));
    ASSERT_TRUE(server.WaitLogged("out 404 Unknown command code 703")) << server.Text();
    ASSERT_TRUE(server.WaitLogged("in 2 ", 2)) << server.Text();
    EXPECT_NE(server.Logged("in 2 ").back().find("in 2 bob pw " + std::to_string(second) + " "),
              std::string::npos)
        << server.Text();
    ASSERT_EQ(n->Run("node wait logged-in 20000", 30).back(), "ok") << n->Log();
    EXPECT_TRUE(ServerHoldsDataPort(*n, server, second)) << server.Text();
    EXPECT_EQ(server.Logged("in 703 ").size(), 1u) << "the new login needs no change";
}

// The UDP page moves the datagram socket at once: the new port is held from then on and the old
// one is free; a port another program holds leaves the socket where it was, and the box says why.
TEST_F(NodePorts, TheDatagramSocketMovesToTheNewPortAtOnce) {
    const uint16_t first = testsupport::FreePort(true);
    const std::string port = std::to_string(first);
    GuiNode n(dir, "udp", "udp", Lines{"UDPPort=" + port}, Lines{"--udp", port});
    const auto bindable = [](uint16_t udp) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = testsupport::LoopbackAddress(udp);
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return free;
    };
    EXPECT_FALSE(bindable(first));
    n.Ok("win open Settings Connection_UDP");
    {
        testsupport::HeldLoopbackPort taken(SOCK_DGRAM);
        n.Ok("win type port " + std::to_string(taken.Port()));
        ASSERT_TRUE(n.WaitPrinted("box\tTulgo\tCould not open a UDP port")) << n.Log();
        const std::string notice = n.Printed("box\tTulgo\tCould not open a UDP port").back();
        EXPECT_NE(notice.find("Port " + std::to_string(taken.Port()) + ": Address in use"),
                  std::string::npos)
            << notice;
        EXPECT_NE(notice.find("datagrams on port " + port + "."), std::string::npos) << notice;
        EXPECT_FALSE(bindable(first)) << "the socket stays";
    }
    n.Ok("win open Settings Connection_UDP");
    uint16_t second = testsupport::FreePort(true);
    while (second == first) second = testsupport::FreePort(true);
    n.Ok("win type port " + std::to_string(second));
    EXPECT_TRUE(node::WaitFor([&] { return bindable(first) && !bindable(second); }, 5000))
        << n.Log();
}

}  // namespace
