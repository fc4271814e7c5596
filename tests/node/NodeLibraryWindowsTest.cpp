// bin/tulgo_node_gui with the library's windows on the real workers: the Library button's panel
// shows a folder added through the add-folder window with the files its scan found, and files
// deleted through the panel go to the trash of the node's home, where trash-cli finds them; the
// drive scan walks the user's home and tells tests/fixtures/opennap_server.py nothing of what
// it finds until the user chose it with Finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "node/GuiNode.h"
#include "node/NapServer.h"
#include "node/TransferFixture.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using node::GuiNode;
using node::NapServer;
using node::TempDir;
using node::WaitFor;

// The row of the dump whose name cell begins with the text, -1 when none.
int RowNamed(const std::vector<Lines>& rows, const std::string& name) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() > 1 && rows[i][1].rfind(name, 0) == 0) return static_cast<int>(i);
    return -1;
}

TEST(NodeLibraryWindows, ThePanelShowsASharedFolderAndDeletesFilesToTheTrash) {
    if (testsupport::FindProgram("trash-list").empty()) GTEST_SKIP() << "trash-cli is missing";
    TempDir dir;
    const std::string home = dir.File("home");
    const std::string music = home + "/Music";
    fs::create_directories(music);
    fs::create_directories(dir.File("bin"));
    for (const char* name : {"one song.mp3", "two.ogg", "kept.mp3"})
        TempDir::WriteFile(music + "/" + name, std::string(4096, 'x'));
    const Lines env = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share"};
    GuiNode n(dir, "client", "library", {}, {}, {env, {}});

    n.Ok("win open LibraryAddFolder " + music);
    n.Ok("win click ok");
    n.Ok("lib scan");
    n.Ok("win open SharedFilesWnd");
    std::vector<Lines> rows =
        n.DumpUntil("library", [](const auto& r) { return RowNamed(r, "Music") == 0; });
    ASSERT_EQ(RowNamed(rows, "Music"), 0) << n.Log();
    EXPECT_EQ(rows[0][0], "0");
    EXPECT_NE(rows[0][1].find("3 files"), std::string::npos) << rows[0][1];

    n.Ok("win select library 0");
    n.Ok("win click expand");
    rows = n.DumpUntil("library", [](const auto& r) { return r.size() >= 4; });
    const int one = RowNamed(rows, "one song.mp3");
    const int two = RowNamed(rows, "two.ogg");
    ASSERT_GE(one, 0) << n.Log();
    ASSERT_GE(two, 0);
    EXPECT_EQ(rows[static_cast<size_t>(one)][0], "1") << "a file below its folder";
    EXPECT_GE(RowNamed(rows, "kept.mp3"), 0);

    n.Ok("win select library " + std::to_string(one) + "," + std::to_string(two));
    n.Ok("win click delete");
    std::vector<Lines> pending =
        n.DumpUntil("deleteFiles", [](const auto& r) { return r.size() == 2; });
    ASSERT_EQ(pending.size(), 2u) << n.Log();
    Lines paths;
    for (const Lines& row : pending) paths.push_back(row.at(1));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (Lines{music + "/one song.mp3", music + "/two.ogg"}));

    n.Ok("win click deleteFiles");
    pending = n.DumpUntil("deleteFiles", [](const auto& r) { return r.empty(); });
    EXPECT_TRUE(pending.empty()) << n.Log();
    EXPECT_FALSE(fs::exists(music + "/one song.mp3"));
    EXPECT_FALSE(fs::exists(music + "/two.ogg"));
    EXPECT_TRUE(fs::exists(music + "/kept.mp3"));

    testsupport::ChildProcess list({"trash-list"}, dir.File("trash-list.log"), env);
    ASSERT_EQ(list.WaitForExit(20000), 0) << list.Log();
    for (const char* name : {"one song.mp3", "two.ogg"})
        EXPECT_NE(list.Log().find(" " + music + "/" + name + "\n"), std::string::npos)
            << list.Log();
    // The panel no longer shows them.
    rows = n.DumpUntil("library", [](const auto& r) { return RowNamed(r, "one song.mp3") < 0; });
    EXPECT_LT(RowNamed(rows, "one song.mp3"), 0);
    EXPECT_GE(RowNamed(rows, "kept.mp3"), 0);
    n.Ok("node quit");
}

