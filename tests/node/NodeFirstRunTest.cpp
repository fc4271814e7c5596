// A new user's first start on bin/tulgo_node_gui: a fresh data folder shows the licence, then the
// setup wizard, then the main window, with the wizard's settings written; a declined licence or
// a cancelled wizard ends the program without the main window. The Settings
// window opens from the main window's bar and runs the wizard again, and the running services
// take over what it wrote; its appearance pages change the stored colours for the next start.
// Every wizard page is grabbed to bin/firstrun/ for a look.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "node/GuiNode.h"
#include "node/NodeProcess.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using node::GuiNode;
using node::TempDir;

const std::string kShots = std::string(TULGO_BIN_DIR) + "/firstrun/";

class NodeFirstRun : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir.File("incoming"));
        fs::create_directories(kShots);
    }

    std::unique_ptr<GuiNode> Start(const std::string& run, const std::string& home = "fresh") {
        return std::make_unique<GuiNode>(dir, home, run, Lines{}, Lines{"--first-run"});
    }
    // The data folder's settings as written at the end of a run; none when it holds no records.
    std::unique_ptr<CSettingsStore> Written(const std::string& home = "fresh") {
        g_programDir = dir.File("home-" + home) + "/";
        auto settings = std::make_unique<CSettingsStore>();
        const bool loaded = settings->Load();
        g_programDir.clear();
        if (!loaded) return nullptr;
        return settings;
    }
    static void Quit(GuiNode& n) { n.Ok("node quit"); }
    // Grabs the active window (the wizard while it is open) into the shots folder.
    static void Grab(GuiNode& n, const std::string& name) {
        const std::string file = kShots + name + ".png";
        n.Ok("win grab " + file);
        EXPECT_TRUE(n.WaitPrinted("grabbed\t" + file)) << n.Log();
    }
    // Clicks through to the wizard's welcome page.
    static void AcceptLicence(GuiNode& n) {
        ASSERT_TRUE(n.WaitPrinted("prompt\tdialog\tTulgo License Agreement")) << n.Log();
        n.Ok("win click acceptAgreement");
        ASSERT_TRUE(n.WaitPrinted("prompt\tdialog\tTulgo Setup")) << n.Log();
    }
    // From the connection-type page through the test, which has no server to try, to the proxy
    // page.
    static void PastTheTest(GuiNode& n, const std::string& shot) {
        n.Ok("win click next");
        ASSERT_TRUE(
            n.WaitPrinted("prompt\tmessage\tok\tTulgo Setup\tNo test servers are configured"))
            << n.Log();
        if (!shot.empty()) Grab(n, shot);
        n.Ok("win answer ok");
    }

    TempDir dir;
};

