// bin/tulgo_node_gui driven through the client's windows offscreen: a server list handed over as a
// command-line argument shows in the servers pane and survives a restart; Connect falls through a
// dead server to a live tests/fixtures/opennap_server.py and the title shows the totals; an
// export is a CR LF KTZ file without logins or passwords; the server-messages window replays
// the server's lines and runs the slash commands typed into it; Help pages open through
// xdg-open (a stub on PATH that writes down its arguments); removals are confirmed in modal
// dialogs answered while they are open or before; another user's files are browsed from a search
// result over OpenNap and by user reference on the peer network, sorted and downloaded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "node/GuiNode.h"
#include "node/NapServer.h"
#include "node/NodeProcess.h"
#include "node/PeerNode.h"
#include "node/TransferFixture.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using node::Fields;
using node::GuiNode;
using node::kWebHost;
using node::LinesWith;
using node::NapServer;
using node::TempDir;
using node::WaitFor;

class NodeWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
        fs::create_directories(dir.File("incoming"));
        // xdg-open writes down what it was asked to open.
        fs::create_directories(dir.File("bin"));
        TempDir::WriteFile(dir.File("bin/xdg-open"),
                           "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir.File("opened") + "'\n");
        fs::permissions(dir.File("bin/xdg-open"), fs::perms::owner_all);
    }

    std::unique_ptr<GuiNode> Start(const std::string& run, const Lines& sets = {},
                                   const std::string& home = "client") {
        return std::make_unique<GuiNode>(dir, home, run, sets);
    }
    // A KTZ file of these lines (written with LF ends) in the test's folder.
    std::string Ktz(const std::string& name, const Lines& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        TempDir::WriteFile(dir.File(name), text);
        return dir.File(name);
    }
    // The servers pane of the node, with the list handed over as the frame's argument.
    static void ShowList(GuiNode& n, const std::string& ktz) {
        n.Ok("win arg " + ktz);
        n.Ok("win open ServersWnd");
        n.Ok("win click opennapTab");
    }
    // The rows' kinds and addresses as the pane shows them: group rows by their name in
    // brackets, server rows by the address at the start of their text.
    static bool Shows(const std::vector<Lines>& rows, const std::string& kind,
                      const std::string& text) {
        for (const Lines& row : rows)
            if (row.size() == 3 && row[0] == kind && row[2].find(text) != std::string::npos)
                return true;
        return false;
    }

    // alice logged in to the server, sharing these files (name, size) from one folder.
    std::unique_ptr<node::TransferNode> Sharer(
        NapServer& server, const std::vector<std::pair<std::string, uint64_t>>& files) {
        auto alice =
            std::make_unique<node::TransferNode>(dir, "127.0.0.1", testsupport::FreePort());
        const std::string folder = dir.File("share-alice");
        fs::create_directories(folder);
        uint32_t seed = 1;
        for (const auto& [name, size] : files)
            node::WriteRandom(folder + "/" + name, 0, size, seed++);
        alice->Share("Share", folder);
        EXPECT_EQ(alice->Run("nap\tconnect\t" + server.Address() + "\talice\tpw\t0").back(), "ok");
        EXPECT_EQ(alice->Run("node wait logged-in 20000", 30).back(), "ok");
        EXPECT_TRUE(server.WaitLogged("in 100 ", files.size())) << server.Text();
        return alice;
    }
    // The window node logged in to the server as bob.
    std::unique_ptr<GuiNode> LoggedIn(NapServer& server, const std::string& run) {
        auto n = Start(run, {"OpenNap_DefaultLogin=bob"});
        n->Ok("nap\tconnect\t" + server.Address() + "\tbob\tpw\t0");
        EXPECT_EQ(n->Run("node wait logged-in 20000", 30).back(), "ok") << n->Log();
        return n;
    }
    // The search window's rows once there are that many (the first search of a new window
    // waits for the per-second tick after its spacing).
    static std::vector<Lines> ResultsOf(GuiNode& n, size_t count) {
        std::vector<Lines> rows;
        WaitFor(
            [&] {
                rows = n.Dump("results");
                return rows.size() == count;
            },
            15000);
        return rows;
    }

    // The first download the window handed over: alice's song as one plain OpenNap stream, not
    // queued, without a hash.
    static void ExpectSongHandedOver(GuiNode& n, const NapServer& server) {
        ASSERT_TRUE(n.WaitPrinted("add-download\t")) << n.Log();
        const Lines handed = Fields(n.Printed("add-download\t")[0]);
        ASSERT_EQ(handed.size(), 16u);
        EXPECT_EQ(handed[1], server.Network());
        EXPECT_EQ(handed[2], "alice");
        EXPECT_EQ(handed[4], "1");  // plain stream
        EXPECT_EQ(handed[5], "0");  // not queued
        EXPECT_EQ(handed[6], "0");  // no hash
        EXPECT_EQ(handed[7], "C:\\Share\\wombat song.mp3");
        EXPECT_EQ(handed[8], std::string(32, '0'));
        EXPECT_EQ(handed[9], "20000");
    }

    TempDir dir;
};

