// bin/tulgo_node_gui's transfer panel over the node's real transfer manager, fed by
// tests/fixtures/transfer_peer.py: the Transfers button opens it on live rows whose bars move and
// whose totals reach the title; its columns come back after a restart; Delete moves files to the
// trash (read back with trash-cli) and nothing of the user's beside them; a trimmed download
// resumes at its new end; a launch tool gets a hostile file name as one argument, with no shell
// in between (strace watches every program the node starts).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/IncompleteName.h"
#include "node/GuiNode.h"
#include "node/TransferFixture.h"
#include "support/ChildProcess.h"
#include "support/RecordingPrograms.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using node::Fields;
using node::FileSize;
using node::GuiNode;
using node::kNetwork;
using node::Peer;
using node::Sha256;
using node::TempDir;
using node::WaitFor;
using node::WriteRandom;

class NodeTransferWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
        fs::create_directories(Incoming());
        fs::create_directories(dir.File("bin"));
    }

    std::string Incoming() const { return dir.File("incoming"); }
    std::string Source(const std::string& name, uint64_t size, uint32_t seed) {
        fs::create_directories(dir.File("share"));
        const std::string path = dir.File("share/" + name);
        WriteRandom(path, 0, size, seed);
        return path;
    }
    std::unique_ptr<GuiNode> Start(const std::string& run, const std::string& ip,
                                   const Lines& sets = {}, const GuiNode::Extras& extras = {}) {
        Lines all = {"!AllowLoopbackTargets=1"};
        all.insert(all.end(), sets.begin(), sets.end());
        return std::make_unique<GuiNode>(dir, "client", run, all, Lines{"--bind", ip}, extras);
    }
    // "xfer download" of a single stream: the id and the local path.
    static std::pair<std::string, std::string> Download(GuiNode& n, uint64_t size,
                                                        const std::string& user,
                                                        const std::string& file) {
        for (const std::string& line :
             n.Run("xfer\tdownload\t" + std::to_string(size) + "\t0\t1\t" + kNetwork + "\t" + user +
                   "\t8\t" + file)) {
            const Lines f = Fields(line);
            if (f.size() == 3 && f[0] == "download") return {f[1], f[2]};
        }
        ADD_FAILURE() << "no download\n" << n.Log();
        return {};
    }
    // The uploader accepts once the node asked it.
    static void Accept(GuiNode& n, const std::string& user, const std::string& file,
                       const std::string& ip, uint16_t port) {
        ASSERT_TRUE(n.WaitPrinted(std::string("net\trequest\t") + kNetwork + "\t" + user))
            << n.Log();
        n.Ok("xfer\taccepted\t" + std::string(kNetwork) + "\t" + user + "\t" + ip + "\t" +
             std::to_string(port) + "\tme\t" + file);
    }
    // An incomplete file holding the first 30,000 bytes of a 100,000-byte source, which a peer
    // serves, brought back by "Load Incomplete" in a new node whose transfer panel is open.
    struct Restored {
        std::string source;
        std::string incomplete;
        std::unique_ptr<Peer> peer;
        uint16_t port = 0;
        std::unique_ptr<GuiNode> node;
    };
    static constexpr uint64_t kRestoredSize = 100000;
    static constexpr uint64_t kRestoredStored = 30000;
    Restored Restore(const std::string& name, uint32_t seed, const std::string& user,
                     const std::string& peerIp, const std::string& nodeIp) {
        Restored r;
        r.source = Source(name, kRestoredSize, seed);
        r.incomplete = MakeIncompleteName(Incoming() + "/" + name, ContentHash{}, kRestoredSize, 0,
                                          24, 16000, 600);
        WriteRandom(r.incomplete, 0, kRestoredStored, seed);
        r.peer =
            std::make_unique<Peer>(dir, user, Lines{"serve", "--file", r.source, "--bind", peerIp});
        r.port = r.peer->Port();
        r.node = Start(user, nodeIp);
        r.node->Ok("xfer load-incomplete");
        r.node->Ok("win open TransferWnd");
        return r;
    }
    // The context menu of the download list's selected row, answered with one command.
    static void Choose(GuiNode& n, const std::string& command) {
        const size_t asked = n.Printed("prompt\tmenu\t").size();
        n.Ok("win menu downloads");
        ASSERT_TRUE(n.WaitPrinted("prompt\tmenu\t", asked + 1)) << n.Log();
        const std::string menu = n.Printed("prompt\tmenu\t").back();
        ASSERT_NE(menu.find("\t" + command), std::string::npos) << menu;
        n.Ok("win answer " + command);
    }

    TempDir dir;
};

