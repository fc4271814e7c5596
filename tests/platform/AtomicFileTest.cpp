/*
 * Exercises the platform's file helpers on real files, mostly in a fresh temporary folder. A
 * writer's Open creates a temporary file beside the target, and only Commit puts it in the
 * target's place. The reader takes a byte cap and reports a refusal through errno with an empty
 * result. The remaining tests cover moving a damaged file aside and sweeping up temporaries that a
 * writer left behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "support/TempDir.h"

using platform::AtomicFileWriter;
using testsupport::TempDir;

// Two writers take turns on one path: the first is dropped uncommitted, the second commits. The
// inner scope makes the first destructor run before the file is read again.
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
    // The mask strips the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    int files = 0;
    // Only a.dat may remain; a temporary left by either writer would raise the count.
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(AtomicFile, OpenFailsInAMissingFolder) {
    TempDir dir;
    AtomicFileWriter w;
    EXPECT_FALSE(w.Open(dir.File("missing/a.dat")));
    // Commit after a failed Open has to report failure too, so a caller that checks only the last
    // step still notices.
    EXPECT_FALSE(w.Commit());
}

TEST(ReadWholeFile, ReadsOnlyRegularFilesUnderTheCap) {
    TempDir dir;
    const std::string regular = dir.File("a.dat");
    // The text is exactly 12 bytes long, so caps of 12 and 11 test both sides of the limit: a file
    // as large as the cap is still read.
    TempDir::WriteFile(regular, "twelve bytes");
    const std::string fifo = dir.File("x.clr");
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.File("link.dat");
    std::filesystem::create_symlink(regular, link);
    const std::string huge = dir.File("huge.dat");
    TempDir::WriteFile(huge, "");
    // Extends the file to 52,428,800 bytes without writing them, well over the cap of 16,777,216.
    ASSERT_EQ(truncate(huge.c_str(), 50 * 1024 * 1024), 0);  // sparse

    struct Case {
        const char* what;
        std::string path;
        size_t cap;
        bool read;
        int err;
    } cases[] = {
        {"regular", regular, 12, true, 0},
        {"one byte over the cap", regular, 11, false, EFBIG},
        {"a FIFO, never waited on", fifo, 1 << 20, false, EINVAL},
        {"a symbolic link", link, 1 << 20, false, ELOOP},
        {"a folder", dir.Path(), 1 << 20, false, EINVAL},
        {"missing", dir.File("none"), 1 << 20, false, ENOENT},
        {"50 MB under a 16 MiB cap", huge, platform::kMaxDataFileBytes, false, EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts out filled, so an empty string after a refusal proves that the function cleared
        // it.
        std::string out = "left over";
        // Reset so that an error code from the previous case can't pass for this one's.
        errno = 0;
        EXPECT_EQ(platform::ReadWholeFile(c.path, out, c.cap), c.read);
        if (c.read) {
            EXPECT_EQ(out, "twelve bytes");
        } else {
            EXPECT_EQ(errno, c.err);
            EXPECT_TRUE(out.empty());
        }
    }
    // The FIFO is still usable for a writer that does not wait either: nothing held it open.
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // A write-only open that doesn't wait fails as long as no one has the FIFO open for reading. A
    // descriptor left open by ReadWholeFile would make it succeed.
    EXPECT_LT(w, 0);
    if (w >= 0) ::close(w);
}

TEST(ReadWholeFile, AFileThatGrowsPastTheCapWhileReadIsRefused) {
    // /proc files report size 0 and grow as read: the cap still holds.
    std::string out;
    // The reported size of 0 would pass a check made up front, so the refusal has to come from
    // counting the bytes read. The second call, with a cap of 16 MiB, shows that the file is
    // otherwise readable.
    EXPECT_FALSE(platform::ReadWholeFile("/proc/self/maps", out, 16));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(platform::ReadWholeFile("/proc/self/maps", out, 1 << 24));
    EXPECT_FALSE(out.empty());
}

TEST(SetAsideDamagedFile, RenamesOverAnOlderOneAndToleratesAMissingFile) {
    TempDir dir;
    const std::string path = dir.File("colors.dat");
    TempDir::WriteFile(path, "damaged");
    TempDir::WriteFile(path + platform::kDamagedFileSuffix, "older");
    EXPECT_TRUE(platform::SetAsideDamagedFile(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The suffix is spelled out here, so changing the constant fails the test.
    EXPECT_EQ(TempDir::ReadFile(path + ".bad"), "damaged");
    // A missing file counts as success, and the copy set aside earlier must survive the second
    // call.
    EXPECT_TRUE(platform::SetAsideDamagedFile(path));  // nothing there
    EXPECT_EQ(TempDir::ReadFile(path + ".bad"), "damaged");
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
    // The target doesn't exist before Commit, so the one name found is the writer's temporary.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(platform::IsTemporaryName(names[0])) << names[0];

    // A temporary name is a dot, a non-empty file name, another dot and exactly six letters or
    // digits. "..Ab12Cd" fails because nothing stands between the dots, and ".settings.dat"
    // because "dat" has only three characters.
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
    // This folder and the link below match the pattern by name, so only their file type can spare
    // them.
    std::filesystem::create_directory(data + "/.folder.dat.QWERTY");
    TempDir::WriteFile(dir.File("outside"), "outside");
    std::filesystem::create_symlink(dir.File("outside"), data + "/.link.dat.ABCDEF");
    // The one removed is the open writer's file, names[0].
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