TEST_F(NodeFirstRun, AFreshDataFolderRunsTheLicenceThenTheWizardThenTheMainWindow) {
    auto n = Start("first");
    ASSERT_TRUE(n->WaitPrinted("prompt\tdialog\tTulgo License Agreement")) << n->Log();
    Grab(*n, "00-licence");
    EXPECT_TRUE(n->Printed("firstrun").empty()) << "the main window waits for the dialogs";
    AcceptLicence(*n);
    Grab(*n, "01-welcome");
    n->Ok("win click next");
    Grab(*n, "02-user-name");
    // Typed and entered: Enter is the page's Next.
    n->Ok("win type userName Ann Bee");
    n->Ok("win click radio1071");
    Grab(*n, "03-location");
    n->Ok("win click next");
    Grab(*n, "04-incoming-folder");
    n->Ok("win click next");
    n->Ok("win click radio1076");
    Grab(*n, "05-connection-type");
    PastTheTest(*n, "06-connection-test");
    n->Ok("win click radio1067");
    n->Ok("win click radio1071");
    n->Ok("win type proxyAddress 10.20.30.40:1080");
    // That Enter went on to the port page: back to the proxy page for its password.
    n->Ok("win click back");
    Grab(*n, "07-proxy");
    n->Ok("win type proxyPassword hunter2");
    n->Ok("win click radio1067");
    Grab(*n, "08-tcp-port");
    n->Ok("win type tcpPort 99999");
    Grab(*n, "09-udp-port");
    n->Ok("win click next");
    n->Ok("win click radio1067");
    Grab(*n, "10-colour-scheme");
    n->Ok("win click next");
    Grab(*n, "11-finished");
    n->Ok("win click next");
    ASSERT_TRUE(n->WaitPrinted("firstrun\tdone")) << n->Log();
    EXPECT_EQ(n->Printed("answered\tdialog\t1").size(), 2u) << "the licence and the wizard";
    Quit(*n);

    std::unique_ptr<CSettingsStore> s = Written();
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->GetString("OpenNap_DefaultLogin", nullptr), "Ann_Bee");
    EXPECT_EQ(std::string(s->GetString("ZOLProtocol_ScreenName", "")).rfind("Ann_Bee", 0), 0u);
    EXPECT_EQ(s->GetInt("ZOLP_Location", -1), 3);
    EXPECT_EQ(s->GetInt("LocalConnectionType", -1), 8);
    EXPECT_STREQ(s->GetString("Proxy_Address", nullptr), "10.20.30.40:1080");
    EXPECT_STREQ(s->GetString("Proxy_Password", nullptr), "hunter2");
    EXPECT_EQ(s->GetInt("Proxy_Type", -1), 2);
    EXPECT_EQ(s->GetInt("TCPPort", -1), 6699)
        << "99999 is no port: the field refused it and kept the port it proposed";
    EXPECT_EQ(s->GetInt("UDPPort", -1), 0);
    EXPECT_EQ(s->GetInt("ColorMaster_DefaultScheme", -1), 0);
    EXPECT_STREQ(s->GetString("LaunchSetting_12", nullptr), "View");
    EXPECT_TRUE(fs::exists(dir.File("home-fresh/colors.dat")));
    // The password was typed, stored and shown as dots only.
    EXPECT_EQ(n->Log().find("hunter2"), std::string::npos);
}

TEST_F(NodeFirstRun, ADeclinedLicenceOrACancelledWizardEndsTheProgram) {
    {
        auto n = Start("decline", "declined");
        ASSERT_TRUE(n->WaitPrinted("prompt\tdialog\tTulgo License Agreement")) << n->Log();
        n->Run("win click declineAgreement");
        ASSERT_TRUE(n->WaitPrinted("firstrun\tended")) << n->Log();
        EXPECT_TRUE(n->Printed("prompt\tdialog\tTulgo Setup").empty());
    }
    {
        auto n = Start("cancel", "cancelled");
        AcceptLicence(*n);
        n->Ok("win click next");
        n->Ok("win click cancel");
        ASSERT_TRUE(n->WaitPrinted("prompt\tmessage\tyes/no\tTulgo Setup")) << n->Log();
        n->Ok("win answer no");
        n->Ok("win click cancel");
        ASSERT_TRUE(n->WaitPrinted("prompt\tmessage\tyes/no\tTulgo Setup", 2)) << n->Log();
        n->Run("win answer yes");
        ASSERT_TRUE(n->WaitPrinted("firstrun\tended")) << n->Log();
        EXPECT_TRUE(n->Printed("title").empty()) << "no main window";
    }
}

