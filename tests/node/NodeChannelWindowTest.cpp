// The channel window in bin/tulgo_node_gui: a headless node hosts a channel, the GUI client
// joins it from the channel list window (the name and the host's address typed as a user
// would), the window opens from the acknowledgement, and a line typed into it reaches the host.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "net/Network.h"
#include "node/GuiNode.h"
#include "node/PeerNode.h"
#include "support/Loopback.h"
#include "support/TempDir.h"

namespace nodechanwnd {
namespace {

using Lines = std::vector<std::string>;
using node::CPeerNode;
using node::GuiNode;
using testsupport::FreePort;

constexpr char kHostIp[] = "127.0.1.141";
constexpr char kGuiIp[] = "127.0.1.142";

TEST(NodeChannelWindow, AJoinOpensTheWindowAndATypedLineReachesTheHost) {
    testsupport::TempDir dir;
    Lines sets = node::kPrimarySettings;
    sets.push_back("ZOLP_CacheHosts=127.0.1.140:1:1");
    const uint16_t tcp = FreePort(false);
    CPeerNode host(dir, kHostIp, tcp, FreePort(true), sets);
    ASSERT_EQ(host.Run("peer start").back(), "ok");
    const Lines hosting = host.Run("chat\thost\t" + host.Status()["network"] + "\tcampfire");
    ASSERT_EQ(hosting.back(), "ok") << host.Log();
    const std::string channel = "campfire" + FormatChannelHost(inet_addr(kHostIp), tcp);

    GuiNode gui(dir, "chanwnd", "chanwnd", sets,
                {"--bind", kGuiIp, "--tcp", std::to_string(FreePort(false)), "--udp",
                 std::to_string(FreePort(true))});
    gui.Ok("peer start");
    gui.Ok("win open ChannelListWnd Tulgo Peer Network");
    gui.Ok("win type filterLine campfire " + std::string(kHostIp) + ":" + std::to_string(tcp));
    gui.Ok("win click join");
    ASSERT_TRUE(node::WaitFor([&] { return gui.Run("win open ChannelWnd").back() == "ok"; }, 20000))
        << gui.Log();

    // Both members listed: the host's own user and the GUI's.
    const std::vector<Lines> users =
        gui.DumpUntil("users", [](const std::vector<Lines>& rows) { return rows.size() == 2; });
    ASSERT_EQ(users.size(), 2u) << gui.Log();

    gui.Ok("win type input hello from the window");
    ASSERT_TRUE(node::WaitFor(
        [&] { return host.Log().find("hello from the window") != std::string::npos; }, 20000))
        << host.Log();
    // The channel echoes the line into the window.
    const std::vector<Lines> chat = gui.DumpUntil("chat", [](const std::vector<Lines>& rows) {
        for (const Lines& r : rows)
            if (r.back().find("hello from the window") != std::string::npos) return true;
        return false;
    });
    bool echoed = false;
    for (const Lines& r : chat)
        echoed |= r.back().find("hello from the window") != std::string::npos;
    EXPECT_TRUE(echoed) << gui.Log();

    const std::string png = dir.File("channel.png");
    gui.Ok("win grab " + png);
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

// A join that the host turns away (it hosts nothing) opens no window: a box says it could not
// join, and why.
TEST(NodeChannelWindow, AJoinTurnedAwaySaysWhyInABox) {
    testsupport::TempDir dir;
    Lines sets = node::kPrimarySettings;
    sets.push_back("ZOLP_CacheHosts=127.0.1.140:1:1");
    const uint16_t tcp = FreePort(false);
    CPeerNode host(dir, "127.0.1.143", tcp, FreePort(true), sets);
    ASSERT_EQ(host.Run("peer start").back(), "ok");
    const std::string channel = "campfire" + FormatChannelHost(inet_addr("127.0.1.143"), tcp);

    GuiNode gui(dir, "chanbox", "chanbox", sets,
                {"--bind", "127.0.1.144", "--tcp", std::to_string(FreePort(false)), "--udp",
                 std::to_string(FreePort(true))});
    gui.Ok("peer start");
    gui.Ok("win open ChannelListWnd Tulgo Peer Network");
    // The typed line's Enter joins.
    gui.Ok("win type filterLine campfire 127.0.1.143:" + std::to_string(tcp));
    Lines opened;
    ASSERT_TRUE(node::WaitFor(
        [&] {
            opened = gui.Run("win open msg");
            return opened.back() == "ok";
        },
        20000))
        << gui.Log();
    const auto box = std::find_if(opened.begin(), opened.end(),
                                  [](const std::string& l) { return l.starts_with("box\t"); });
    ASSERT_NE(box, opened.end()) << gui.Log();
    EXPECT_EQ(*box, "box\tTulgo\tCould not join " + channel +
                        " on Tulgo Peer Network:\\x0d\\x0a\\x0d\\x0athe host turned the "
                        "connection away: the channel is full, takes no more users from your "
                        "address, or is no longer hosted");
    EXPECT_NE(gui.Run("win open ChannelWnd").back(), "ok");
    const std::string png = dir.File("refused.png");
    gui.Ok("win grab " + png);
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace
}  // namespace nodechanwnd