TEST_F(NodeWindows, AServerListGivenAsArgumentShowsInThePaneAndSurvivesARestart) {
    const std::string ktz =
        Ktz("servers.ktz", {"# a list", "N: Alpha", "A: alpha.invalid:7001", "A: beta.invalid", "",
                            "N: Gamma", "T: META", "A: gamma.invalid"});
    std::vector<Lines> shown;
    {
        auto n = Start("first");
        ShowList(*n, ktz);
        shown = n->DumpUntil("servers", [](const auto& rows) { return rows.size() == 5; });
        ASSERT_EQ(shown.size(), 5u) << n->Log();
        // Every group is shown with its servers under it, in the file's order; none connects.
        const Lines kinds = {"group", "server", "server", "group", "server"};
        const Lines names = {"[Alpha]", "alpha.invalid:7001", "beta.invalid", "[Gamma]",
                             "gamma.invalid"};
        for (size_t i = 0; i < shown.size(); ++i) {
            ASSERT_EQ(shown[i].size(), 3u);
            EXPECT_EQ(shown[i][0], kinds[i]) << i;
            EXPECT_EQ(shown[i][1], "0") << i;
            EXPECT_NE(shown[i][2].find(names[i]), std::string::npos) << shown[i][2];
        }
        n->Ok("node quit");
    }
    const std::string config = dir.File("home-client/opennapconfig.dat");
    struct stat st {};
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next start reads the list back before anything is handed to it.
    auto n = Start("second");
    n->Ok("win open ServersWnd");
    n->Ok("win click opennapTab");
    EXPECT_EQ(n->DumpUntil("servers", [&](const auto& rows) { return rows == shown; }), shown)
        << n->Log();

    // The main window's Help button opens its menu; Online Help opens the site's help page.
    n->Ok("win click help");
    ASSERT_TRUE(n->WaitPrinted("prompt\tmenu\tonlineHelp\t")) << n->Log();
    n->Ok("win answer onlineHelp");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.File("opened")); }, 10000)) << n->Log();
    EXPECT_EQ(TempDir::ReadFile(dir.File("opened")),
              "http://" + std::string(kWebHost) + "/v27/help/index.html\n");
}

