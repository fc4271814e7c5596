// The Networks window's peer panel on the real engine: bin/tulgo_node_gui as a secondary finds a
// primary tulgo_node through the cache host and is worked through its panel (connect, refresh,
// disconnect, the screen name); others start as a primary, or on a made-up 200 MHz processor
// where choosing primary gives the reasons.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "node/GuiNode.h"
#include "node/PeerNode.h"
#include "peernet/HostCache.h"
#include "support/FakeSysfs.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;
using node::CPeerNode;
using node::GuiNode;
using node::KeyedFields;
using node::WaitFor;
using testsupport::FreePort;
using testsupport::TempDir;

constexpr char kCacheHostIp[] = "127.0.1.110";
constexpr char kPrimaryIp[] = "127.0.1.111";
constexpr char kPanelIp[] = "127.0.1.112";
constexpr char kOtherIp[] = "127.0.1.113";

class NodePeerPanel : public ::testing::Test {
  protected:
    // The node's own address and ports.
    static Lines Bound(const std::string& ip) {
        return {"--bind", ip,
                "--tcp",  std::to_string(FreePort(false)),
                "--udp",  std::to_string(FreePort(true))};
    }
    // The panel as "win show peer" prints it, by field name.
    static std::map<std::string, std::string> Show(GuiNode& n) {
        return Shown(n.Run("win show peer"));
    }
    static std::map<std::string, std::string> Shown(const Lines& lines) {
        for (const std::string& line : lines)
            if (line.rfind("show\t", 0) == 0) return KeyedFields(line);
        ADD_FAILURE() << "no show line";
        return {};
    }
    // "peer status" of the node, by field name.
    static std::map<std::string, std::string> Status(GuiNode& n) {
        for (const std::string& line : n.Run("peer status"))
            if (line.rfind("peer\t", 0) == 0) return KeyedFields(line);
        ADD_FAILURE() << "no status line";
        return {};
    }
    // Polls the panel until its caption reads that, moving a manual clock a second between
    // looks so the engine's once-a-second work runs.
    static std::map<std::string, std::string> ShowUntil(GuiNode& n, const std::string& caption,
                                                        bool manualClock = false) {
        std::map<std::string, std::string> shown;
        WaitFor(
            [&] {
                shown = Show(n);
                if (shown["caption"] == caption) return true;
                if (manualClock) n.Ok("node advance 1000");
                return false;
            },
            30000);
        return shown;
    }

    TempDir dir;
};

TEST_F(NodePeerPanel, ASecondaryConnectsCyclesAndDisconnectsThroughThePanel) {
    const uint16_t primaryTcp = FreePort(false), primaryUdp = FreePort(true);
    node::CCacheHostProcess cacheHost(dir, kCacheHostIp, kPrimaryIp, primaryUdp, primaryTcp);
    CPeerNode primary(dir, kPrimaryIp, primaryTcp, primaryUdp, node::kPrimarySettings);
    ASSERT_EQ(primary.Run("peer start"), Lines{"ok"});
    // The panel's node on the manual clock: a cycled uplink asks the cache host again only after
    // the entry's rest of three minutes.
    Lines options = Bound(kPanelIp);
    options.push_back("--manual-clock");
    GuiNode n(dir, "panel", "panel", node::SecondarySettings(cacheHost.Entry(), "walker", 4),
              options);
    n.Ok("win open ServersWnd");

    std::map<std::string, std::string> shown = Show(n);
    EXPECT_EQ(shown["caption"], "Offline");
    EXPECT_EQ(shown["detail"], "Click the \"Connect\" button to use the Tulgo Peer Network.");
    EXPECT_EQ(shown["connect"], "Connect,1");
    EXPECT_EQ(shown["disconnect"], "0");
    EXPECT_EQ(shown["mode"], "secondary");
    EXPECT_EQ(shown["strip"], "Offline");

    // Connect: finding a primary at first, then ready and online.
    shown = Shown(n.RunAll({"win click connect", "win show peer"}));
    EXPECT_EQ(shown["caption"], "Finding network connections") << n.Log();
    EXPECT_EQ(shown["detail"], "Please wait before doing any searching or downloading...");
    EXPECT_EQ(shown["connect"], "Refresh,1");
    EXPECT_EQ(shown["disconnect"], "1");
    shown = ShowUntil(n, "Ready", true);
    ASSERT_EQ(shown["caption"], "Ready") << n.Log() << cacheHost.Log() << primary.Log();
    EXPECT_EQ(shown["detail"], "It is now OK to search and download.");
    EXPECT_EQ(shown["connect"], "Refresh,1");
    EXPECT_EQ(shown["disconnect"], "1");
    EXPECT_EQ(shown["strip"], "Online");
    EXPECT_EQ(Status(n)["primary"].rfind(std::string(kPrimaryIp) + ":", 0), 0u);

    // Refresh drops the uplink and finds a primary again.
    n.Ok("node advance 1000");
    Lines lines = n.RunAll({"win click connect", "win show peer", "peer status"});
    shown = Shown(lines);
    EXPECT_EQ(shown["caption"], "Finding network connections");
    EXPECT_EQ(shown["connect"], "Refresh,1");
    std::map<std::string, std::string> status;
    for (const std::string& line : lines)
        if (line.rfind("peer\t", 0) == 0) status = KeyedFields(line);
    EXPECT_EQ(status["uplink"], "connecting");
    n.Ok("node advance " + std::to_string(CHostCache::kEntryRestMs));
    EXPECT_EQ(ShowUntil(n, "Ready", true)["strip"], "Online") << n.Log();

    // Disconnect stops the engine.
    shown = Shown(n.RunAll({"win click disconnect", "win show peer"}));
    EXPECT_EQ(shown["caption"], "Offline");
    EXPECT_EQ(shown["connect"], "Connect,1");
    EXPECT_EQ(shown["disconnect"], "0");
    EXPECT_EQ(shown["strip"], "Offline");
    EXPECT_EQ(Status(n)["state"], "0");
    EXPECT_EQ(n.Run("win click disconnect").back(), "err\tdisabled");

    // A new screen name: cleaned by the dialog, then made to end in three digits by the engine.
    n.Ok("win click change");
    ASSERT_TRUE(n.WaitPrinted("prompt\tdialog\tTulgo Peer Network ID")) << n.Log();
    n.Ok("win answer a b\"c");
    ASSERT_TRUE(n.WaitPrinted("answered\tdialog\t1")) << n.Log();
    const std::string user = Status(n)["user"];
    std::smatch digits;
    ASSERT_TRUE(std::regex_match(user, digits, std::regex("a_b'c([0-9]{3})_[0-9]+"))) << user;
    EXPECT_GE(std::stoi(digits[1]), 105);
    EXPECT_LE(std::stoi(digits[1]), 954);

    // The OpenNap tab has its own summary and no scroll bar.
    n.Ok("win click opennapTab");
    shown = Show(n);
    EXPECT_EQ(shown["strip"], "0 online servers  0 pending servers  0 users  0 files  0 gigs");
    EXPECT_EQ(shown["scroll"], "0");
}