TEST_F(NodeTransferWindow, TheTransfersButtonShowsLiveRowsAndTheLayoutComesBack) {
    const uint64_t size = 1500000;
    const std::string source = Source("live.mp3", size, 3);
    Peer peer(dir, "slow", {"serve", "--file", source, "--bind", "127.0.1.91", "--rate", "100000"});
    const uint16_t port = peer.Port();
    auto n = Start("live", "127.0.1.90");
    // Offscreen there is no tray: the notice about it goes first.
    n->Ok("win click ok");
    n->Ok("win click transfers");
    EXPECT_TRUE(n->Dump("downloads").empty());

    Download(*n, size, "slow", "music\\live.mp3");
    Accept(*n, "slow", "music\\live.mp3", "127.0.1.91", port);
    // The row shows its progress; the totals reach the title from the manager's count.
    const auto percent = [](const Lines& row) {
        return row.size() == 7 && row[4].ends_with("%") ? std::stoi(row[4]) : -1;
    };
    std::vector<Lines> rows = n->DumpUntil(
        "downloads", [&](const auto& r) { return r.size() == 1 && percent(r[0]) >= 1; });
    ASSERT_EQ(rows.size(), 1u) << n->Log();
    EXPECT_EQ(rows[0][0], "live.mp3");
    EXPECT_EQ(rows[0][1], "slow Script1");
    EXPECT_NE(rows[0][3].find(" of 1,500,000"), std::string::npos) << rows[0][3];
    ASSERT_TRUE(WaitFor(
        [&] {
            const Lines titles = n->Printed("title\t");
            return !titles.empty() && titles.back().find("  -  1 DL @ ") != std::string::npos &&
                   titles.back().ends_with(" B/s   ") &&
                   titles.back().find("DL @ 0 B/s") == std::string::npos;
        },
        20000))
        << n->Log();

    // The bar moves between two pictures of the panel.
    n->Ok("win grab " + dir.File("first.png"));
    const int before = percent(n->Dump("downloads")[0]);
    ASSERT_TRUE(WaitFor([&] { return percent(n->Dump("downloads")[0]) >= before + 2; }, 20000));
    n->Ok("win grab " + dir.File("second.png"));
    EXPECT_TRUE(n->WaitPrinted("grabbed\t" + dir.File("second.png")));
    EXPECT_NE(TempDir::ReadFile(dir.File("first.png")), TempDir::ReadFile(dir.File("second.png")));

    // A column the user sized is stored with the settings when the node ends.
    n->Ok("win resize downloads 2 77");
    n->Ok("win resize uploads 0 300");
    n->Ok("node quit");
    n.reset();
    ASSERT_TRUE(fs::exists(dir.File("home-client/settings.dat")));
    auto again = Start("again", "127.0.1.90");
    again->Ok("win open TransferWnd");
    again->Ok("win columns downloads");
    again->Ok("win columns uploads");
    const Lines shown = again->Printed("columns\t");
    ASSERT_EQ(shown.size(), 2u) << again->Log();
    const Lines downloads = Fields(shown[0]);
    ASSERT_EQ(downloads.size(), 17u) << shown[0];
    EXPECT_EQ(downloads[4], "77");
    EXPECT_EQ(Lines(downloads.begin() + 9, downloads.end()),
              (Lines{"order", "0", "1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Fields(shown[1])[2], "300");
}

// A finished download of a song the user has under the same name got the name song(1).mp3: Delete
// takes that file to the trash and nothing else.
TEST_F(NodeTransferWindow, DeleteTakesTheDownloadsFileToTheTrashAndNothingElse) {
    if (testsupport::FindProgram("trash-list").empty()) GTEST_SKIP() << "trash-cli is missing";
    const std::string home = dir.File("home");
    fs::create_directories(home);
    const Lines env = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share"};
    const std::string own = Incoming() + "/song.mp3";
    WriteRandom(own, 0, 500, 1);
    const std::string ownSum = Sha256(own);
    const std::string source = Source("song.mp3", 300000, 2);
    Peer peer(dir, "fast", {"serve", "--file", source, "--bind", "127.0.1.93"});
    const uint16_t port = peer.Port();
    auto n = Start("delete", "127.0.1.92", {}, {env, {}});
    const auto [id, path] = Download(*n, 300000, "fast", "music\\song.mp3");
    Accept(*n, "fast", "music\\song.mp3", "127.0.1.93", port);
    ASSERT_TRUE(n->WaitPrinted("moved\t" + id + "\t")) << n->Log();
    const std::string final = Incoming() + "/song(1).mp3";
    EXPECT_EQ(n->Printed("moved\t" + id + "\t").front(), "moved\t" + id + "\t" + final);

    n->Ok("win open TransferWnd");
    n->Ok("win select downloads 0");
    Choose(*n, "deleteFile");
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(final); }, 10000)) << n->Log();
    EXPECT_TRUE(n->DumpUntil("downloads", [](const auto& r) { return r.empty(); }).empty());
    testsupport::ChildProcess list({"trash-list"}, dir.File("trash.log"), env);
    ASSERT_EQ(list.WaitForExit(20000), 0) << list.Log();
    const Lines listed = node::LogLines(list.Log());
    ASSERT_EQ(listed.size(), 1u) << list.Log();
    EXPECT_TRUE(listed[0].ends_with(" " + final)) << listed[0];
    EXPECT_EQ(Sha256(own), ownSum) << "the user's own song.mp3 stays";
}