TEST_F(NodeWindows, TheHelpMenusPagesSayWhyTheyCannotOpen) {
    struct Case {
        const char* what;
        Lines sets;
        Lines env;
        const char* item;
        std::string text;
    };
    const std::string dead = dir.File("no-programs-here");
    const Case cases[] = {
        {"no web site host",
         {"WebSiteHost="},
         {},
         "privacyPolicy",
         "The Privacy Policy could not be opened.\\x0d\\x0a\\x0d\\x0aThe web site's address is "
         "not set: the setting \"WebSiteHost\" names no host."},
        {"an opener that finds no browser",
         {},
         {},
         "onlineHelp",
         "Online Help could not be opened.\\x0d\\x0a\\x0d\\x0axdg-open found no program to open "
         "it with (exit status 3)"},
        {"no opener",
         {},
         {"PATH=" + dead},
         "onlineHelp",
         "Online Help could not be opened.\\x0d\\x0a\\x0d\\x0acould not start xdg-open: No such "
         "file or directory (it comes with the xdg-utils package)"},
    };
    // The opener on PATH finds no browser: it ends with its status for that, after writing down
    // what it was asked.
    TempDir::WriteFile(dir.File("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                                     dir.File("opened") + "'\nexit 3\n");
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiNode n(dir, "client", "help" + std::to_string(++run), c.sets, {}, {c.env, {}});
        n.Ok("win open ServersWnd");
        n.Ok("win click help");
        ASSERT_TRUE(n.WaitPrinted("prompt\tmenu\t")) << n.Log();
        n.Ok(std::string("win answer ") + c.item);
        ASSERT_TRUE(n.WaitPrinted("prompt\tmessage\t")) << n.Log();
        EXPECT_EQ(n.Printed("prompt\tmessage\t"), Lines{"prompt\tmessage\tok\tTulgo\t" + c.text});
        n.Ok("win answer ok");
        n.Ok("node quit");
    }
    // Only the opener that ran wrote anything down.
    EXPECT_EQ(TempDir::ReadFile(dir.File("opened")),
              "http://" + std::string(kWebHost) + "/v27/help/index.html\n");
}

TEST_F(NodeWindows, ConnectFallsThroughADeadServerAndTheTitleShowsTheTotals) {
    NapServer live(dir, "live", {});
    const std::string dead = "127.0.0.1:" + std::to_string(testsupport::FreePort());
    const std::string alive = live.Address();
    // A name that resolves to the loopback address is refused: the servers go by number.
    auto n = Start("connect", {"OpenNap_DefaultLogin=walker", "OpenNap_ImportIPs=1"});
    ShowList(*n, Ktz("nap.ktz", {"N: Nap", "A: " + dead, "A: " + alive}));
    std::vector<Lines> rows = n->DumpUntil("servers", [](const auto& r) { return r.size() == 3; });
    ASSERT_EQ(rows.size(), 3u) << n->Log();
    EXPECT_NE(rows[1][2].find(dead), std::string::npos);

    // Connect works on the selected rows: the group as a whole.
    EXPECT_EQ(n->Run("win click connect").back(), "err\tdisabled");
    n->Ok("win select servers 0");
    n->Ok("win click connect");
    ASSERT_EQ(n->Run("node wait logged-in 30000", 40).back(), "ok") << n->Log();
    EXPECT_EQ(n->Printed("logged-in\t"), Lines{"logged-in\t[Nap] " + alive});
    EXPECT_EQ(live.Logged("in 2 walker ").size(), 1u) << live.Text();

    // The server that logged in went to the front of its group; both rows show it ready.
    rows = n->DumpUntil("servers", [&](const auto& r) {
        return r.size() == 3 && r[1][2].find(alive) != std::string::npos;
    });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1], "3");
    EXPECT_EQ(rows[1][1], "3");
    EXPECT_NE(rows[1][2].find(alive), std::string::npos);
    EXPECT_NE(rows[2][2].find(dead), std::string::npos);

    // The once-a-second job writes the network's totals into the title: the one user is us.
    const std::string totals = "  <OpenNap: 1 nets online, 0 pending  1 users 0 files 0 gigs>";
    ASSERT_TRUE(WaitFor(
        [&] {
            const Lines titles = n->Printed("title\t");
            return !titles.empty() && titles.back().ends_with(totals);
        },
        10000))
        << n->Log();
}

// The main window's idle pass starts a server and delivers its queued close in one go: the node
// still reports the close, once per connection.
TEST_F(NodeWindows, AConnectionThatEndsWithinOneIdlePassIsReportedClosed) {
    auto n = Start("instant");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Port 0 is refused before any socket is made.
        n->Ok("nap\tconnect\t127.0.0." + std::to_string(attempt) + ":0\talice\tpw\t0");
        ASSERT_EQ(n->Run("node wait closed 20000", 30).back(), "ok") << n->Log();
        ASSERT_EQ(n->Printed("closed\t").size(), static_cast<size_t>(attempt)) << n->Log();
    }
}