TEST_F(NodePeerPanel, APrimaryStartLeavesNothingToConnect) {
    Lines sets = node::kPrimarySettings;
    sets.push_back("ZOLP_CacheHosts=" + std::string(kCacheHostIp) + ":1:1");
    GuiNode n(dir, "primary", "primary", sets, Bound(kOtherIp));
    n.Ok("win open ServersWnd");
    EXPECT_EQ(Show(n)["mode"], "primary");
    std::map<std::string, std::string> shown =
        Shown(n.RunAll({"win click connect", "win show peer"}));
    EXPECT_EQ(shown["caption"], "Finding network connections") << n.Log();
    EXPECT_EQ(shown["connect"], "Connect,0");
    EXPECT_EQ(shown["disconnect"], "1");
    EXPECT_EQ(shown["mode"], "primary");
    EXPECT_EQ(n.Run("win click connect").back(), "err\tdisabled");
}

TEST_F(NodePeerPanel, WithoutACacheHostThePanelAndTheStatusSayWhatToDo) {
    // The shipped settings: no cache host.
    GuiNode n(dir, "alone", "alone", {"ZOLProtocol_SecondaryMode=1"}, Bound(kOtherIp));
    n.Ok("win open ServersWnd");
    EXPECT_EQ(Show(n)["caption"], "Offline");
    std::map<std::string, std::string> shown =
        Shown(n.RunAll({"win click connect", "win show peer"}));
    const std::string caption = "No cache host configured";
    EXPECT_EQ(shown["caption"], caption) << n.Log();
    EXPECT_EQ(shown["detail"],
              "No cache host is set, so no node can be found: enter one as host:UDP port:TCP "
              "port under Cache hosts on the Tulgo Peer Network page of the Settings window.");
    EXPECT_EQ(shown["strip"], caption);
    EXPECT_EQ(shown["connect"], "Refresh,1");
    EXPECT_EQ(shown["disconnect"], "1");
    // The once-a-second title says it too, and stays so: nothing is being found.
    ASSERT_TRUE(WaitFor(
        [&] {
            const Lines titles = n.Printed("title\t");
            return !titles.empty() && titles.back().ends_with("  <" + caption + ">");
        },
        20000))
        << n.Log();
    EXPECT_EQ(Show(n)["caption"], caption);

    // Disconnect: offline, and Connect is what to do again.
    shown = Shown(n.RunAll({"win click disconnect", "win show peer"}));
    EXPECT_EQ(shown["caption"], "Offline");
    EXPECT_EQ(shown["strip"], "Offline");
}

