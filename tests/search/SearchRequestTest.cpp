/*
 * Checks how a search is turned into a request: filter numbers into labels and accept-or-reject
 * decisions, file names and content hashes into query text, and a query into its prepared form
 * with shortened texts and a packed filter word. Many of the tests walk a table of inputs and
 * expected results, and stream the input into the failure message so the broken row can be found.
 * These tests share a fixture that supplies the language table. The spacing and id tests at the
 * end run without it: the first passes its own clock values instead of sleeping, the second seeds
 * a counter that outlives a single test.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "net/Network.h"
#include "net/SearchCounter.h"
#include "search/SearchFilters.h"
#include "search/SearchRequest.h"
#include "support/ServicesFixture.h"

namespace {

// Member order matters: language is declared before services, so it exists when services takes its
// address and is destroyed after services. The defaults are loaded in the constructor body, once
// both members have been built.
class SearchRequestTest : public testing::Test {
  protected:
    SearchRequestTest() { language.LoadDefaults(); }
    CLanguageTable language;
    ServicesFixture services{{.language = &language}};
};

// Each byte equals its index, so any reordering of bytes shows up directly in the formatted text.
ContentHash CountingHash() {
    ContentHash h{};
    for (int i = 0; i < 16; ++i) h.bytes[i] = static_cast<uint8_t>(i);
    return h;
}

}  // namespace

TEST_F(SearchRequestTest, FilterLabels) {
    const std::pair<uint32_t, const char*> fileTypes[] = {
        {0, "Any File / Bitrate"},
        {1, "Any Non-MP3 File"},
        {2, "MP3 Audio - Any Bitrate"},
        {12, "Audio (.wav .au .aif .midi .mpc)"},
        {13, "MP3 at least 32 kbps"},
        {21, "MP3 at least 128 kbps"},
        {35, "MP3 equal to 128 kbps"},
        {54, "MP3 at best 320 kbps"},
        {55, "Servers (.ktz)"},
        {58, "Archive (.zip .iso .rar .exe)"},
        {60, "MP3/OGG at least 32 kbps"},
        {143, "OGG at best 320 kbps"},
        {7, ""},
        {144, ""},
        {250, ""},
    };
    // Numbers without a label, such as 7, 144 and 250, must give an empty string.
    for (const auto& [filter, label] : fileTypes)
        EXPECT_EQ(FormatFileTypeFilterLabel(filter), label) << filter;
    // Unlike file types, connection numbers past the last entry, 10, fall back to the label of 0.
    const std::pair<uint32_t, const char*> connections[] = {
        {0, "Any Connection"},   {1, "14.4K or faster"}, {5, "64K ISDN or faster"},
        {8, "DSL or faster"},    {10, "T3 or faster"},   {11, "Any Connection"},
        {9999, "Any Connection"}};
    for (const auto& [filter, label] : connections)
        EXPECT_EQ(FormatConnectionFilterLabel(filter), label) << filter;
}

TEST_F(SearchRequestTest, FileTypeFilterRules) {
    struct Case {
        uint32_t filter;
        const char* path;
        uint32_t size;
        uint32_t bitrate;
        bool accepted;
    };
    // Extensions match in any letter case, and only at the end of the path: notes.txt.mp3 is no
    // text file. Size limits are exclusive, so 32767 passes filter 55 and 32768 fails. Filters 7
    // and 250, which have no label, still refuse a path without an extension.
    const Case cases[] = {
        {0, "no extension", 1, 0, true},   {7, "no extension", 1, 0, false},
        {7, "x.any", 1, 0, true},          {250, "x.any", 1, 0, true},
        {1, "song.MP3", 1, 0, false},      {1, "song.ogg", 1, 0, true},
        {2, "song.mP3", 1, 0, true},       {2, "mp3.folder\\song", 1, 0, false},
        {3, "film.MPEG", 1, 0, true},      {4, "pic.gif", 1, 0, true},
        {5, "page.htm", 1, 0, true},       {6, "notes.rtf", 1, 0, true},
        {6, "notes.txt.mp3", 1, 0, false}, {12, "a.midi", 1, 0, true},
        {21, "a.mp3", 1, 128, true},       {21, "a.mp3", 1, 127, false},
        {21, "a.ogg", 1, 320, false},      {35, "a.mp3", 1, 128, true},
        {35, "a.mp3", 1, 160, false},      {49, "a.mp3", 1, 96, true},
        {49, "a.mp3", 1, 160, false},      {55, "list.ktz", 32767, 0, true},
        {55, "list.ktz", 32768, 0, false}, {56, "look.CLR", 8999, 0, true},
        {56, "look.clr", 9000, 0, false},  {57, "a.ogg", 1, 0, true},
        {57, "a.wav", 1, 0, false},        {58, "a.r07", 1, 0, true},
        {58, "a.R12x", 1, 0, true},        {58, "a.r7", 1, 0, false},
        {58, "a.iso", 1, 0, true},         {59, "a.mp3", 1, 0, false},
        {68, "a.ogg", 1, 128, true},                                       // MP3/OGG at least 128
        {68, "a.mp3", 1, 112, false},      {110, "a.mp3", 1, 128, false},  // OGG at least 128
        {110, "a.ogg", 1, 128, true},      {137, "a.ogg", 1, 256, false},  // OGG at best 128
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTypeFilterAccepts(c.filter, c.path, c.size, c.bitrate), c.accepted)
            << c.filter << " " << c.path;
}

TEST_F(SearchRequestTest, QueryForAKnownFile) {
    struct Case {
        std::string name;
        const char* text;
        uint32_t filter;
    };
    // Separators and punctuation collapse to single spaces, and numbers standing alone are
    // dropped, so "42" leaves no text. An extension is removed even when it selects no filter, as
    // with .r99a. For an incomplete name, the query comes from the original file name inside it.
    const Case cases[] = {
        {"01 - Some_Song (live).MP3", "Some Song live", 2},
        {"it's_a-test.mpeg", "it's a test", 3},
        {".hidden", "hidden", 0},
        {"archive.part.r42", "archive part", 58},
        {"archive.R5x", "archive", 58},
        {"archive.r99a", "archive", 0},
        {"tune.Ogg", "tune", 59},
        {"scheme.clr", "scheme", 56},
        {"42", "", 0},
        {"caf\xc3\xa9 au lait.au", "caf au lait", 12},
        {MakeIncompleteName("Half Done.mp3", CountingHash(), 5000, 100, 128, 44100, 60),
         "Half Done", 2},
    };
    for (const Case& c : cases) {
        const FileNameQuery q = QueryForFileName(c.name);
        EXPECT_EQ(q.text, c.text) << c.name;
        EXPECT_EQ(q.fileTypeFilter, c.filter) << c.name;
    }
}

TEST_F(SearchRequestTest, HashSearchText) {
    const std::string text = FormatHashSearchText(CountingHash(), 4294967295u);
    // Each group of four bytes is written in reverse, so bytes 00 01 02 03 read 03020100. The size
    // is the largest that fits in 32 bits.
    EXPECT_EQ(text, "HASH>03020100070605040b0a09080f0e0d0c-4294967295");

    // The prefix and 32 hex digits make 37 characters, so a dash and at least one more character
    // are needed before anything is split off.
    const std::string digits = "HASH>03020100070605040b0a09080f0e0d0c";
    struct Case {
        std::string text2;
        uint32_t size;
        std::string sent;
    };
    const Case cases[] = {
        {digits, 0, digits},              // no size part: sent unchanged
        {digits + "-", 0, digits + "-"},  // 38 characters: not a hash search
        {digits + "-1000", 1000, digits},
        {digits + "-0", 0, digits},           // results of every size stay
        {digits + "-4294967296", 0, digits},  // beyond 32 bits
        {digits + "-x12", 0, digits},         // no digits
        {digits + "-12abc", 12, digits},
        {"hash>03020100070605040b0a09080f0e0d0c-5", 0, "hash>03020100070605040b0a09080f0e0d0c-5"},
    };
    for (const Case& c : cases) {
        // SplitHashSearchText shortens its argument in place, so it works on a copy and the table
        // entry stays intact for the messages.
        std::string t = c.text2;
        EXPECT_EQ(SplitHashSearchText(t), c.size) << c.text2;
        EXPECT_EQ(t, c.sent) << c.text2;
    }
}

TEST_F(SearchRequestTest, PreparedRequest) {
    SearchQuery q;
    q.text1 = std::string(63, 'a') + "\xc3\xa9" + "tail";  // a two-byte character across 64
    q.text2 = std::string(70, 'b');
    q.fileTypeFilter = 300;
    q.connectionFilter = 20;
    q.networkText = "All Available Networks";
    PreparedSearch p = PrepareSearch(q);
    // The limit is 64 bytes, but the two-byte character occupies bytes 64 and 65. It is dropped
    // whole rather than cut in half, leaving 63.
    EXPECT_EQ(p.text1, std::string(63, 'a'));
    EXPECT_EQ(p.text2, std::string(64, 'b'));
    EXPECT_EQ(p.title, "\"" + p.text1 + "\" \"" + p.text2 + "\"");
    EXPECT_FALSE(p.empty);
    // Filters beyond their range are clamped, 300 to 250 and 20 to 10, and the packed word below
    // uses the clamped values: 250 * 65536 + 10 = 16384010.
    EXPECT_EQ(p.fileTypeFilter, 250u);
    EXPECT_EQ(p.connectionFilter, 10u);
    EXPECT_EQ(p.filterWord, (250u << 16) + 10u);
    EXPECT_FALSE(p.networkList.has_value());
    EXPECT_EQ(p.hashSearchSize, 0u);

    q = {};
    q.text2 = FormatHashSearchText(CountingHash(), 1000);
    q.networkText = "[srv] OpenNap";
    q.fileTypeFilter = 2;
    q.connectionFilter = 8;
    p = PrepareSearch(q);
    EXPECT_EQ(p.hashSearchSize, 1000u);
    EXPECT_EQ(p.text2, "HASH>03020100070605040b0a09080f0e0d0c");
    // The title keeps the size suffix that was removed from the text to be sent.
    EXPECT_EQ(p.title, "\"\" \"HASH>03020100070605040b0a09080f0e0d0c-1000\"");
    EXPECT_EQ(p.filterWord, PackSearchFilter(2, 8));
    ASSERT_TRUE(p.networkList.has_value());
    // The explicit length is needed because the list ends in two zero bytes: 13 characters plus 2
    // make 15. A plain C string would stop at the first zero.
    EXPECT_EQ(*p.networkList, std::string("[srv] OpenNap\0\0", 15));

    EXPECT_TRUE(PrepareSearch(SearchQuery{}).empty);
}

TEST_F(SearchRequestTest, ServerListPreset) {
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December. timegm reads the fields as
    // UTC, and at 23:59 a conversion to a local zone east of it would already show the 15th.
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 11;
    day.tm_mday = 14;
    day.tm_hour = 23;
    day.tm_min = 59;
    EXPECT_EQ(ServerListPresetText(timegm(&day)), "PUBLIC 20261214");
    // The year is padded to four digits, so 999 becomes 0999.
    day.tm_year = 999 - 1900;
    day.tm_mon = 0;
    day.tm_mday = 2;
    EXPECT_EQ(ServerListPresetText(timegm(&day)), "PUBLIC 09990102");
    EXPECT_EQ(kServerListPresetFilter, 55u);
    EXPECT_EQ(kColourSchemePresetFilter, 56u);
}

TEST(SearchSpacing, AttemptsWithinFiveSecondsWait) {
    const uint64_t t = 1'000'000;
    // A preset pending search at construction starts at the first tick 1001 ms later.
    CSearchSpacing preset(t);
    preset.SetPending();
    EXPECT_FALSE(preset.TickDue(t + 1000));
    EXPECT_TRUE(preset.TickDue(t + 1001));
    EXPECT_FALSE(preset.TickDue(t + 2001));  // once

    CSearchSpacing s(t);
    EXPECT_TRUE(s.Attempt(t + 1000));
    EXPECT_FALSE(s.Pending());
    // The second press within 5 s waits for the tick more than 5 s after it.
    EXPECT_FALSE(s.Attempt(t + 4000));
    EXPECT_TRUE(s.Pending());
    // Exactly 5000 ms after the attempt is still too early, as the tick needs more than that.
    EXPECT_FALSE(s.TickDue(t + 9000));
    // A further attempt moves the waiting point.
    EXPECT_FALSE(s.Attempt(t + 8000));
    // The attempt at t + 8000 moved the earliest start from t + 9001 to t + 13001.
    EXPECT_FALSE(s.TickDue(t + 13000));
    EXPECT_TRUE(s.TickDue(t + 13001));
    EXPECT_FALSE(s.Pending());
    // An attempt exactly 5000 ms after the tick that started the waiting search is accepted at
    // once.
    EXPECT_TRUE(s.Attempt(t + 18001));
    EXPECT_FALSE(s.TickDue(t + 30000));  // nothing pending
}

TEST(SearchCounter, NeverHandsOutZero) {
    // Starting just below the 32-bit maximum makes the counter wrap within the test: 4294967295 is
    // followed by 1, not 0.
    SetNextSearchIdForTest(4294967294u);
    EXPECT_EQ(NextSearchId(), 4294967294u);
    EXPECT_EQ(NextSearchId(), 4294967295u);
    EXPECT_EQ(NextSearchId(), 1u);
    EXPECT_EQ(NextSearchId(), 2u);
    SetNextSearchIdForTest(0);
    EXPECT_EQ(NextSearchId(), 1u);
}
