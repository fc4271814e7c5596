// The language file the Appearance page writes: a chosen file is copied whole up to the table's
// limit and refused above it, "Reset" leaves exactly CR LF, and a write that fails half-way
// leaves the old language.txt as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "settings/LanguageFile.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

class LanguageFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_programDir = m_dir.Path() + "/";
        TempDir::WriteFile(Target(), kOld);
    }
    void TearDown() override { g_programDir.clear(); }

    std::string Target() const { return m_dir.File("language.txt"); }
    std::string Chosen(const std::string& bytes) const {
        const std::string path = m_dir.File("chosen.txt");
        TempDir::WriteFile(path, bytes);
        return path;
    }
    size_t FilesInFolder() const {
        const std::filesystem::directory_iterator files(m_dir.Path());
        return static_cast<size_t>(std::distance(begin(files), end(files)));
    }

    const std::string kOld = "09950Hintergrund\r\n";
    TempDir m_dir;
};

// A language text of exactly n bytes: numbered lines, padded.
std::string LanguageText(size_t n) {
    std::string text;
    for (int slot = 9000; text.size() + 40 < n; ++slot)
        text += "0" + std::to_string(slot) + " Text number " + std::to_string(slot) + "\r\n";
    return text + std::string(n - text.size(), 'x');
}

TEST_F(LanguageFileTest, AChosenFileIsCopiedWholeUpToTheTablesLimit) {
    struct Case {
        const char* name;
        std::string bytes;
        LanguageFileCopy result;
        bool copied;
    };
    const Case cases[] = {
        {"at the limit", LanguageText(CLanguageTable::kMaxFileBytes), LanguageFileCopy::Copied,
         true},
        {"one byte over", LanguageText(CLanguageTable::kMaxFileBytes + 1),
         LanguageFileCopy::TooLarge, false},
        {"a small one", "09950Fond\r\n", LanguageFileCopy::Copied, true},
        {"an empty one", "", LanguageFileCopy::Empty, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::WriteFile(Target(), kOld);
        EXPECT_EQ(CopyLanguageFile(Chosen(c.bytes)), c.result);
        EXPECT_EQ(TempDir::ReadFile(Target()), c.copied ? c.bytes : kOld);
    }
    EXPECT_EQ(CopyLanguageFile(m_dir.File("missing.txt")), LanguageFileCopy::Failed);
    EXPECT_EQ(CopyLanguageFile(m_dir.Path()), LanguageFileCopy::Failed) << "a folder";
    EXPECT_EQ(TempDir::ReadFile(Target()), kOld);
    // What was copied is what the table reads at the next start.
    CopyLanguageFile(Chosen("09950Fond\r\n"));
    CLanguageTable table;
    table.Reload();
    EXPECT_STREQ(table.Text(9950), "Fond");
}

TEST_F(LanguageFileTest, ResetLeavesExactlyALineEnd) {
    ASSERT_TRUE(ResetLanguageFile());
    EXPECT_EQ(TempDir::ReadFile(Target()), "\r\n");
    CLanguageTable table;
    table.Reload();
    EXPECT_STREQ(table.Text(9950), "Background") << "no numbered line: the English texts";
}

// The process may write files up to `bytes` long while it lives; longer writes fail with EFBIG,
// as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }

  private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = SIG_DFL;
};

TEST_F(LanguageFileTest, AWriteThatFailsHalfWayKeepsTheOldFile) {
    const std::string chosen = Chosen(LanguageText(20000));
    const size_t before = FilesInFolder();
    {
        const FileSizeLimit limit(4096);
        EXPECT_EQ(CopyLanguageFile(chosen), LanguageFileCopy::Failed);
    }
    EXPECT_EQ(TempDir::ReadFile(Target()), kOld);
    EXPECT_EQ(FilesInFolder(), before) << "no temporary file stays behind";
    {
        const FileSizeLimit limit(1);
        EXPECT_FALSE(ResetLanguageFile());
    }
    EXPECT_EQ(TempDir::ReadFile(Target()), kOld);
}

}  // namespace