// Cache hosts that are no use: one refuses the connection, one is never dialled. Once both were
// tried the panel, the strip and the title name them instead of finding connections for ever.
TEST_F(NodePeerPanel, CacheHostsThatNeverAnswerAreNamedInThePanelAndTheTitle) {
    const std::string refusing = std::string(kCacheHostIp) + ":" + std::to_string(FreePort(true)) +
                                 ":" + std::to_string(FreePort(false));
    const std::string multicast = "224.0.0.1:7940:7950";
    GuiNode n(dir, "unanswered", "unanswered",
              node::SecondarySettings(refusing + " " + multicast, "unanswered", 4),
              Bound(kOtherIp));
    n.Ok("win open ServersWnd");
    n.Ok("win click connect");
    const std::string caption = "No answer from the cache hosts";
    std::map<std::string, std::string> shown = ShowUntil(n, caption);
    ASSERT_EQ(shown["caption"], caption) << n.Log();
    // Either order: the list is shuffled.
    const bool refusingFirst = shown["strip"].find(refusing) < shown["strip"].find(multicast);
    const std::string tried =
        refusingFirst ? refusing + ", " + multicast : multicast + ", " + refusing;
    EXPECT_EQ(shown["strip"], caption + ": " + tried);
    EXPECT_EQ(shown["detail"],
              "Tried: " + tried +
                  ". Check these entries under Cache hosts on the Tulgo Peer Network page of the "
                  "Settings window; each is asked again every 3 minutes.");
    ASSERT_TRUE(WaitFor(
        [&] {
            const Lines titles = n.Printed("title\t");
            return !titles.empty() && titles.back().ends_with("  <" + caption + ": " + tried + ">");
        },
        20000))
        << n.Log();
    const std::string pngs = std::string(TULGO_BIN_DIR) + "/peer-panel/";
    std::filesystem::create_directories(pngs);
    n.Ok("win grab " + pngs + "node-peer-no-answer.png");
    EXPECT_EQ(Status(n)["state"], "1") << "still finding";
}

TEST_F(NodePeerPanel, ACacheHostEnteredOnTheSettingsPageIsUsedWithoutARestart) {
    const uint16_t primaryTcp = FreePort(false), primaryUdp = FreePort(true);
    node::CCacheHostProcess cacheHost(dir, kCacheHostIp, kPrimaryIp, primaryUdp, primaryTcp);
    CPeerNode primary(dir, kPrimaryIp, primaryTcp, primaryUdp, node::kPrimarySettings);
    ASSERT_EQ(primary.Run("peer start"), Lines{"ok"});
    // A new user's settings: no cache host.
    GuiNode n(dir, "newcomer", "newcomer", node::SecondarySettings("", "newcomer", 4),
              Bound(kPanelIp));
    n.Ok("win open ServersWnd");
    std::map<std::string, std::string> shown =
        Shown(n.RunAll({"win click connect", "win show peer"}));
    ASSERT_EQ(shown["caption"], "No cache host configured") << n.Log();

    n.Ok("win open Settings TulgoPeerNet");
    const std::string pngs = std::string(TULGO_BIN_DIR) + "/settings-pages/";
    std::filesystem::create_directories(pngs);
    n.Ok("win grab " + pngs + "node-TulgoPeerNet-empty.png");
    n.Ok("win type cacheHosts " + cacheHost.Entry());
    n.Ok("win grab " + pngs + "node-TulgoPeerNet-entered.png");
    EXPECT_EQ(Status(n)["state"], "1") << "still the same run";
    n.Ok("win open ServersWnd");
    shown = ShowUntil(n, "Ready");
    ASSERT_EQ(shown["caption"], "Ready") << n.Log() << cacheHost.Log() << primary.Log();
    EXPECT_EQ(Status(n)["primary"].rfind(std::string(kPrimaryIp) + ":", 0), 0u);
}

TEST_F(NodePeerPanel, OnASlowProcessorChoosingPrimaryListsOnlyThatReason) {
    // 200 MHz, a fast line, no proxy, both ports, the rule not waived.
    testsupport::FakeSysfs sys("200000\n");
    Lines options = Bound(kOtherIp);
    options.insert(options.end(), {"--sys-root", sys.Path()});
    GuiNode n(dir, "slow", "slow", {"LocalConnectionType=8", "ZOLP_OverrideCPURule=0"}, options);
    n.Ok("win open ServersWnd");
    EXPECT_EQ(Show(n)["mode"], "secondary");
    n.Ok("win click primary");
    ASSERT_TRUE(n.WaitPrinted("prompt\tmessage\t")) << n.Log();
    EXPECT_EQ(n.Printed("prompt\tmessage\t"),
              Lines{"prompt\tmessage\tok\tTulgo\tYou cannot make a primary connection to the Tulgo "
                    "Peer Network for the following reasons:\\x0d\\x0a\\x0d\\x0a  - CPU speed "
                    "below 266 MHz\\x0d\\x0a\\x0d\\x0aFor more information, please see the online "
                    "help files."});
    n.Ok("win answer ok");
    ASSERT_TRUE(n.WaitPrinted("answered\tmessage\t")) << n.Log();
    std::map<std::string, std::string> shown = Show(n);
    EXPECT_EQ(shown["mode"], "secondary");
    EXPECT_EQ(shown["caption"], "Offline");
    EXPECT_EQ(Status(n)["mode"], "secondary");
}

}  // namespace