TEST_F(NodeWindows, AnExportIsCrLfKtzOfTheSelectedNetworkWithoutSecrets) {
    auto n = Start("export", {"OpenNap_DefaultLogin=walker", "OpenNap_DefaultPassword=sesame42"});
    ShowList(*n, Ktz("mixed.ktz", {"N: Nap", "T: META", "A: meta.invalid", "T: NORMAL",
                                   "A: plain.invalid:9000", "N: Other", "A: other.invalid"}));
    ASSERT_EQ(n->DumpUntil("servers", [](const auto& r) { return r.size() == 5; }).size(), 5u);
    n->Ok("win select servers 0");

    // The reminder comes first, then the file chooser in the incoming folder with the day's name.
    n->Ok("win click exportKtz");
    ASSERT_TRUE(n->WaitPrinted("prompt\tmessage\tok\t")) << n->Log();
    n->Ok("win answer ok");
    ASSERT_TRUE(n->WaitPrinted("prompt\tsave\t")) << n->Log();
    const Lines save = Fields(n->Printed("prompt\tsave\t")[0]);
    ASSERT_EQ(save.size(), 5u);
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y%m%d", std::gmtime(&now));
    EXPECT_EQ(save[3], dir.File("incoming") + "/PUBLIC " + day + ".ktz");
    EXPECT_EQ(save[4], "KTZ File (*.ktz*)");
    const std::string out = dir.File("exported.ktz");
    n->Ok("win answer " + out);
    ASSERT_TRUE(n->WaitPrinted("answered\tsave\t" + out)) << n->Log();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }, 10000)) << n->Log();

    FILE* pipe = popen(("file -b '" + out + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char kind[256] = {};
    const size_t got = fread(kind, 1, sizeof kind - 1, pipe);
    pclose(pipe);
    EXPECT_NE(std::string(kind, got).find("CRLF line terminators"), std::string::npos) << kind;
    const std::string text = TempDir::ReadFile(out);
    EXPECT_NE(text.find("\r\nN: Nap\r\nT: META \r\nA: meta.invalid\r\nT: NORMAL\r\n"
                        "A: plain.invalid:9000\r\n"),
              std::string::npos)
        << text;
    // Only the selected network; no login, no password.
    EXPECT_EQ(text.find("Other"), std::string::npos);
    EXPECT_EQ(text.find("sesame42"), std::string::npos);
    EXPECT_EQ(text.find("walker"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "a bare LF";
}

// Connected, the network still exports every server with a host name; its numeric addresses,
// the one it is connected to among them, are never exported.
TEST_F(NodeWindows, AnExportAfterConnectingHoldsTheNetworksNamedServers) {
    NapServer live(dir, "live", {});
    auto n = Start("connected", {"OpenNap_DefaultLogin=walker", "ShareKTZReminderShownC=1",
                                 "OpenNap_ImportIPs=1"});
    ShowList(*n, Ktz("nap.ktz", {"N: Nap", "A: named.invalid", "A: " + live.Address(), "N: Other",
                                 "A: other.invalid"}));
    ASSERT_EQ(n->DumpUntil("servers", [](const auto& r) { return r.size() == 5; }).size(), 5u);
    n->Ok("win select servers 0");
    n->Ok("win click connect");
    ASSERT_EQ(n->Run("node wait logged-in 30000", 40).back(), "ok") << n->Log();
    // Logged in: the live server went to the front of its group.
    const std::vector<Lines> rows = n->DumpUntil("servers", [&](const auto& r) {
        return r.size() == 5 && r[1][2].find(live.Address()) != std::string::npos;
    });
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][1], "3");
    EXPECT_NE(rows[1][2].find(live.Address()), std::string::npos);
    n->Ok("win select servers 0");
    n->Ok("win click exportKtz");
    ASSERT_TRUE(n->WaitPrinted("prompt\tsave\t")) << n->Log();
    const std::string out = dir.File("connected.ktz");
    n->Ok("win answer " + out);
    ASSERT_TRUE(n->WaitPrinted("answered\tsave\t" + out)) << n->Log();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }, 10000)) << n->Log();
    const std::string text = TempDir::ReadFile(out);
    EXPECT_NE(text.find("\r\nN: Nap\r\nA: named.invalid\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(live.Address()), std::string::npos) << text;
    EXPECT_EQ(text.find("Other"), std::string::npos) << text;
}

TEST_F(NodeWindows, TheServerMessagesWindowReplaysTheServersLinesAndRunsSlashCommands) {
    NapServer live(dir, "live", {});
    const std::string alive = live.Address();
    auto n = Start("messages", {"OpenNap_ImportIPs=1"});
    ShowList(*n, Ktz("one.ktz", {"N: Nap", "A: " + alive}));
    ASSERT_EQ(n->DumpUntil("servers", [](const auto& r) { return r.size() == 2; }).size(), 2u);
    n->Ok("win select servers 0");
    n->Ok("win click connect");
    ASSERT_EQ(n->Run("node wait logged-in 30000", 40).back(), "ok") << n->Log();
    // Opened from the pane's menu for the selected server, it shows first what the server said
    // before (its greeting, a line made by "%d> %s" in the first colour).
    n->Ok("win select servers 1");
    n->Ok("win click viewServerMessages");
    const Lines greeting = {"1", "621> Welcome to the scripted test server."};
    std::vector<Lines> lines =
        n->DumpUntil("messages", [](const auto& rows) { return !rows.empty(); });
    ASSERT_FALSE(lines.empty()) << n->Log();
    EXPECT_EQ(lines[0], greeting);

    // A slash command typed into the window runs on its server; its notice shows there.
    const size_t before = live.Logged("in 214 ").size();
    n->Ok("win type input /stats");
    ASSERT_TRUE(live.WaitLogged("in 214 ", before + 1)) << live.Text();
    // The command's echo in the third colour, the client's notice in the second.
    const std::vector<Lines> after = {{"3", ">/stats"}, {"2", ">>Sent statistics update request."}};
    lines = n->DumpUntil("messages", [&](const auto& rows) {
        return rows.size() >= 2 && std::vector<Lines>(rows.end() - 2, rows.end()) == after;
    });
    ASSERT_GE(lines.size(), 3u) << n->Log();
    EXPECT_EQ(lines[0], greeting);
    EXPECT_EQ(std::vector<Lines>(lines.end() - 2, lines.end()), after) << n->Log();

    // Help opens the slash commands' page on the configured site.
    n->Ok("win click help");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.File("opened")); }, 10000)) << n->Log();
    EXPECT_EQ(TempDir::ReadFile(dir.File("opened")),
              "http://" + std::string(kWebHost) + "/v27/help/swcmd.html\n");
}

}  // namespace

