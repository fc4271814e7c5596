/*
 * Checks how a language table turns file bytes into slot texts, which files it refuses, and how
 * built-in and file texts are layered. The fixture tests write bytes into a temporary folder and
 * read them back through LoadFile, while the parser test hands ParseEntries a bare buffer. Order
 * matters: LoadDefaults comes first and a file loaded afterwards replaces only the slots it names.
 * The checksum serves several tests as a quick fingerprint of the table's whole content. Reload
 * and LangText depend on global state, so their tests set that state up themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "resources/Resources.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"

using testsupport::TempDir;

namespace {

// A table loaded from one language file; the fresh table has no built-in texts, so every
// non-empty slot comes from the file.
class LanguageFile : public ::testing::Test {
  protected:
    // Writes to the same file name on every call and passes on LoadFile's own verdict, so a
    // refused file shows up as false in the test.
    bool Load(const std::string& bytes) {
        std::string path = m_dir.File("language.txt");
        TempDir::WriteFile(path, bytes);
        return Table().LoadFile(path);
    }
    CLanguageTable& Table() { return *m_table; }
    // Loading a file leaves the slots it does not name as they were, so a test that runs several
    // cases needs a new table between them.
    void Fresh() { m_table = std::make_unique<CLanguageTable>(); }
    // Every non-empty slot with its text.
    std::map<int, std::string> Slots() const {
        // Walks every slot index instead of the expected ones, so a text that landed in a wrong
        // slot shows up too. Dereferencing Text relies on it returning a string even for an empty
        // slot. A slot that was cleared and one that was never set look alike here.
        std::map<int, std::string> out;
        for (int s = 0; s < CLanguageTable::kSlots; ++s) {
            if (*m_table->Text(s)) out[s] = m_table->Text(s);
        }
        return out;
    }

    TempDir m_dir;
    std::unique_ptr<CLanguageTable> m_table = std::make_unique<CLanguageTable>();
};

// One parser case: the bytes of a whole file and the complete set of non-empty slots it must
// produce.
struct EntryCase {
    const char* name;
    std::string bytes;
    std::map<int, std::string> slots;
};

}  // namespace

// An entry is exactly five digits at the start of a line or after a control byte, followed by at
// least one more byte. Its text runs up to the next control byte. In "00100One\t00101Two\n" the
// tab ends "One" and lets 00101 start a new entry, so slots 100 and 101 are both set.
TEST_F(LanguageFile, EntriesAreFoundLineByLine) {
    // The literals with \x9f are split before the e because e is a hex digit and would otherwise
    // be read as part of the escape.
    const std::vector<EntryCase> cases = {
        {"word right after the digits", "01600Networks\n", {{1600, "Networks"}}},
        {"a leading space belongs to the text", "01600 Networks\n", {{1600, " Networks"}}},
        {"LF lines", "00100One\n00101Two\n", {{100, "One"}, {101, "Two"}}},
        {"CRLF lines leave no CR in a text",
         "00100One\r\n00101Two\r\n",
         {{100, "One"}, {101, "Two"}}},
        {"a tab starts a second entry", "00100One\t00101Two\n", {{100, "One"}, {101, "Two"}}},
        {"text after a tab that is no entry is dropped", "00100One\tcomment\n", {{100, "One"}}},
        {"any control byte cuts the text",
         std::string("00100One\x01Two\x1f\n", 13),
         {{100, "One"}}},
        {"four digits are no entry", "1600Networks\n00101Two\n", {{101, "Two"}}},
        {"six digits: the sixth is the text", "123456\n", {{12345, "6"}}},
        {"a digit run inside a line is no entry", "x00100One\n", {}},
        {"blank and short lines are skipped", "\n\n\nab\n1\n\r\n00100One\n", {{100, "One"}}},
        {"a later entry wins", "00100One\n00100Two\n", {{100, "Two"}}},
        {"slot 59999 is set", "59999Last\n", {{59999, "Last"}}},
        {"slots from 60000 are ignored", "60000No\n99999No\n00100One\n", {{100, "One"}}},
        {"bytes of 128 and above stay as they are",
         "00100Gr\xc3\xbc\xc3\x9f"
         "e\n",
         {{100,
           "Gr\xc3\xbc\xc3\x9f"
           "e"}}},
        {"last line without a line end", "00100One\n00101Two", {{100, "One"}, {101, "Two"}}},
        {"six bytes at the end are enough", "00100A", {{100, "A"}}},
        {"five digits at the very end are too short", "00100One\n00101", {{100, "One"}}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // A file without a single entry still loads successfully; only its slots stay empty.
        ASSERT_TRUE(Load(c.bytes));
        // Comparing the whole map also fails on additional slots, not just on missing or wrong
        // ones.
        EXPECT_EQ(Slots(), c.slots);
    }
}

TEST_F(LanguageFile, ShortFilesAreUsedWithoutOverrun) {
    // Files of fewer than six bytes hold no candidate; the bound must not wrap for them.
    for (const std::string bytes : {"", "0", "0010", "00100", "\n\n\n\n\n", "001000"}) {
        SCOPED_TRACE(bytes.size());
        // A new table per file keeps the checksum below free of texts from the previous round.
        CLanguageTable table;
        std::string path = m_dir.File("short.txt");
        TempDir::WriteFile(path, bytes);
        EXPECT_TRUE(table.LoadFile(path));
        // Only "001000" is long enough: slot 100 gets the text "0", so the checksum is that one
        // byte, 48. The shorter files load successfully but set nothing, which leaves the sum at
        // 0.
        EXPECT_EQ(table.Checksum(), bytes == "001000" ? uint32_t{'0'} : 0u);
    }
}

TEST(LanguageParser, ShortDataIsNotReadPastItsTerminators) {
    // The parser's own contract: n bytes plus four NULs, nothing more. Sanitizers catch a read
    // beyond the exact-size allocation.
    for (size_t n = 0; n <= 6; ++n) {
        // The block is exactly n + 4 bytes, so even a single byte read too far leaves the
        // allocation, where a sanitizer can see it.
        auto buf = std::make_unique<char[]>(n + 4);
        std::memset(buf.get(), '1', n);
        std::memset(buf.get() + n, 0, 4);
        auto entries = CLanguageTable::ParseEntries(buf.get(), n, CLanguageTable::kFileSlotLimit);
        // Six ones are the first length that forms an entry: slot 11111 with the text "1". With
        // five there are digits but no byte after them.
        EXPECT_EQ(entries.size(), n == 6 ? 1u : 0u) << n;
    }
}

TEST_F(LanguageFile, EmptyEntryClearsABuiltInText) {
    Table().LoadDefaults();
    ASSERT_STREQ(Table().Text(11100), "OK");
    // The line end is the sixth byte, which makes this a full entry with an empty text. Such an
    // entry overwrites the slot, while slot 11101, which the file does not name, keeps its
    // built-in text.
    ASSERT_TRUE(Load("11100\n"));
    EXPECT_STREQ(Table().Text(11100), "");
    EXPECT_STREQ(Table().Text(11101), "Cancel");
}

TEST_F(LanguageFile, SizeLimitIsSixtyFiveThousandBytes) {
    // An entry at the start and one at the very end, padded to the size under test.
    auto file = [](size_t size) {
        std::string head = "00100First\n";
        std::string tail = "\n00101Last\n";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    ASSERT_EQ(file(65000).size(), 65000u);
    ASSERT_TRUE(Load(file(65000)));
    EXPECT_STREQ(Table().Text(100), "First");
    EXPECT_STREQ(Table().Text(101), "Last");

    // Slots 100 and 101 both have built-in texts, so a file that was refused only after part of it
    // had been applied would show at its first or its last entry.
    CLanguageTable other;
    other.LoadDefaults();
    uint32_t before = other.Checksum();
    std::string path = m_dir.File("big.txt");
    TempDir::WriteFile(path, file(65001));
    EXPECT_FALSE(other.LoadFile(path));
    EXPECT_STREQ(other.Text(100), "Auto Responders");
    EXPECT_STREQ(other.Text(101), "Insert New");
    EXPECT_EQ(other.Checksum(), before);
}

TEST_F(LanguageFile, MissingOrOddFilesChangeNothing) {
    Table().LoadDefaults();
    // Taken once and compared at the end, so that none of the refused files may have altered a
    // text on the way.
    uint32_t before = Table().Checksum();
    EXPECT_FALSE(Table().LoadFile(m_dir.File("nothing-here.txt")));
    EXPECT_FALSE(Table().LoadFile(m_dir.Path()));  // a folder is not a language file
    // Opening a FIFO for reading normally blocks until a writer appears. No writer ever comes
    // here, so a loader that waited would hang the test.
    const std::string fifo = m_dir.File("fifo.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Table().LoadFile(fifo));  // refused at once, not waited on
    // The target is a valid language file, so the refusal below is due to the link itself and not
    // to the content behind it.
    const std::string real = m_dir.File("real.txt");
    TempDir::WriteFile(real, "00100Linked\n");
    std::filesystem::create_symlink(real, m_dir.File("link.txt"));
    EXPECT_FALSE(Table().LoadFile(m_dir.File("link.txt")));
    const std::string huge = m_dir.File("huge.txt");
    TempDir::WriteFile(huge, "");
    // Extends the empty file to 52428800 bytes without writing them, which is far beyond the
    // 65000-byte limit.
    ASSERT_EQ(truncate(huge.c_str(), 50 * 1024 * 1024), 0);
    EXPECT_FALSE(Table().LoadFile(huge));
    EXPECT_EQ(Table().Checksum(), before);
}

TEST_F(LanguageFile, TextsStayValidAfterLaterLoads) {
    ASSERT_TRUE(Load("00100First\n"));
    // Callers may keep the pointer Text returns while the table lives. It is read again after two
    // more files and the defaults have replaced the slot, so replaced texts must not be freed or
    // overwritten in place.
    const char* first = Table().Text(100);
    ASSERT_TRUE(Load("00100Second\n"));
    Table().LoadDefaults();
    ASSERT_TRUE(Load("00100Third\n"));
    EXPECT_STREQ(first, "First");
    EXPECT_STREQ(Table().Text(100), "Third");
}

TEST_F(LanguageFile, OutOfRangeAndEmptySlotsReadEmpty) {
    Table().LoadDefaults();
    EXPECT_STREQ(Table().Text(-1), "");
    // kSlots is one past the last valid index. Outside the range the answer is an empty string and
    // not null, so callers can use the result unchecked.
    EXPECT_STREQ(Table().Text(CLanguageTable::kSlots), "");
    EXPECT_STREQ(Table().Text(90), "");  // font slots have no built-in text
    EXPECT_STREQ(Table().Text(99999), "");
}

TEST_F(LanguageFile, ChecksumSumsUnsignedBytes) {
    EXPECT_EQ(Table().Checksum(), 0u);
    ASSERT_TRUE(Load("00100AB\n00101\xff\n"));
    // 65 + 66 + 255 = 386. Read as a signed char, the last byte would count as -1 instead. The
    // slot digits are not part of the sum.
    EXPECT_EQ(Table().Checksum(), uint32_t{'A'} + 'B' + 255);
}

TEST(LanguageChecksum, StableForTheSameFileAndChangedByAnyText) {
    TempDir dir;
    // Each call builds its own table, so equal sums come from equal input and not from shared
    // state. The load uses EXPECT_TRUE because an ASSERT returns without a value, which a lambda
    // that returns the checksum cannot do.
    auto checksumOf = [&dir](const std::string& bytes) {
        std::string path = dir.File("language.txt");
        TempDir::WriteFile(path, bytes);
        CLanguageTable table;
        table.LoadDefaults();
        EXPECT_TRUE(table.LoadFile(path));
        return table.Checksum();
    };
    CLanguageTable defaults;
    defaults.LoadDefaults();
    const std::string file = "01600Netzwerke\n11100Gut\n";
    uint32_t a = checksumOf(file);
    EXPECT_EQ(a, checksumOf(file));
    EXPECT_NE(a, defaults.Checksum());
    // One letter moved up by one raises the sum by 1; the trailing space in the next line adds 32.
    EXPECT_NE(a, checksumOf("01600Netzwerkf\n11100Gut\n"));
    EXPECT_NE(a, checksumOf("01600Netzwerke\n11100Gut \n"));
}

TEST(LanguageReload, DefaultsThenTheProgramFoldersFile) {
    TempDir dir;
    // The folder is a global that other tests share. The checks before it is put back are EXPECTs,
    // which carry on after a failure, so the restoring line is still reached.
    std::string saved = g_programDir;
    g_programDir = dir.Path() + "/";
    CLanguageTable table;
    table.Reload();
    EXPECT_STREQ(table.Text(11100), "OK");  // no language.txt: built-in texts only

    TempDir::WriteFile(dir.File("language.txt"), "11100Gut\n11101Abbrechen\n");
    table.Reload();
    EXPECT_STREQ(table.Text(11100), "Gut");
    EXPECT_STREQ(table.Text(11101), "Abbrechen");
    // The file does not mention slot 11102, so the built-in text shows through.
    EXPECT_STREQ(table.Text(11102), "Yes");

    // A second reload starts from the built-in texts again.
    TempDir::WriteFile(dir.File("language.txt"), "11101Annuler\n");
    table.Reload();
    // "Gut" came from the previous file and is gone, because Reload restores the defaults before
    // it reads the file. LoadFile alone would have left it in place.
    EXPECT_STREQ(table.Text(11100), "OK");
    EXPECT_STREQ(table.Text(11101), "Annuler");
    g_programDir = saved;
}

TEST(LanguageGlobal, LangTextReadsTheGlobalTable) {
    ServicesFixture scope;
    // No table is set yet, and LangText answers with an empty string instead of failing.
    EXPECT_STREQ(LangText(11100), "");
    CLanguageTable table;
    table.LoadDefaults();
    // The services hold a plain pointer, so the table must outlive the LangText calls that follow.
    scope->language = &table;
    EXPECT_STREQ(LangText(11100), "OK");
    EXPECT_STREQ(LangText(-5), "");
}

TEST(LanguageBuiltin, WellKnownSlots) {
    CLanguageTable table;
    table.LoadDefaults();
    // Blanks at the start and end of a text are content: " Temporary " and the indented line of
    // slot 2613 must come through untrimmed.
    const std::vector<std::pair<int, std::string>> known = {
        {100, "Auto Responders"},
        {700, " Temporary "},
        {1300, "Could not open a TCP/IP port for listening."},
        {2613, "  - CPU speed below 266 MHz"},
        {5500, "F I N I S H E D !"},
        {6702,
         "You can navigate through this setup wizard by pressing the \"Back\" and \"Next\" buttons "
         "at the bottom."},
        {11045, "Proxy Error \"General Error\""},
        {11058, "Error resolving host name"},
        {11074, "Connection Timed Out"},
        {11100, "OK"},
        {11104, "<< Back"},
        {11108, "Continue"},
    };
    for (const auto& [slot, text] : known) EXPECT_EQ(table.Text(slot), text) << slot;
}

// Splits the resource with getline and stoi, independently of the table's parser, and then
// compares both readings line by line.
TEST(LanguageBuiltin, EveryLineOfTheResourceIsAnEntry) {
    std::string bytes = TempDir::ReadFile(TULGO_SOURCE_DIR "/resources/language-en.txt");
    // The text built into the program must match the source file byte for byte, so editing the
    // resource without rebuilding it in is noticed.
    ASSERT_EQ(bytes, std::string(resources::BuiltinLanguageText()));
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.back(), '\n');

    CLanguageTable table;
    table.LoadDefaults();
    std::istringstream in(bytes);
    std::string line;
    // Starts below every valid slot, so that even slot 0 could come first.
    int previous = -1;
    size_t lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        SCOPED_TRACE(line);
        ASSERT_GE(line.size(), 5u);
        // stoi skips leading blanks and accepts a sign, so the digits are checked before it is
        // used.
        for (size_t i = 0; i < 5; ++i) ASSERT_TRUE(line[i] >= '0' && line[i] <= '9');
        // A tab or CR inside a line would cut the text or start a second entry, and the two
        // readings would differ. The cast keeps bytes of 128 and above from comparing as negative
        // numbers.
        for (char c : line) ASSERT_GE(static_cast<unsigned char>(c), 32u);
        int slot = std::stoi(line.substr(0, 5));
        EXPECT_GT(slot, previous) << "lines sorted by slot, one per slot";
        EXPECT_LT(slot, 12000);
        previous = slot;
        EXPECT_EQ(table.Text(slot), line.substr(5));
    }
    // Guards against a nearly empty resource, for which the loop would have had little to check.
    EXPECT_GT(lines, 1000u);
}
