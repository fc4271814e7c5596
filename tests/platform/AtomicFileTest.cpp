#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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