// The removal asks in a modal dialog for each selected row: the driver answers while the
// dialog's own loop runs, and an answer given before the dialog opens is taken when it does.
TEST_F(NodeWindows, RemovalsAreAnsweredInTheirModalDialog) {
    auto n = Start("remove");
    ShowList(*n, Ktz("three.ktz", {"N: Nap", "A: a.invalid", "A: b.invalid", "A: c.invalid",
                                   "N: Keep", "A: keep.invalid"}));
    ASSERT_EQ(n->DumpUntil("servers", [](const auto& r) { return r.size() == 6; }).size(), 6u);
    n->Ok("win select servers 1,2,3");
    n->Ok("win click remove");
    // No for a, Yes for b; the walk goes on at c, where Cancel ends it.
    const Lines answers = {"no", "yes", "cancel"};
    for (size_t i = 0; i < answers.size(); ++i) {
        ASSERT_TRUE(n->WaitPrinted("prompt\tdialog\t", i + 1)) << n->Log();
        n->Ok("win answer " + answers[i]);
    }
    ASSERT_TRUE(WaitFor([&] { return n->Printed("answered\tdialog\t").size() == 3; }, 10000))
        << n->Log();
    EXPECT_EQ(n->Printed("prompt\tdialog\t"), Lines(3, "prompt\tdialog\tConfirm Server Removal"));
    // The dialog's results: No 1, Yes 2, Cancel 0.
    EXPECT_EQ(n->Printed("answered\tdialog\t"),
              (Lines{"answered\tdialog\t1", "answered\tdialog\t2", "answered\tdialog\t0"}));
    std::vector<Lines> rows = n->Dump("servers");
    ASSERT_EQ(rows.size(), 5u) << n->Log();
    EXPECT_TRUE(Shows(rows, "server", "a.invalid"));
    EXPECT_FALSE(Shows(rows, "server", "b.invalid"));
    EXPECT_TRUE(Shows(rows, "server", "c.invalid"));

    // Given first, "Yes to All" answers the first dialog and no other comes.
    n->Ok("win answer yesToAll");
    n->Ok("win select servers 0");
    n->Ok("win click remove");
    rows = n->DumpUntil("servers", [](const auto& r) { return r.size() == 2; });
    ASSERT_EQ(rows.size(), 2u) << n->Log();
    EXPECT_TRUE(Shows(rows, "group", "[Keep]"));
    EXPECT_EQ(n->Printed("prompt\tdialog\t").size(), 4u);
    EXPECT_EQ(n->Printed("prompt\tdialog\t").back(), "prompt\tdialog\tConfirm Network Removal");
}