// Library -> Scan For Media -> Next, then Cancel or Finish, with the node logged in to a server
// that records every share notice (100) and withdrawal (102).
TEST(NodeLibraryWindows, TheDriveScanSharesNothingBeforeFinishAndNothingWhenCancelled) {
    if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
    TempDir dir;
    const std::string home = dir.File("home");
    const std::string music = home + "/Music";
    fs::create_directories(music);
    fs::create_directories(dir.File("bin"));
    // Three songs at least as large as the audio filetype's least size: a folder worth finding.
    const Lines songs = {"one.mp3", "two.mp3", "three.mp3"};
    uint32_t seed = 1;
    for (const std::string& song : songs) node::WriteRandom(music + "/" + song, 0, 210000, seed++);
    // The machine's own filesystems only: the scan's drives are home alone.
    TempDir::WriteFile(dir.File("mounts"),
                       "/dev/vda / ext4 rw 0 0\nproc /proc proc rw 0 0\n"
                       "/dev/vdb /usr ext4 rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n");
    NapServer server(dir, "server", {});
    GuiNode n(dir, "client", "scan", {}, {},
              {{"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share"}, {}});
    n.Ok("win mounts " + dir.File("mounts"));
    n.Ok("nap\tconnect\t" + server.Address() + "\tcarol\tpw\t0");
    ASSERT_EQ(n.Run("node wait logged-in 20000", 30).back(), "ok") << n.Log();

    // Everything the node sent so far has reached the server once it logged this request.
    int fences = 0;
    auto fence = [&] {
        const std::string name = "fence" + std::to_string(++fences);
        n.Ok("nap\trequest\t" + name + "\t0\tC:\\fence.mp3");
        EXPECT_TRUE(server.WaitLogged("in 203 " + name)) << server.Text();
    };
    // Next on the first page, until the found list shows the music folder.
    auto scanUntilFound = [&] {
        n.Ok("win open LibraryScanFiles");
        n.Ok("win click next");
        const std::vector<Lines> found = n.DumpUntil(
            "found", [&](const auto& rows) { return rows.size() == 1 && rows[0].back() == music; });
        return found.size() == 1 && found[0].back() == music;
    };

    // Found, its songs read, stopped, then cancelled: the server never heard of it.
    ASSERT_TRUE(scanUntilFound()) << n.Log();
    n.Ok("lib scan");
    n.Ok("win click stop");
    fence();
    EXPECT_EQ(server.Logged("in 100 ").size(), 0u) << server.Text();
    n.Ok("win click cancel");
    ASSERT_TRUE(WaitFor(
        [&] {
            const Lines tree = n.Run("lib tree");
            return std::none_of(tree.begin(), tree.end(), [](const std::string& line) {
                return line.rfind("folder\tLibrary\\", 0) == 0;
            });
        },
        10000))
        << n.Log();
    fence();
    EXPECT_EQ(server.Logged("in 100 ").size(), 0u) << server.Text();
    EXPECT_EQ(server.Logged("in 102 ").size(), 0u) << server.Text();

    // Found again and kept with Finish: its songs are announced, once each, and nothing else.
    ASSERT_TRUE(scanUntilFound()) << n.Log();
    ASSERT_TRUE(WaitFor([&] { return n.Run("win click finish").back() == "ok"; }, 20000))
        << n.Log();
    ASSERT_TRUE(server.WaitLogged("in 100 ", songs.size())) << server.Text() << n.Log();
    fence();
    Lines announced;
    for (const std::string& line : server.Logged("in 100 ")) {
        const size_t end = line.find('"', 8);
        announced.push_back(end == std::string::npos ? line : line.substr(8, end - 8));
    }
    std::sort(announced.begin(), announced.end());
    EXPECT_EQ(announced,
              (Lines{"C:\\Music\\one.mp3", "C:\\Music\\three.mp3", "C:\\Music\\two.mp3"}));
    EXPECT_EQ(server.Logged("in 102 ").size(), 0u) << server.Text();
    n.Ok("node quit");
}

}  // namespace