// Trimming cuts 10,000 bytes off the end of an idle download; its next source asks for the rest
// from there, and the file comes out whole.
TEST_F(NodeTransferWindow, ATrimmedDownloadResumesAtItsNewEnd) {
    Restored r = Restore("trim.mp3", 4, "rest", "127.0.1.95", "127.0.1.94");
    GuiNode* n = r.node.get();
    n->Ok("win select downloads 0");
    Choose(*n, "trim10kFromEndOfFile");
    ASSERT_TRUE(n->WaitPrinted("prompt\tmessage\tyes/no\t")) << n->Log();
    n->Ok("win answer yes");
    ASSERT_TRUE(WaitFor([&] { return FileSize(r.incomplete) == 20000; }, 10000)) << n->Log();

    std::string id;
    for (const std::string& line : n->Run("xfer status")) {
        const Lines f = Fields(line);
        if (f.size() == 6 && f[0] == "D") {
            id = f[1];
            EXPECT_EQ(f[3], "20000") << line;
        }
    }
    ASSERT_FALSE(id.empty()) << n->Log();
    n->Ok("xfer\tsource\t" + id + "\t" + kNetwork + "\trest\t8\tmusic\\trim.mp3");
    Accept(*n, "rest", "music\\trim.mp3", "127.0.1.95", r.port);
    ASSERT_TRUE(n->WaitPrinted("moved\t" + id + "\t")) << n->Log() << r.peer->Log();
    EXPECT_EQ(r.peer->Lines("offset "), Lines{"offset 1 20000"});
    const std::string moved = n->Printed("moved\t" + id + "\t").front();
    EXPECT_EQ(Sha256(moved.substr(moved.rfind('\t') + 1)), Sha256(r.source));
}

// An incomplete file brought back has no source: its row shows "[OpenNap Only]", and Retry on it
// says why nobody can be asked. Found again and started from a new source, the file continues in
// that entry: one row all along, resumed from the stored bytes, whole at the end.
TEST_F(NodeTransferWindow, ANewSourceContinuesARowThatHadNone) {
    Restored r = Restore("again.mp3", 5, "fresh", "127.0.1.98", "127.0.1.97");
    GuiNode* n = r.node.get();
    std::vector<Lines> rows = n->Dump("downloads");
    ASSERT_EQ(rows.size(), 1u) << n->Log();
    EXPECT_EQ(rows[0][1], "[OpenNap Only]");
    n->Ok("win grab " + dir.File("sourceless.png"));

    n->Ok("win select downloads 0");
    n->Ok("win click retry");
    ASSERT_TRUE(n->WaitPrinted("prompt\tmessage\tok\t")) << n->Log();
    EXPECT_NE(n->Printed("prompt\tmessage\tok\t").back().find("no source left to ask again"),
              std::string::npos);
    n->Ok("win answer ok");

    // The search window's start: no path given.
    n->Ok("xfer\tadd\t" + std::to_string(kRestoredSize) + "\t0\t1\t" + kNetwork +
          "\tfresh\t8\tmusic\\again.mp3");
    rows = n->Dump("downloads");
    ASSERT_EQ(rows.size(), 1u) << n->Log();
    EXPECT_EQ(rows[0][1], "fresh Script1");
    Accept(*n, "fresh", "music\\again.mp3", "127.0.1.98", r.port);
    ASSERT_TRUE(n->WaitPrinted("moved\t")) << n->Log() << r.peer->Log();
    EXPECT_EQ(r.peer->Lines("offset "),
              Lines{"offset 1 " + std::to_string(kRestoredStored - 4096)});
    const std::string moved = n->Printed("moved\t").front();
    EXPECT_EQ(Sha256(moved.substr(moved.rfind('\t') + 1)), Sha256(r.source));
    n->Ok("win grab " + dir.File("continued.png"));
    EXPECT_EQ(n->Dump("downloads").size(), 1u) << n->Log();
}