namespace {

// A search for all networks finds another user's files through the OpenNap server: the rows
// carry the server's network text, the file-type filter drops what it does not accept (a video
// under MP3), and Download hands each OpenNap source over as a plain stream without a hash.
TEST_F(NodeWindows, TheSearchWindowFindsAndDownloadsAnotherUsersFiles) {
    NapServer server(dir, "search", {});
    auto alice = Sharer(server, {{"wombat song.mp3", 20000}, {"wombat clip.avi", 3000}});
    auto n = LoggedIn(server, "search");
    n->Ok("win open SearchWnd");
    n->Ok("win click 3000");
    n->Ok("win type searchText wombat");
    std::vector<Lines> rows = ResultsOf(*n, 2);
    ASSERT_EQ(rows.size(), 2u) << n->Log();
    for (const Lines& row : rows) {
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[0], "0");
        EXPECT_EQ(row[6], "alice");
        EXPECT_EQ(row[9], server.Network());
    }
    // Largest first: the song, then the clip.
    EXPECT_EQ(rows[0][1], "wombat song.mp3");
    EXPECT_EQ(rows[1][1], "wombat clip.avi");
    EXPECT_EQ(rows[0][2], "20 000");

    // MP3 only: the video is dropped.
    n->Ok("win click 3002");
    n->Ok("win type searchText wombat");
    rows = ResultsOf(*n, 1);
    ASSERT_EQ(rows.size(), 1u) << n->Log();
    EXPECT_EQ(rows[0][1], "wombat song.mp3");

    n->Ok("win select results 0");
    n->Ok("win click download");
    ExpectSongHandedOver(*n, server);

    // As root the raw socket pings the sharer's loopback address: the cell shows its time.
    if (geteuid() != 0) return;
    n->Ok("win click pingAll");
    rows = n->DumpUntil("results", [](const std::vector<Lines>& r) {
        return r.size() == 1 && r[0].size() == 10 && !r[0][8].empty();
    });
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 10u);
    EXPECT_NE(rows[0][8], "") << n->Log();
    EXPECT_NE(rows[0][8], "?");
    EXPECT_LT(std::stoi(rows[0][8]), 2000);
}

// "Browse" on a search result opens the sharer's whole list: every file, not only those found,
// sorted by a header click; Download hands a row over as a plain OpenNap stream. A user the server
// does not know gives an empty finished list.
TEST_F(NodeWindows, BrowsingASearchResultsUserListsAllTheirFiles) {
    NapServer server(dir, "browse", {});
    auto alice = Sharer(
        server, {{"wombat song.mp3", 20000}, {"aardvark.avi", 700}, {"zebra clip.avi", 3000}});
    auto n = LoggedIn(server, "browse");
    n->Ok("win open SearchWnd");
    n->Ok("win click 3000");
    n->Ok("win type searchText wombat");
    std::vector<Lines> rows = ResultsOf(*n, 1);
    ASSERT_EQ(rows.size(), 1u) << n->Log();
    n->Ok("win select results 0");
    n->Ok("win click 1602");
    // By name first, each row's name and size; the status line once the server's end came.
    const std::vector<Lines> byName = {
        {"aardvark.avi", "700"}, {"wombat song.mp3", "20 000"}, {"zebra clip.avi", "3 000"}};
    const std::string finished = "status\tFinished downloading list> 3 files (0 megs) total";
    const auto shown = [](const std::vector<Lines>& r) {
        std::vector<Lines> out;
        for (const Lines& row : r) out.push_back(Lines(row.begin(), row.begin() + 2));
        return out;
    };
    const auto lastStatus = [&] {
        const Lines status = n->Printed("status\t");
        return status.empty() ? std::string() : status.back();
    };
    rows = n->DumpUntil(
        "browse", [&](const auto& r) { return shown(r) == byName && lastStatus() == finished; });
    EXPECT_EQ(shown(rows), byName) << n->Log();
    EXPECT_EQ(lastStatus(), finished);
    EXPECT_EQ(server.Logged("in 211 alice").size(), 1u) << server.Text();

    // The Bytes header: largest first, then smallest first.
    n->Ok("win header browse 1");
    rows = n->DumpUntil("browse", [](const auto& r) { return !r.empty() && r[0][1] == "20 000"; });
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][1], "20 000");
    n->Ok("win header browse 1");
    rows = n->DumpUntil("browse", [](const auto& r) { return !r.empty() && r[0][1] == "700"; });
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0], "aardvark.avi");

    n->Ok("win select browse 2");
    n->Ok("win click download");
    ExpectSongHandedOver(*n, server);

    // Nobody of that name: the server ends an empty list.
    n->Ok("win\tbrowse\t" + server.Network() + "\tnobody");
    ASSERT_TRUE(server.WaitLogged("in 211 nobody")) << server.Text();
    ASSERT_TRUE(WaitFor(
        [&] {
            n->Dump("browse");
            return lastStatus() == "status\tFinished downloading list> 0 files (0 megs) total";
        },
        10000))
        << n->Log();
}

