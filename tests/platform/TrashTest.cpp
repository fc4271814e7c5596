/*
 * Moves files out of a folder through platform::MoveToTrash and checks both outcomes. A moved file
 * leaves its folder, is listed in the trash and can be restored with its bytes; a failed move
 * gives a reason and leaves the file as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Trash.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"
#include "support/TrashHome.h"

using testsupport::TempDir;
using testsupport::TrashHome;

namespace {

TEST(Trash, MovesFilesThatCanBeRestoredAndKeepsOnesThatCannotMove) {
    if (!TrashHome::ToolsInstalled()) GTEST_SKIP() << "trash-cli is missing";
    const TrashHome& home = TrashHome::Get();
    const std::string music = home.Folder("music");
    std::filesystem::create_directories(music + "/locked");
    // The second name holds a space, semicolons and $(id), which a shell would split or expand; it
    // must be trashed and listed under exactly this name.
    const std::string files[] = {music + "/one song.mp3", music + "/a;touch PWNED;$(id).mp3"};
    for (const auto& f : files) TempDir::WriteFile(f, "bytes of " + f);

    for (const auto& f : files) {
        std::string reason;
        ASSERT_TRUE(platform::MoveToTrash(f, reason)) << f << ": " << reason;
        EXPECT_FALSE(std::filesystem::exists(f));
        EXPECT_TRUE(home.Lists(f)) << home.List();
    }

    EXPECT_TRUE(home.Restore(files[0]));
    EXPECT_EQ(TempDir::ReadFile(files[0]), "bytes of " + files[0]);
    EXPECT_FALSE(std::filesystem::exists(files[1]));
    EXPECT_FALSE(home.Lists(files[0]));
    EXPECT_TRUE(home.Lists(files[1]));

    const std::string kept = music + "/locked/kept.ogg";
    TempDir::WriteFile(kept, "kept");
    // Locked only after kept.ogg is written, since the folder would refuse the new file.
    testsupport::ReadOnlyFolder locked(music + "/locked");
    if (!locked.Locked()) GTEST_SKIP() << "no read-only folder can be made here";
    std::string reason;
    EXPECT_FALSE(platform::MoveToTrash(kept, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(TempDir::ReadFile(kept), "kept");
    EXPECT_FALSE(home.Lists(kept));

    // Cleared so that the text from the failed move above cannot satisfy the check below.
    reason.clear();
    EXPECT_FALSE(platform::MoveToTrash(music + "/never there", reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