// "tool %path%" on a file named a"; touch X; ".mp3: the tool gets the path as one argument, no
// shell runs, and no X appears in the tool's folder.
// Two clients on one machine: the uploader's acceptance names a loopback address, which this
// client never dials. The row says so at once instead of waiting for a reply that came.
TEST_F(NodeTransferWindow, AnUploaderOnThisMachineIsRefusedAndTheRowSaysWhy) {
    auto n = Start("refused", "127.0.1.92", {"!AllowLoopbackTargets=0"});
    n->Ok("win open TransferWnd");
    Download(*n, 100000, "near", "music\\near.mp3");
    Accept(*n, "near", "music\\near.mp3", "127.0.1.93", 6699);
    const std::string refused = "Refused: 127.0.1.93 (loopback)";
    const std::vector<Lines> rows = n->DumpUntil("downloads", [&](const auto& r) {
        return r.size() == 1 && r[0].size() == 7 && r[0][4] == refused;
    });
    ASSERT_EQ(rows.size(), 1u) << n->Log();
    EXPECT_EQ(rows[0][4], refused);
    const std::string pngs = std::string(TULGO_BIN_DIR) + "/transfer-window/";
    fs::create_directories(pngs);
    n->Ok("win grab " + pngs + "node-refused-address.png");
}

TEST_F(NodeTransferWindow, ALaunchToolGetsAHostileNameAsOneArgumentWithoutAShell) {
    if (testsupport::FindProgram("strace").empty()) GTEST_SKIP() << "no strace";
    testsupport::RecordingPrograms tools(dir.Path(), {"tool"});
    const std::string trace = dir.File("execve.trace");
    const std::string work = dir.File("work");
    fs::create_directories(work);
    auto n = Start("launch", "127.0.1.96",
                   {"LaunchSetting_0=Tool", "LaunchSetting_1=.mp3 .ogg", "LaunchSetting_2=open",
                    "LaunchSetting_3=tool %path%", "LaunchSetting_4=", "LaunchSetting_5=" + work},
                   {{},
                    {"strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=execve", "-s", "4096",
                     "-o", trace}});
    const auto [id, path] = Download(*n, 5000, "eve", "music\\a\"; touch X; \".mp3");
    ASSERT_TRUE(fs::exists(path)) << path;
    n->Ok("win open TransferWnd");
    n->Ok("win select downloads 0");
    Choose(*n, "tool");
    ASSERT_TRUE(tools.WaitForRuns(1, 20000)) << n->Log();
    const testsupport::RecordingPrograms::Run run = tools.Runs().front();
    EXPECT_EQ(run.args, Lines{path});
    EXPECT_EQ(run.workDir, work);
    EXPECT_FALSE(fs::exists(work + "/X"));
    EXPECT_FALSE(fs::exists(dir.File("X")));
    n->Ok("node quit");
    n.reset();

    const std::string calls = TempDir::ReadFile(trace);
    size_t tool = 0;
    for (const std::string& line : node::LogLines(calls)) {
        if (line.find("execve(") == std::string::npos) continue;
        EXPECT_EQ(line.find("execve(\"/bin/sh\""), std::string::npos) << line;
        EXPECT_EQ(line.find("execve(\"/usr/bin/sh\""), std::string::npos) << line;
        EXPECT_EQ(line.find("[\"sh\", \"-c\""), std::string::npos) << line;
        if (line.find("/bin/tool\", [\"tool\", ") != std::string::npos) ++tool;
    }
    EXPECT_EQ(tool, 1u) << calls;
}

}  // namespace