// On the peer network the window's own engine, a secondary, browses its primary's user: the
// files the library hashed arrive with their hashes and go over as segmented downloads.
TEST_F(NodeWindows, ThePeerNetworkBrowsesAUserByReference) {
    constexpr char kCacheHostIp[] = "127.0.1.140";
    constexpr char kPrimaryIp[] = "127.0.1.141";
    constexpr char kWindowIp[] = "127.0.1.142";
    const uint16_t primaryTcp = testsupport::FreePort(false);
    const uint16_t primaryUdp = testsupport::FreePort(true);
    node::CCacheHostProcess cacheHost(dir, kCacheHostIp, kPrimaryIp, primaryUdp, primaryTcp);
    node::CPeerNode primary(dir, kPrimaryIp, primaryTcp, primaryUdp, node::kPrimarySettings);
    ASSERT_EQ(primary.Run("peer start"), Lines{"ok"});
    const std::string folder = dir.File("share-peer");
    fs::create_directories(folder);
    const uint64_t sizes[] = {3000, 12000, 7000};
    for (int i = 0; i < 3; ++i)
        node::WriteRandom(folder + "/page-" + std::to_string(i) + ".avi", 0, sizes[i],
                          static_cast<uint32_t>(10 + i));
    ASSERT_EQ(primary.Run("lib\tshare\t1\tShare\t" + folder).back(), "ok") << primary.Log();
    ASSERT_EQ(primary.Run("lib scan", 120).back(), "ok") << primary.Log();
    ASSERT_TRUE(WaitFor([&] { return primary.Status()["files"] == "3"; }, 20000)) << primary.Log();

    GuiNode n(dir, "peer", "peer", node::SecondarySettings(cacheHost.Entry(), "walker", 4),
              {"--bind", kWindowIp, "--tcp", std::to_string(testsupport::FreePort(false)), "--udp",
               std::to_string(testsupport::FreePort(true))});
    n.Ok("peer start");
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const std::string& line : n.Run("peer status"))
                if (line.rfind("peer\t", 0) == 0 &&
                    node::KeyedFields(line)["uplink"] == "negotiated")
                    return true;
            return false;
        },
        30000))
        << n.Log() << cacheHost.Log() << primary.Log();

    auto status = primary.Status();
    n.Ok("win\tbrowse\t" + status["network"] + "\t" + status["user"]);
    std::vector<Lines> rows = n.DumpUntil("browse", [&](const auto& r) {
        return r.size() == 3 && !n.Printed("status\tFinished").empty();
    });
    ASSERT_EQ(rows.size(), 3u) << n.Log() << primary.Log();
    const std::vector<Lines> expected = {
        {"page-0.avi", "3 000"}, {"page-1.avi", "12 000"}, {"page-2.avi", "7 000"}};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(rows[i].size(), 5u);
        EXPECT_EQ(Lines(rows[i].begin(), rows[i].begin() + 2), expected[i]) << i;
    }
    EXPECT_EQ(n.Printed("status\t").back(),
              "status\tFinished downloading list> 3 files (0 megs) total");

    n.Ok("win header browse 1");
    rows = n.DumpUntil("browse", [](const auto& r) { return !r.empty() && r[0][1] == "12 000"; });
    ASSERT_FALSE(rows.empty());
    n.Ok("win select browse 0");
    n.Ok("win click download");
    ASSERT_TRUE(n.WaitPrinted("add-download\t")) << n.Log();
    const Lines handed = Fields(n.Printed("add-download\t")[0]);
    ASSERT_EQ(handed.size(), 16u);
    EXPECT_EQ(handed[1], status["network"]);
    EXPECT_EQ(handed[2], status["user"]);
    EXPECT_EQ(handed[4], "0");  // segmented: the file has a hash
    EXPECT_EQ(handed[6], "0");
    EXPECT_NE(handed[8], std::string(32, '0'));
    EXPECT_EQ(handed[9], "12000");
}

}  // namespace

