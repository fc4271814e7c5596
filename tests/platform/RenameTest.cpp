/*
 * Checks that a name is moved only when the new name is free, and that a refused move changes
 * nothing. One table of cases runs through both the direct rename and the fallback made of link
 * and unlink, which must agree in result and errno. Put sets up the two names from short texts and
 * Holds reads them back in the same notation, so before and after compare as strings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Rename.h"
#include "support/TempDir.h"

using testsupport::TempDir;

namespace {

// What a name holds: "-" for nothing, "=target" for a symbolic link, else the file's bytes.
std::string Holds(const std::string& path) {
    // lstat looks at the link itself, so a dangling link is seen as a link and not as a free name.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "-";
    if (S_ISLNK(st.st_mode)) return "=" + std::filesystem::read_symlink(path).string();
    return TempDir::ReadFile(path);
}

// The reverse of Holds; the + 1 skips the equals sign. For "-" nothing is made, so the target in
// the missing folder needs no file either.
void Put(const std::string& path, const std::string& holds) {
    if (holds == "-") return;
    if (holds.starts_with('='))
        ASSERT_EQ(symlink(holds.c_str() + 1, path.c_str()), 0);
    else
        TempDir::WriteFile(path, holds);
}

// Both ways of moving a name without replacing one: the rename itself and its fallback.
TEST(Rename, MovesOnlyOntoAFreeName) {
    using Move = std::function<bool(const std::string&, const std::string&)>;
    const std::pair<const char*, Move> ways[] = {
        {"renameat2", platform::RenameNoReplace},
        {"link and unlink", platform::RenameByLink},
    };
    struct Case {
        const char* what;
        std::string from, to;  // what the two names hold before, as Holds gives it
        const char* toName;
        int error;  // 0: moved
    };
    const Case cases[] = {
        {"onto a free name", "moved", "-", "to", 0},
        {"onto a file", "moved", "kept", "to", EEXIST},
        {"onto a dangling link", "moved", "=nowhere", "to", EEXIST},
        {"into a missing folder", "moved", "-", "none/to", ENOENT},
        {"a link moves as itself", "=elsewhere", "-", "to", 0},
        {"a link onto a file", "=elsewhere", "kept", "to", EEXIST},
        {"nothing to move", "-", "-", "to", ENOENT},
    };
    for (const auto& [way, move] : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way) + ": " + c.what);
            TempDir dir;
            const std::string from = dir.File("from");
            const std::string to = dir.File(c.toName);
            Put(from, c.from);
            Put(to, c.to);
            errno = 0;
            const bool moved = move(from, to);
            // Saved at once, because the checks and file reads that follow may change errno.
            const int error = errno;
            EXPECT_EQ(moved, c.error == 0);
            EXPECT_EQ(moved ? 0 : error, c.error);
            // A refused move must leave both names as they were: onto a file, from still holds
            // "moved" and to still holds "kept".
            EXPECT_EQ(Holds(from), moved ? "-" : c.from);
            EXPECT_EQ(Holds(to), moved ? c.from : c.to);
        }
    }
}

// Folders have no hard links, so only the rename itself moves them.
TEST(Rename, MovesAFolder) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("a").c_str(), 0755), 0);
    TempDir::WriteFile(dir.File("a/f"), "x");
    ASSERT_TRUE(platform::RenameNoReplace(dir.File("a"), dir.File("b")));
    EXPECT_EQ(TempDir::ReadFile(dir.File("b/f")), "x");
    ASSERT_EQ(mkdir(dir.File("c").c_str(), 0755), 0);
    errno = 0;
    // A plain rename would replace an empty folder, so this shows that the no-replace rule holds
    // for folders too.
    EXPECT_FALSE(platform::RenameNoReplace(dir.File("b"), dir.File("c")));
    EXPECT_EQ(errno, EEXIST) << "not even onto an empty folder";
    EXPECT_EQ(TempDir::ReadFile(dir.File("b/f")), "x");
}

}  // namespace
