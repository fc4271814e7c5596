#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Paths.h"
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
    unsetenv("XDG_RUNTIME_DIR");
    std::string rt = platform::RuntimeDir();
    EXPECT_EQ(rt, "/tmp/tulgo-" + std::to_string(getuid()));
    struct stat st {};
    ASSERT_EQ(lstat(rt.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
