#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/Trash.h"
#include "support/ChildProcess.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"

using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {

// The trash of a home of our own, read with the trash tools (given our HOME and XDG_DATA_HOME).
class TrashHome {
  public:
    TrashHome() { setenv("HOME", dir.Path().c_str(), 1); }

    std::string Run(const std::vector<std::string>& argv, const std::string& input = {}) {
        ChildProcess tool(argv, dir.File("tool.log"), {}, !input.empty());
        if (!input.empty()) {
            tool.WriteInput(input);
            tool.CloseInput();
        }
        EXPECT_EQ(tool.WaitForExit(20000), 0) << argv[0] << ": " << tool.Log();
        return tool.Log();
    }
    std::string List() { return Run({"trash-list"}); }

    TempDir dir;
};

// One test: the trash's location is fixed for the process at its first use.
TEST(Trash, MovesFilesThatCanBeRestoredAndKeepsOnesThatCannotMove) {
    if (testsupport::FindProgram("trash-list").empty()) GTEST_SKIP() << "trash-cli is missing";
    TrashHome home;
    const std::string music = home.dir.File("music");
    std::filesystem::create_directories(music + "/locked");
    const std::string files[] = {music + "/one song.mp3", music + "/a;touch PWNED;$(id).mp3"};
    for (const auto& f : files) TempDir::WriteFile(f, "bytes of " + f);

    for (const auto& f : files) {
        std::string reason;
        ASSERT_TRUE(platform::MoveToTrash(f, reason)) << f << ": " << reason;
        EXPECT_FALSE(std::filesystem::exists(f));
    }
    std::string listed = home.List();
    for (const auto& f : files) EXPECT_NE(listed.find(" " + f + "\n"), std::string::npos) << listed;

    home.Run({"trash-restore", files[0]}, "0\n");
    EXPECT_EQ(TempDir::ReadFile(files[0]), "bytes of " + files[0]);
    EXPECT_FALSE(std::filesystem::exists(files[1]));
    listed = home.List();
    EXPECT_EQ(listed.find(files[0]), std::string::npos) << listed;
    EXPECT_NE(listed.find(files[1]), std::string::npos) << listed;

    const std::string kept = music + "/locked/kept.ogg";
    TempDir::WriteFile(kept, "kept");
    testsupport::ReadOnlyFolder locked(music + "/locked");
    if (!locked.Locked()) GTEST_SKIP() << "no read-only folder can be made here";
    std::string reason;
    EXPECT_FALSE(platform::MoveToTrash(kept, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(TempDir::ReadFile(kept), "kept");
    EXPECT_EQ(home.List().find(kept), std::string::npos);

    reason.clear();
    EXPECT_FALSE(platform::MoveToTrash(music + "/never there", reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
