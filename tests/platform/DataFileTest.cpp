/*
 * These tests run DataFile and its helper functions against real files in temporary directories.
 * They cover the mapping of errno to cause numbers and texts, which kinds of path Open accepts,
 * and reads, writes and cuts at ordinary, huge and impossible offsets. A recurring point is that
 * Length follows the object's own changes, while Reread picks up changes made elsewhere. Failures
 * are checked through the return value together with Error, which holds an errno number.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/DataFile.h"
#include "support/TempDir.h"

using platform::DataFile;
using testsupport::TempDir;

namespace {

// Passes the raw result out through got, because a failed read (-1) and a read at the end (0) both
// give an empty string.
std::string ReadAll(DataFile& f, uint64_t offset, size_t length, ssize_t* got) {
    std::string buffer(length, '\0');
    *got = f.ReadAt(offset, buffer.data(), length);
    buffer.resize(*got > 0 ? static_cast<size_t>(*got) : 0);
    return buffer;
}

// Restores the process's umask at the end of a test.
class UmaskScope {
  public:
    // umask installs the new mask and returns the old one in a single call. The mask belongs to
    // the whole process, so without the destructor later tests would create files under it.
    explicit UmaskScope(mode_t mask) : m_saved(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_saved); }

  private:
    mode_t m_saved;
};

}  // namespace

TEST(DataFileCause, MapsErrnoToCauseNumbers) {
    // Cause 1 is the answer for whatever has no number of its own, including 0, negative and
    // unknown values. ENFILE falls there too, although the similar EMFILE has cause 4.
    const struct {
        int error;
        int cause;
    } cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {EACCES, 5},
        {EPERM, 5},  {EROFS, 5},   {EBADF, 6},        {EIO, 10},   {ENOSPC, 13},
        {EINVAL, 1}, {EISDIR, 1},  {ELOOP, 1},        {EEXIST, 1}, {0, 1},
        {ENFILE, 1}, {-5, 1},      {100000, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::FileErrorCause(c.error), c.cause) << "errno " << c.error;
}

TEST(DataFileCause, MessagesComeFromTheSystemAndAreNeverEmpty) {
    EXPECT_EQ(platform::ErrorMessage(ENOENT), std::string(std::strerror(ENOENT)));
    EXPECT_EQ(platform::ErrorMessage(ENOSPC), std::string(std::strerror(ENOSPC)));
    // Numbers the system does not know still give a text.
    EXPECT_FALSE(platform::ErrorMessage(987654).empty());
    EXPECT_FALSE(platform::ErrorMessage(-1).empty());
}

TEST(DataFile, CreatesExclusivelyAndNeverTruncatesWhatIsThere) {
    TempDir dir;
    // With an empty mask the mode checked below is exactly what Open asked for; a mask of 077
    // would turn 0644 into 0600.
    UmaskScope mask(0);
    const std::string path = dir.File("new.bin");
    {
        DataFile f;
        // A failed open must leave the object closed but usable, as the same one creates the file
        // next.
        EXPECT_FALSE(f.Open(path, false));
        EXPECT_EQ(f.Error(), ENOENT);
        EXPECT_FALSE(f.IsOpen());
        ASSERT_TRUE(f.Open(path, true));
        EXPECT_EQ(f.Length(), 0);
        ASSERT_TRUE(f.WriteAt(0, "hello", 5));
        EXPECT_TRUE(f.Close());
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Opening again, with or without create, keeps the bytes.
    for (bool create : {true, false}) {
        DataFile f;
        ASSERT_TRUE(f.Open(path, create));
        EXPECT_EQ(f.Length(), 5);
        ssize_t got = 0;
        EXPECT_EQ(ReadAll(f, 0, 5, &got), "hello");
    }
}

TEST(DataFile, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string target = dir.File("target");
    TempDir::WriteFile(target, "secret");
    const std::string link = dir.File("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = dir.File("dangling");
    ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dangling.c_str()), 0);
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = dir.File("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string socketPath = dir.File("sock");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array, so a long temporary path has to stop the test before the
    // strcpy. The bind below is what creates the socket's entry in the directory.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    // ELOOP is what open reports for a symbolic link it was told not to follow. A FIFO is included
    // because a plain read-only open of one waits for a writer.
    const struct {
        const char* what;
        std::string path;
        int error;
    } cases[] = {
        {"symbolic link", link, ELOOP},
        {"dangling link (never created through)", dangling, ELOOP},
        {"FIFO (must not block)", fifo, EINVAL},
        {"socket", socketPath, EINVAL},
        {"directory", folder, EISDIR},
        {"below a file", target + "/x", ENOTDIR},
    };
    for (const auto& c : cases) {
        // Allowing creation must not change the answer; with the dangling link it could otherwise
        // bring its missing target into being.
        for (bool create : {false, true}) {
            DataFile f;
            EXPECT_FALSE(f.Open(c.path, create)) << c.what;
            EXPECT_EQ(f.Error(), c.error) << c.what << " create " << create;
            EXPECT_FALSE(f.IsOpen()) << c.what;
        }
        // The link to the 6-byte target must also give -1, so the length is not taken through
        // links.
        EXPECT_EQ(platform::RegularFileLength(c.path), -1) << c.what;
    }
    ::close(s);
    EXPECT_EQ(TempDir::ReadFile(target), "secret");
    struct stat st {};
    EXPECT_NE(::lstat(dir.File("nowhere").c_str(), &st), 0);  // the dangling link made nothing
    EXPECT_EQ(platform::RegularFileLength(target), 6);
    EXPECT_EQ(platform::RegularFileLength(dir.File("missing")), -1);
    // This reads the errno left by the call just above, so no other call belongs between them.
    EXPECT_EQ(errno, ENOENT);
}

TEST(DataFile, ReadsStopShortAtTheEnd) {
    TempDir dir;
    const std::string path = dir.File("short.bin");
    TempDir::WriteFile(path, "0123456789");
    DataFile f;
    ASSERT_TRUE(f.Open(path, false));
    ssize_t got = 0;
    // Only 4 of the 100 bytes asked for exist after offset 6, which is a short read and not an
    // error.
    EXPECT_EQ(ReadAll(f, 6, 100, &got), "6789");
    EXPECT_EQ(got, 4);
    EXPECT_EQ(ReadAll(f, 10, 8, &got), "");
    EXPECT_EQ(got, 0);
    EXPECT_EQ(ReadAll(f, 1000, 8, &got), "");
    EXPECT_EQ(got, 0);
    // Offsets no file can have are refused instead of wrapping.
    EXPECT_EQ(ReadAll(f, UINT64_MAX - 2, 8, &got), "");
    EXPECT_EQ(got, -1);
    // Offset plus length would wrap: UINT64_MAX - 2 plus 4 is 1, and plus 8 in the read above is
    // 5, both inside this 10-byte file. The unchanged length shows that nothing was written.
    EXPECT_FALSE(f.WriteAt(UINT64_MAX - 2, "abcd", 4));
    EXPECT_EQ(f.Length(), 10);
}

TEST(DataFile, WritesAndCutsAboveFourGigabytes) {
    TempDir dir;
    const std::string path = dir.File("sparse.bin");
    DataFile f;
    ASSERT_TRUE(f.Open(path, true));
    // Three bytes from here end exactly at 5 GiB. The file is sparse, so the gap before them reads
    // as zeros.
    const uint64_t far = (5ull << 30) - 3;
    ASSERT_TRUE(f.WriteAt(far, "xyz", 3));
    EXPECT_EQ(f.Length(), static_cast<int64_t>(5ull << 30));
    ssize_t got = 0;
    // The explicit length is needed because the text begins with a zero byte, the last one of the
    // gap.
    EXPECT_EQ(ReadAll(f, far - 1, 4, &got), std::string("\0xyz", 4));
    // The low 32 bits of the offset alone would land here.
    EXPECT_EQ(ReadAll(f, far & 0xFFFFFFFFu, 3, &got), std::string(3, '\0'));
    // Cutting one byte past far keeps only the x, so the read of 3 below returns 1.
    ASSERT_TRUE(f.Truncate(far + 1));
    EXPECT_EQ(f.Length(), static_cast<int64_t>(far + 1));
    EXPECT_EQ(ReadAll(f, far, 3, &got), "x");
}

// The length comes from the open and the object's own writes and cuts; a cut made through
// another descriptor shows once the file is read again.
TEST(DataFile, LengthFollowsOwnWritesAndRereadSeesOthers) {
    TempDir dir;
    const std::string path = dir.File("grow.bin");
    TempDir::WriteFile(path, "0123456789");
    DataFile f;
    ASSERT_TRUE(f.Open(path, false));
    EXPECT_EQ(f.Length(), 10);
    // Length becomes the larger of its old value and the end of the write: 4 + 2 stays under 10,
    // 10 + 4 gives 14, and 20 + 1 gives 21.
    ASSERT_TRUE(f.WriteAt(4, "ab", 2));  // inside: no growth
    EXPECT_EQ(f.Length(), 10);
    ASSERT_TRUE(f.WriteAt(10, "cdef", 4));
    EXPECT_EQ(f.Length(), 14);
    ASSERT_TRUE(f.WriteAt(20, "g", 1));  // a hole before it
    EXPECT_EQ(f.Length(), 21);
    ASSERT_TRUE(f.Truncate(12));
    EXPECT_EQ(f.Length(), 12);
    struct stat st {};
    // Asks the file system as well, so that Length is not merely agreeing with itself.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 12);
    ASSERT_EQ(::truncate(path.c_str(), 5), 0);
    // Reread returns the current length and also stores it, as the next Length shows.
    EXPECT_EQ(f.Reread(), 5);
    EXPECT_EQ(f.Length(), 5);
}

TEST(DataFile, ClosedFileAnswersBadHandle) {
    DataFile f;
    char b[4];
    EXPECT_EQ(f.Length(), -1);
    EXPECT_EQ(f.Error(), EBADF);
    EXPECT_EQ(f.ReadAt(0, b, 4), -1);
    EXPECT_FALSE(f.WriteAt(0, "a", 1));
    EXPECT_FALSE(f.Truncate(0));
    EXPECT_EQ(f.Error(), EBADF);
    // Closing an object that was never opened counts as success.
    EXPECT_TRUE(f.Close());
}
