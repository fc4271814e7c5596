/*
 * Checks where the program keeps its data, its runtime files and the user's music. Each test makes
 * a TempDir first, because the folders it expects lie inside it, and only then changes the
 * environment for its own case. The private folders are checked by their permission bits as well
 * as by their names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Paths.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

TEST(Paths, DataDirIsMadePrivateUnderXdgDataHome) {
    testsupport::TempDir dir;
    std::string data = platform::DataDir();
    EXPECT_EQ(data, dir.Path() + "/data/Tulgo/");
    struct stat st {};
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(platform::RuntimeDir(), dir.Path() + "/run");
}

TEST(Paths, WithoutARuntimeFolderAPrivateOneUnderTmpIsUsed) {
    testsupport::TempDir dir;
    // Has to come after the TempDir, with which the variable is set: the test above gets the run
    // folder inside it.
    unsetenv("XDG_RUNTIME_DIR");
    std::string rt = platform::RuntimeDir();
    EXPECT_EQ(rt, "/tmp/tulgo-" + std::to_string(getuid()));
    struct stat st {};
    // lstat does not follow links, so a symbolic link under this name would fail the folder check.
    ASSERT_EQ(lstat(rt.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

using testsupport::ScopedEnv;

TEST(Paths, TheMusicFolderIsTheOneTheUserNamedElseMusicInTheHomeFolder) {
    testsupport::TempDir dir;
    const std::string home = dir.Path() + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ScopedEnv homeVar("HOME", home);
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    mkdir(config.c_str(), 0700);
    const std::string dirsFile = config + "/user-dirs.dirs";

    struct Case {
        const char* fileText;  // null: no file
        std::string expected;
    } cases[] = {
        {nullptr, home + "/Music"},  // the tool names the home folder itself
        {"XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", home + "/Tunes"},
        {"XDG_MUSIC_DIR=\"/srv/music/\"\n", "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME/\"\n", home + "/Music"},
        {"XDG_MUSIC_DIR=\"relative\"\n", home + "/Music"},
    };
    for (const Case& c : cases) {
        // Removes the file of the case before, so that the case without text really has none.
        unlink(dirsFile.c_str());
        if (c.fileText) testsupport::TempDir::WriteFile(dirsFile, c.fileText);
        EXPECT_EQ(platform::MusicDir(), c.expected) << (c.fileText ? c.fileText : "no file");
    }
    // Without the tool.
    testsupport::TempDir::WriteFile(dirsFile, "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    // The file still names Tunes, but without the tool that reads it the answer falls back to
    // Music.
    ScopedEnv path("PATH", dir.Path() + "/nothing-here");
    EXPECT_EQ(platform::MusicDir(), home + "/Music");
}
