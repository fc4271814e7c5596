/*
 * Checks how the colour store keeps, saves, loads and imports named colours, and how it fills
 * missing ones from a built-in scheme. The fixture points the global program folder at a temporary
 * directory, so saving and loading go through a colors.dat that the tests can write, damage and
 * read back byte by byte. Loading without a path reads that file and then fills the gaps from the
 * scheme chosen in the settings, while loading with a path merges a scheme file and saves the
 * result. Other tests measure the contrast of the built-in schemes and check that listeners hear
 * of changes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/BuiltinColorSchemes.h"
#include "ui/ColorListener.h"
#include "ui/ColorMaster.h"

using testsupport::TempDir;

namespace {

// The length is given because the version holds a zero byte, at which a string built from the
// pointer alone would end. 130001 is 0x0001FBD1, hence the bytes D1 FB 01 00.
const std::string kHeader("\xD1\xFB\x01\x00\n", 5);  // 130001 little-endian, "\n"

class ColorMasterTest : public ::testing::Test {
  protected:
    // The folder is a global, so it is set before each test and cleared afterwards to keep one
    // test's folder from reaching the next. StoreFile must name the same file that the store
    // writes there.
    void SetUp() override { g_programDir = m_dir.Path() + "/"; }
    void TearDown() override { g_programDir.clear(); }

    std::string StoreFile() const { return m_dir.File("colors.dat"); }
    std::string StoreBytes() const { return TempDir::ReadFile(StoreFile()); }
    bool StoreExists() const { return std::filesystem::exists(StoreFile()); }
    size_t FilesInFolder() const {  // regular files only
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.Path()))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    TempDir m_dir;
    CSettingsStore m_settings;
    CColorMaster m_colors;
    // Holds the address of m_settings, which therefore has to be declared earlier so that it
    // outlives the services.
    ServicesFixture m_services{{.settings = &m_settings}};
};

TEST_F(ColorMasterTest, SavedFileIsHeaderThenEntriesNewestFirst) {
    // The last argument makes the change quiet: it is neither saved nor announced, so the file
    // appears only at Save below.
    m_colors.SetColor("TransferWnd_Background", 0x0000FF, true);
    m_colors.SetColor("SearchWnd_Text", 0, true);
    m_colors.SetColor("ChannelWnd_TopicChange", 0xABCDEF, true);
    m_colors.SetColor("SearchWnd_Text", 0x10, true);  // replaces, moves to the front
    ASSERT_TRUE(m_colors.Save());
    // Values are written as lower-case hex with no prefix or leading zeros: 0x0000FF becomes "ff"
    // and 0x10 becomes "10".
    EXPECT_EQ(
        StoreBytes(),
        kHeader + "SearchWnd_Text=10\nChannelWnd_TopicChange=abcdef\nTransferWnd_Background=ff\n");
    EXPECT_EQ(FilesInFolder(), 1u) << "no temporary file may stay behind";
}

TEST_F(ColorMasterTest, GetColorTellsASetZeroFromAMissingKey) {
    m_colors.SetColor("A_Zero", 0, true);
    EXPECT_EQ(m_colors.GetColor("A_Zero", 0x123456), 0u);
    EXPECT_EQ(m_colors.GetColor("A_Missing", 0x123456), 0x123456u);
    EXPECT_EQ(m_colors.GetColor("a_zero", 7), 7u) << "keys are case-sensitive";
    m_colors.Remove("A_Zero");
    EXPECT_EQ(m_colors.GetColor("A_Zero", 9), 9u);
}

TEST_F(ColorMasterTest, MissingFileGivesExactlyTheChosenScheme) {
    struct Case {
        std::optional<int> setting;
        size_t keys;
        uint32_t transferBackground;
        bool hasLeftBackground;
    };
    // Setting 7 stands for a number with no scheme of its own and gives the same result as 0. Only
    // 1 or an absent setting gives the dark scheme.
    const Case cases[] = {
        {std::nullopt, 278, 0x000000, false},  // default scheme 1: light text on dark
        {1, 278, 0x000000, false},
        {0, 282, 0xFFFFFF, true},
        {7, 282, 0xFFFFFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? *c.setting : -1);
        // Removes the previous case's number, so that an empty setting really means that none is
        // stored.
        m_settings.Clear();
        if (c.setting) m_settings.SetInt("ColorMaster_DefaultScheme", *c.setting);
        CColorMaster colors;
        colors.Load();
        EXPECT_EQ(colors.Count(), c.keys);
        EXPECT_EQ(colors.GetColor("TransferWnd_Background", 0x1234), c.transferBackground);
        // 0x1234 is the fallback, so getting it back means that the key is missing.
        EXPECT_EQ(colors.GetColor("ChannelWnd_LeftBackground", 0x1234) != 0x1234,
                  c.hasLeftBackground);
        EXPECT_FALSE(StoreExists()) << "loading the store does not write it";
    }
}

TEST_F(ColorMasterTest, BuiltinSchemesCoverTheirKeyFamilies) {
    CColorMaster dark;
    dark.ApplyDefaultScheme(1);
    EXPECT_EQ(dark.GetColor("SearchWnd_ColorBitrate[12]", 1), 0x00FFFFu);
    EXPECT_EQ(dark.GetColor("SearchWnd_ColorBitrate[39]", 1), 0xFFFF00u);
    // The fallback 1 comes back, so the numbered keys of this family end at 39.
    EXPECT_EQ(dark.GetColor("SearchWnd_ColorBitrate[40]", 1), 1u);
    EXPECT_EQ(dark.GetColor("SharedFilesWnd_ColorVBitrate[31]", 1), 0xFFFF00u);
    EXPECT_EQ(dark.GetColor("BandwidthWnd_OutgoingBandwidth[1]", 1), 0xFFFFFFu);
    CColorMaster light;
    light.ApplyDefaultScheme(0);
    EXPECT_EQ(light.GetColor("BandwidthWnd_OutgoingBandwidth[1]", 1), 0xC08000u);
    EXPECT_EQ(light.GetColor("OpenNapMessagesWnd_TopText[2]", 1), 0x0000FFu);
    EXPECT_EQ(light.GetColor("ChannelWnd_JoinText", 1), 0x004000u);
}

// The WCAG contrast ratio of two 0x00BBGGRR colours: 1 for the same, 21 for black on white.
double ContrastRatio(uint32_t a, uint32_t b) {
    auto luminance = [](uint32_t c) {
        auto channel = [](uint32_t v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        // Red is the low byte in this colour order. Reading the bytes the other way round would
        // give pure blue red's weight, 0.2126 in place of 0.0722.
        return 0.2126 * channel(c & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) +
               0.0722 * channel((c >> 16) & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21. The
    // lighter colour goes on top, so the order of the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background a window draws a colour key on, by the keys' names: the part of the window the
// key's name begins with when it has a background of its own (a channel window's input line and
// user list, a chat's input line, a bandwidth graph's half), else the window's.
std::string BackgroundKeyOf(const std::string& key, const std::set<std::string>& keys) {
    // "BandwidthWnd_OutgoingBandwidth[1]" splits into "BandwidthWnd_" and "OutgoingBandwidth[1]".
    // Without an underscore, npos + 1 wraps to 0, which leaves the window empty and the whole key
    // as the rest.
    const std::string window = key.substr(0, key.find('_') + 1);
    const std::string rest = key.substr(window.size());
    for (const char* part : {"Lower", "Right", "Top", "Bottom", "Incoming", "Outgoing"}) {
        const std::string background = window + part + "Background";
        // A matching prefix is not enough: "TopicChange" also begins with "Top", so the part
        // counts only if a scheme really has a background key for it.
        if (rest.starts_with(part) && keys.count(background)) return background;
    }
    if (window == "ChannelWnd_")
        return window + (rest.starts_with("ColorSpeed") ? "RightBackground" : "LeftBackground");
    if (window == "PrivateChatWnd_") return window + "TopBackground";
    return window + "Background";
}

// Every text, line and mark of both built-in schemes stands out from the background it is
// drawn on by at least 3:1, so that no label is hard to read. A background a scheme leaves
// unset is black in the windows.
TEST_F(ColorMasterTest, EveryColourOfBothSchemesContrastsWithItsBackground) {
    // Collects the keys of both schemes, so a key is matched to the same background in each, even
    // where only one of them sets it.
    std::set<std::string> keys;
    for (const int scheme : {1, 0})
        for (const auto& c : ui::BuiltinColorScheme(scheme)) keys.insert(c.key);
    for (const int scheme : {1, 0}) {
        SCOPED_TRACE(scheme == 1 ? "dark" : "light");
        std::map<std::string, uint32_t> colours;
        for (const auto& c : ui::BuiltinColorScheme(scheme)) colours[c.key] = c.color;
        size_t checked = 0;
        for (const auto& [key, colour] : colours) {
            // These are areas that something is drawn on, not marks on a background, so the ratio
            // does not apply to them.
            if (key.find("Background") != std::string::npos ||
                key.find("Highlight") != std::string::npos)
                continue;
            const std::string background = BackgroundKeyOf(key, keys);
            // ChannelWnd_LeftBackground, for one, is set in the light scheme only, so dark colours
            // on it are measured against 0. The count check also keeps operator[] from adding keys
            // to the map being walked.
            const uint32_t behind = colours.count(background) ? colours[background] : 0;
            EXPECT_GE(ContrastRatio(colour, behind), 3.0) << key << " on " << background;
            ++checked;
        }
        // Guards against passing with nothing measured, should the filter above ever skip nearly
        // every key.
        EXPECT_GT(checked, 100u);
    }
}

TEST_F(ColorMasterTest, StoredColoursSurviveTheDefaultScheme) {
    TempDir::WriteFile(StoreFile(), kHeader + "TransferWnd_Background=123456\nMy_Own=1\n");
    m_colors.Load();
    EXPECT_EQ(m_colors.GetColor("TransferWnd_Background", 0), 0x123456u);
    EXPECT_EQ(m_colors.GetColor("My_Own", 0), 1u);
    // The dark scheme has 278 keys. The file already supplied one of them and added My_Own, which
    // makes 279.
    EXPECT_EQ(m_colors.Count(), 279u);
    // The one value taken for "missing" is filled in like a missing key.
    m_colors.SetColor("TransferWnd_Background", CColorMaster::kMissing, true);
    m_colors.ApplyDefaultScheme(1);
    EXPECT_EQ(m_colors.GetColor("TransferWnd_Background", 5), 0u);
}

TEST_F(ColorMasterTest, DamagedStoreKeepsWhatWasReadBeforeTheDamage) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t own;  // My_Own afterwards, 7 when absent
        bool kept;     // set aside as colors.dat.bad at the next save
    };
    const Case cases[] = {
        {"wrong version", std::string("\xD2\xFB\x01\x00\nMy_Own=1\n", 13), 7, true},
        {"no newline after the version", std::string("\xD1\xFB\x01\x00 My_Own=1\n", 15), 7, true},
        {"entry cut short", kHeader + "My_Own=2\nOther=3", 2, true},
        {"key without value", kHeader + "My_Own=2\nBroken", 2, true},
        {"value stops at the first non-hex", kHeader + "My_Own=1fzz\n", 0x1F, false},
        {"empty file", "", 7, true},
        {"random bytes", "\x8f\x01zz\xff\x00\x13 no colours here", 7, true},
    };
    const std::string bad = StoreFile() + ".bad";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows whether the older file is replaced, as it must be after damage, or left alone when
        // the store was readable.
        TempDir::WriteFile(bad, "an older .bad");
        TempDir::WriteFile(StoreFile(), c.bytes);
        CColorMaster colors;
        colors.Load();
        EXPECT_EQ(colors.GetColor("My_Own", 7), c.own);
        // "Other=3" has no newline after it, so it may have lost digits and is not taken, although
        // the entry before it is kept.
        EXPECT_EQ(colors.GetColor("Other", 7), 7u);
        EXPECT_EQ(colors.GetColor("SearchWnd_Text", 7), 0xFFFFFFu) << "the scheme fills the rest";
        // The first save moves the damaged file aside. The second finds a good colors.dat and must
        // not move that one over the kept copy.
        colors.SetColor("Chosen_Later", 5);  // saves
        colors.SetColor("Chosen_Later", 6);  // saves again; the kept file stays as it was
        EXPECT_EQ(TempDir::ReadFile(bad), c.kept ? c.bytes : "an older .bad");
        CColorMaster later;
        later.Load();
        EXPECT_EQ(later.GetColor("Chosen_Later", 0), 6u);
        std::filesystem::remove(bad);
    }
}

TEST_F(ColorMasterTest, FifosLinksAndHugeFilesAreRefusedWithoutWaiting) {
    const std::string fifo = m_dir.File("x.clr");
    // Opening a FIFO for reading normally waits until a writer appears, so a missing check would
    // show up as a hanging test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string scheme = m_dir.File("real.clr");
    TempDir::WriteFile(scheme, kHeader + "Imported_Key=abc\n");
    const std::string link = m_dir.File("link.clr");
    // The link leads to a valid scheme file, so a refusal can only be due to its being a link.
    std::filesystem::create_symlink(scheme, link);
    const std::string huge = m_dir.File("huge.clr");
    TempDir::WriteFile(huge, "");
    // Extending an empty file with truncate gives it a size of 50 MiB without writing that much
    // data.
    ASSERT_EQ(truncate(huge.c_str(), 50 * 1024 * 1024), 0);

    // As an import (given at start or handed over by a second start).
    for (const std::string& path : {fifo, link, huge}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(CColorMaster::CheckSchemeFile(path));
        CColorMaster colors;
        colors.Load(path);  // returns: nothing blocks on the FIFO
        // A refused import leaves the store entirely empty: the default scheme is not filled in
        // either.
        EXPECT_EQ(colors.Count(), 0u);
        EXPECT_FALSE(StoreExists());
    }

    // As colors.dat: refused like a damaged one and set aside at the next save.
    for (const std::string& path : {fifo, link, huge}) {
        SCOPED_TRACE("colors.dat " + path);
        // rename moves the FIFO or the link itself and not what it leads to, so colors.dat takes
        // on that file type.
        std::filesystem::rename(path, StoreFile());
        CColorMaster colors;
        colors.Load();
        EXPECT_EQ(colors.GetColor("Imported_Key", 0), 0u);
        EXPECT_EQ(colors.GetColor("SearchWnd_Text", 7), 0xFFFFFFu);
        ASSERT_TRUE(colors.Save());
        // Moves the kept file back under its old name to be examined. If nothing had been set
        // aside, rename would throw and fail the test.
        std::filesystem::rename(StoreFile() + ".bad", path);
        struct stat st {};
        // lstat describes the link itself, where stat would follow it and report a regular file.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        if (path == fifo) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else if (path == link) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_EQ(st.st_size, 50 * 1024 * 1024);
        }
        std::filesystem::remove(StoreFile());
    }
}

TEST_F(ColorMasterTest, FieldLengthsAreBounded) {
    const std::string longestKey(CColorMaster::kMaxField - 1, 'k');
    const std::string tooLongKey(CColorMaster::kMaxField, 'k');
    // kMaxField - 2 zeros and a "5" make kMaxField - 1 characters, the longest accepted field.
    // Leading zeros leave the value at 5, and one more zero in the last case makes it too long.
    const std::string longestValue = std::string(CColorMaster::kMaxField - 2, '0') + "5";
    struct Case {
        const char* name;
        std::string body;
        bool firstRead;
        bool secondRead;
    };
    const Case cases[] = {
        {"longest key", "First=1\n" + longestKey + "=2\nSecond=3\n", true, true},
        {"key too long", "First=1\n" + tooLongKey + "=2\nSecond=3\n", true, false},
        {"longest value", "First=1\nSecond=" + longestValue + "\n", true, true},
        {"value too long", "First=1\nSecond=0" + longestValue + "\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CColorMaster colors;
        // Parse reports failure when it meets a field that is too long, but keeps the entries read
        // before it, so First is there in every case.
        EXPECT_EQ(colors.Parse(kHeader + c.body), c.firstRead && c.secondRead);
        EXPECT_EQ(colors.GetColor("First", 0) == 1, c.firstRead);
        EXPECT_EQ(colors.GetColor("Second", 0) != 0, c.secondRead);
    }
}

TEST_F(ColorMasterTest, SchemeFileSizeLimitIsExact) {
    // The limit is exclusive: a file one byte below it is accepted and one of exactly that size is
    // refused.
    for (size_t size : {CColorMaster::kSchemeFileLimit - 1, CColorMaster::kSchemeFileLimit}) {
        SCOPED_TRACE(size);
        // The accepted round leaves a colors.dat behind, which would spoil the check that a
        // refused import writes none.
        std::filesystem::remove(StoreFile());
        // Padding entries of 16 bytes, and one of the right length to end exactly at size.
        std::string file = kHeader + "Imported_Key=abc\n";
        // "Pad100000=abcde" and its newline are 16 bytes. The loop stops with 41 to 56 bytes still
        // to fill, so the subtraction below cannot go under zero.
        for (int n = 0; file.size() + 16 + 40 < size; ++n)
            file += "Pad" + std::to_string(100000 + n) + "=abcde\n";
        // "Last" and "=ff" with its newline take 8 bytes, and the run of x makes up the rest to
        // end exactly at size.
        file += "Last" + std::string(size - file.size() - 8, 'x') + "=ff\n";
        ASSERT_EQ(file.size(), size);
        const std::string path = m_dir.File("scheme.clr");
        TempDir::WriteFile(path, file);

        const bool accepted = size < CColorMaster::kSchemeFileLimit;
        EXPECT_EQ(CColorMaster::CheckSchemeFile(path), accepted);
        CColorMaster colors;
        colors.Load(path);
        EXPECT_EQ(colors.GetColor("Imported_Key", 0), accepted ? 0xABCu : 0u);
        EXPECT_EQ(colors.GetColor("Pad100000", 0), accepted ? 0xABCDEu : 0u);
        EXPECT_EQ(colors.Count() == 0, !accepted) << "a refused file changes nothing";
        EXPECT_EQ(StoreExists(), accepted) << "an imported scheme becomes colors.dat";
    }
    EXPECT_FALSE(CColorMaster::CheckSchemeFile(m_dir.File("missing.clr")));
    EXPECT_FALSE(CColorMaster::CheckSchemeFile(m_dir.Path())) << "a folder is no scheme file";
}

TEST_F(ColorMasterTest, SchemeFileWithCrLfLineEndsImportsItsKeys) {
    const std::string path = m_dir.File("dos.clr");
    // The empty line before My_Own must be passed over without ending the import.
    TempDir::WriteFile(
        path, kHeader + "TransferWnd_Background=ff\r\nSearchWnd_Text=ff00\r\n\r\nMy_Own=3\r\n");
    m_colors.Load(path);
    EXPECT_EQ(m_colors.GetColor("TransferWnd_Background", 0), 0xFFu);
    EXPECT_EQ(m_colors.GetColor("SearchWnd_Text", 0), 0xFF00u);
    EXPECT_EQ(m_colors.GetColor("My_Own", 0), 3u);
    // If only the "\r" ended a value, the "\n" left over would become the first character of the
    // next key. The fallback shows that no such key exists.
    EXPECT_EQ(m_colors.GetColor("\nSearchWnd_Text", 0x42), 0x42u);
}

TEST_F(ColorMasterTest, ImportMergesIntoColorsDatAndALaterStartReadsTheSame) {
    m_colors.Load();  // the start-up load: every scheme key is held
    // This quiet change exists only in memory and the theme does not name it, so it tells merging
    // from replacing.
    m_colors.SetColor("ChannelWnd_MessageText", 0x010101, true);
    const std::string path = m_dir.File("theme.clr");
    TempDir::WriteFile(path,
                       kHeader + "SearchWnd_Text=aa\nTransferWnd_Background=bb\nTheme_Extra=cc\n");
    m_colors.Load(path);

    const auto entries = m_colors.Entries();
    ASSERT_GE(entries.size(), 3u);
    // Each entry read goes to the front, so the file's last line comes first and its first line
    // third.
    EXPECT_EQ(entries[0], std::make_pair(std::string("Theme_Extra"), 0xCCu));
    EXPECT_EQ(entries[1], std::make_pair(std::string("TransferWnd_Background"), 0xBBu));
    EXPECT_EQ(entries[2], std::make_pair(std::string("SearchWnd_Text"), 0xAAu));
    EXPECT_EQ(m_colors.GetColor("ChannelWnd_MessageText", 0), 0x010101u) << "imports merge";
    // The import saves the whole merged store and not just the three keys of the theme.
    EXPECT_EQ(StoreBytes(), m_colors.Serialize());

    // Reading puts each entry in front, so the order turns over; the colours are the same.
    CColorMaster later;
    later.Load();
    auto sorted = entries;
    auto read = later.Entries();
    std::sort(sorted.begin(), sorted.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, sorted);
}

TEST_F(ColorMasterTest, SetColorSavesAndNotifiesUnlessQuiet) {
    // The listener never registers itself in this test: deriving from CColorListener is enough for
    // it to be told.
    struct Counter : CColorListener {
        void OnColorsChanged() override { ++calls; }
        int calls = 0;
    } counter;
    m_colors.SetColor("A_B", 1, true);
    EXPECT_FALSE(StoreExists());
    EXPECT_EQ(counter.calls, 0);
    m_colors.SetColor("A_B", 2);
    // Nothing was loaded, so no scheme colours are held and the file has this single entry.
    EXPECT_EQ(StoreBytes(), kHeader + "A_B=2\n");
    EXPECT_EQ(counter.calls, 1);
}

TEST_F(ColorMasterTest, UnwritableStoreIsIgnored) {
    // The folder does not exist, so writing must fail, while the new colour still holds in memory.
    g_programDir = m_dir.Path() + "/missing-folder/";
    m_colors.SetColor("A_B", 1);
    EXPECT_FALSE(m_colors.Save());
    EXPECT_EQ(m_colors.GetColor("A_B", 0), 1u);
}

TEST(ColorListenerTest, ListenerMayDestroyAnotherDuringTheWalk) {
    struct Listener : CColorListener {
        void OnColorsChanged() override {
            ++calls;
            // Destroys the other listener while NotifyAll is still going through them. A walk over
            // a list copied beforehand would then call a deleted object.
            victim.reset();
        }
        std::unique_ptr<CColorListener> victim;
        int calls = 0;
    };
    struct Plain : CColorListener {
        void OnColorsChanged() override { ++*calls; }
        // The count lives outside the object, so it can still be read after the listener is gone.
        int* calls;
    };
    int plainCalls = 0;
    Listener killer;  // registered first, so told first
    auto plain = std::make_unique<Plain>();
    plain->calls = &plainCalls;
    killer.victim = std::move(plain);
    CColorListener::NotifyAll();
    EXPECT_EQ(killer.calls, 1);
    EXPECT_EQ(plainCalls, 0) << "a destroyed listener is not told";
}

}  // namespace
