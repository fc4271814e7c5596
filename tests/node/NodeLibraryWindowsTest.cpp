// bin/tulgo_node_gui with the library's windows on the real workers: the Library button's panel
// shows a folder added through the add-folder window with the files its scan found, and files
// deleted through the panel go to the trash of the node's home, where trash-cli finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "node/GuiNode.h"
#include "node/TransferFixture.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using node::GuiNode;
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

}  // namespace