namespace {

constexpr char kPeerCacheHostIp[] = "127.0.1.70";
constexpr char kPeerSearcherIp[] = "127.0.1.71";
constexpr char kPeerAnnIp[] = "127.0.1.72";
constexpr char kPeerBenIp[] = "127.0.1.73";

// The window's own engine is the primary two secondaries attach to. Both share the same song,
// one also another file: the song comes back as one group of two sources (same hash and size),
// and Download hands both sources over with the hash, as multi-source downloads, and brings the
// file.
TEST_F(NodeWindows, PeerNetworkResultsGroupByHashAndDownloadFromEverySource) {
    using testsupport::FreePort;
    const uint16_t tcp = FreePort(false), udp = FreePort(true);
    node::CCacheHostProcess cacheHost(dir, kPeerCacheHostIp, kPeerSearcherIp, udp, tcp);
    ASSERT_FALSE(cacheHost.Entry().empty()) << cacheHost.Log();
    GuiNode searcher(
        dir, "searcher", "peer", node::kPrimarySettings,
        {"--bind", kPeerSearcherIp, "--tcp", std::to_string(tcp), "--udp", std::to_string(udp)});
    searcher.Ok("peer start");

    std::vector<std::unique_ptr<node::CPeerNode>> sharers;
    for (const auto& [ip, name] : {std::pair{kPeerAnnIp, "ann"}, std::pair{kPeerBenIp, "ben"}}) {
        auto s =
            std::make_unique<node::CPeerNode>(dir, ip, FreePort(false), FreePort(true),
                                              node::SecondarySettings(cacheHost.Entry(), name, 8));
        const std::string folder = dir.File(std::string("share-") + name);
        fs::create_directories(folder);
        node::WriteRandom(folder + "/wombat song.mp3", 0, 30000, 7);
        if (std::string(name) == "ann") node::WriteRandom(folder + "/wombat other.mp3", 0, 9000, 8);
        ASSERT_EQ(s->Run("lib\tshare\t1\tShare\t" + folder).back(), "ok") << s->Log();
        ASSERT_EQ(s->Run("lib scan", 120).back(), "ok") << s->Log();
        ASSERT_EQ(s->Run("peer start").back(), "ok") << s->Log();
        sharers.push_back(std::move(s));
    }
    // The primary's index holds all three files once both are attached.
    const auto indexed = [&] {
        for (const std::string& line : searcher.Run("peer status"))
            if (line.rfind("peer\t", 0) == 0) return node::KeyedFields(line)["files"] == "3";
        return false;
    };
    ASSERT_TRUE(WaitFor(indexed, 60000)) << searcher.Log() << sharers[0]->Log();

    searcher.Ok("win open SearchWnd");
    searcher.Ok("win click 3000");
    searcher.Ok("win type searchText wombat");
    std::vector<Lines> rows;
    WaitFor(
        [&] {
            rows = searcher.Dump("results");
            return rows.size() == 2 && rows[0].size() == 10 && rows[0][6] == "2 users";
        },
        20000);
    ASSERT_EQ(rows.size(), 2u) << searcher.Log();
    // The song first (larger), collapsed over its two sources; the other file alone.
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][1], "wombat song.mp3");
    EXPECT_EQ(rows[0][2], "30 000");
    EXPECT_EQ(rows[1][0], "0");
    EXPECT_EQ(rows[1][1], "wombat other.mp3");
    EXPECT_EQ(rows[1][6].rfind("ann", 0), 0u) << rows[1][6];  // the name and the engine's digits

    searcher.Ok("win select results 0");
    searcher.Ok("win click download");
    ASSERT_TRUE(searcher.WaitPrinted("add-download\t", 2)) << searcher.Log();
    const Lines handed = searcher.Printed("add-download\t");
    ASSERT_EQ(handed.size(), 2u) << searcher.Log();
    std::set<std::string> users;
    for (const std::string& line : handed) {
        const Lines f = Fields(line);
        ASSERT_EQ(f.size(), 16u);
        users.insert(f[2].substr(0, 3));
        EXPECT_EQ(f[1].rfind("Tulgo ", 0), 0u) << line;
        EXPECT_EQ(f[4], "0") << line;  // multi-source
        EXPECT_EQ(f[6], "1") << line;  // by hash
        EXPECT_EQ(f[7], "Share\\wombat song.mp3");
        EXPECT_NE(f[8], std::string(32, '0'));
        EXPECT_EQ(f[8], Fields(handed[0])[8]);
        EXPECT_EQ(f[9], "30000");
    }
    EXPECT_EQ(users, (std::set<std::string>{"ann", "ben"}));
    const std::string got = dir.File("incoming/wombat song.mp3");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(got) && fs::file_size(got) == 30000; }, 60000))
        << searcher.Log();
    EXPECT_EQ(TempDir::ReadFile(got), TempDir::ReadFile(dir.File("share-ann/wombat song.mp3")));
}

}  // namespace
