#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "support/TempDir.h"

using platform::AtomicFileWriter;
using testsupport::TempDir;

TEST(AtomicFile, CommitReplacesAndAbortKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir.File("a.dat");
    TempDir::WriteFile(path, "old");
    {
        AtomicFileWriter w;
        ASSERT_TRUE(w.Open(path));
        ASSERT_TRUE(w.Write("new bytes", 9));
        // Destroyed without Commit: nothing changes.
    }
    EXPECT_EQ(TempDir::ReadFile(path), "old");
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(path));
    ASSERT_TRUE(w.Write("new bytes", 9));
    ASSERT_TRUE(w.Commit());
    EXPECT_EQ(TempDir::ReadFile(path), "new bytes");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(AtomicFile, OpenFailsInAMissingFolder) {
    TempDir dir;
    AtomicFileWriter w;
    EXPECT_FALSE(w.Open(dir.File("missing/a.dat")));
    EXPECT_FALSE(w.Commit());
}

TEST(AtomicFile, LeftoverTemporariesAreThoseOfTheWritersPattern) {
    TempDir dir;
    const std::string data = dir.File("data/Tulgo");
    std::filesystem::create_directories(data);

    // The name a writer really uses is recognised, and removed once it is left behind.
    AtomicFileWriter open;
    ASSERT_TRUE(open.Open(data + "/settings.dat"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(data))
        names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(platform::IsTemporaryName(names[0])) << names[0];

    const std::pair<const char*, bool> cases[] = {
        {".settings.dat.Ab12Cd", true},
        {".x.000000", true},
        {".settings.dat.Ab12C", false},
        {".settings.dat.Ab12Cde", false},
        {".settings.dat.Ab1-Cd", false},
        {"settings.dat.Ab12Cd", false},
        {"..Ab12Cd", false},
        {".settings.dat", false},
        {"", false},
    };
    for (const auto& [name, temporary] : cases)
        EXPECT_EQ(platform::IsTemporaryName(name), temporary) << name;

    TempDir::WriteFile(data + "/notes.txt", "kept");
    std::filesystem::create_directory(data + "/.folder.dat.QWERTY");
    TempDir::WriteFile(dir.File("outside"), "outside");
    std::filesystem::create_symlink(dir.File("outside"), data + "/.link.dat.ABCDEF");
    EXPECT_EQ(platform::RemoveLeftoverTemporaries(data), 1u);
    EXPECT_FALSE(std::filesystem::exists(data + "/" + names[0]));
    EXPECT_TRUE(std::filesystem::exists(data + "/notes.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(data + "/.folder.dat.QWERTY"));
    EXPECT_TRUE(std::filesystem::is_symlink(data + "/.link.dat.ABCDEF"));
    EXPECT_EQ(TempDir::ReadFile(dir.File("outside")), "outside");
    EXPECT_EQ(platform::RemoveLeftoverTemporaries(dir.File("missing")), 0u);

    // The writer whose temporary went fails its commit and keeps no target.
    ASSERT_TRUE(open.Write("x", 1));
    EXPECT_FALSE(open.Commit());
}