TEST_F(NodeFirstRun, TheSettingsWindowOpensFromTheMainWindowAndRunsTheWizardAgain) {
    auto n = std::make_unique<GuiNode>(dir, "user", "settings", Lines{});
    // Offscreen there is no tray: the notice about it goes first.
    n->Ok("win click ok");
    n->Ok("win click settings");
    const std::vector<Lines> rows = n->Dump("pages");
    ASSERT_EQ(rows.size(), 29u) << n->Log();
    EXPECT_EQ(rows[0], Lines{"Appearance"});
    EXPECT_EQ(rows[16], Lines{"In/Out UDP Packets"});
    EXPECT_EQ(rows[28], Lines{"Miscellaneous"});
    Grab(*n, "20-settings-window");
    // The OpenNap page's password is typed, stored and shown as dots only.
    n->Ok("win open Settings OpenNap");
    n->Ok("win type password n0t-in-the-log");
    Grab(*n, "20-opennap-page");

    // No to clearing the settings: the wizard, on its user-name page.
    n->Ok("win click setupWizard");
    ASSERT_TRUE(n->WaitPrinted("prompt\tmessage\tyes/no/cancel\tSettings")) << n->Log();
    n->Ok("win answer no");
    ASSERT_TRUE(n->WaitPrinted("prompt\tdialog\tTulgo Setup")) << n->Log();
    Grab(*n, "21-wizard-again");
    n->Ok("win type userName Zed");
    n->Ok("win click next");
    n->Ok("win click next");
    PastTheTest(*n, "");
    for (int page = 0; page < 4; ++page) n->Ok("win click next");
    n->Ok("win click next");
    ASSERT_TRUE(n->WaitPrinted("answered\tdialog\t1")) << n->Log();
    Quit(*n);

    std::unique_ptr<CSettingsStore> s = Written("user");
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->GetString("OpenNap_DefaultLogin", nullptr), "Zed");
    // The running peer network took the new name (and made it its own with three digits).
    const std::string name = s->GetString("ZOLProtocol_ScreenName", "");
    EXPECT_EQ(name.rfind("Zed", 0), 0u) << name;
    EXPECT_EQ(name.size(), 6u) << name;
    EXPECT_STREQ(s->GetString("LaunchSetting_0", nullptr), "Play");
    EXPECT_STREQ(s->GetString("OpenNap_DefaultPassword", nullptr), "n0t-in-the-log");
    EXPECT_EQ(n->Log().find("n0t-in-the-log"), std::string::npos);
}

TEST_F(NodeFirstRun, TheAppearancePagesChangeTheColoursEveryWindowAndTheNextStartUse) {
    const std::string colours = dir.File("home-looks/colors.dat");
    const std::string header("\xD1\xFB\x01\x00\n", 5);
    {
        GuiNode n(dir, "looks", "looks1", Lines{});
        n.Ok("win click ok");
        n.Ok("win open Settings Appearance_Search");
        Grab(n, "30-search-colours");
        // The chooser starts on the dark scheme's highlight; the choice is saved at once.
        n.Ok("win click SearchWnd_Highlight");
        ASSERT_TRUE(n.WaitPrinted("prompt\tcolor\t808080")) << n.Log();
        n.Ok("win answer 102030");
        ASSERT_TRUE(n.WaitPrinted("answered\tcolor\t102030")) << n.Log();
        n.Ok("node status");
        EXPECT_EQ(TempDir::ReadFile(colours).substr(0, 32),
                  header + "SearchWnd_Highlight=302010\n");

        // The light scheme, asked first: No keeps the colours, Yes replaces them.
        n.Ok("win open Settings Appearance");
        Grab(n, "31-appearance");
        const std::string before = TempDir::ReadFile(colours);
        const std::string question =
            "prompt\tmessage\tyes/no\tTulgo\tThis will reset all colors to "
            "defaults.\\x0d\\x0a\\x0d\\x0aAre you sure you want to do this?";
        n.Ok("win click 1031");
        ASSERT_TRUE(n.WaitPrinted(question)) << n.Log();
        n.Ok("win answer no");
        n.Ok("node status");
        EXPECT_EQ(TempDir::ReadFile(colours), before);
        n.Ok("win click 1031");
        ASSERT_TRUE(n.WaitPrinted(question, 2)) << n.Log();
        n.Ok("win answer yes");
        n.Ok("node status");
        EXPECT_NE(TempDir::ReadFile(colours).find("SearchWnd_Highlight=c0c0c0\n"),
                  std::string::npos);
        Quit(n);
    }
    std::unique_ptr<CSettingsStore> s = Written("looks");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetInt("ColorMaster_DefaultScheme", -1), 0);

    // The next start shows the light scheme's colour.
    GuiNode n(dir, "looks", "looks2", Lines{});
    n.Ok("win click ok");
    n.Ok("win open Settings Appearance_Search");
    n.Ok("win click SearchWnd_Highlight");
    ASSERT_TRUE(n.WaitPrinted("prompt\tcolor\tC0C0C0")) << n.Log();
    n.Ok("win answer cancel");
    Quit(n);
}

}  // namespace
