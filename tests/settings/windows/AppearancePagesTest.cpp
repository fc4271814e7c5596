// The appearance pages of the Settings window offscreen: clicks on the colour pages pick the key
// of the cell under them, a pick is saved and shown at once by the open windows, the scheme
// buttons ask first, a saved scheme loads back as the same colours, the language buttons and the
// three fonts write what the next start reads, the link takes clicks on its left part, and a
// grab of every page.
#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/LanguageTable.h"
#include "mainwnd/windows/BandwidthWnd.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/FontDescription.h"
#include "mainwnd/windows/MasterWnd.h"
#include "mainwnd/windows/WindowMakers.h"
#include "search/windows/SearchWnd.h"
#include "settings/windows/ColorMasterPage.h"
#include "settings/windows/ColorPreviewPage.h"
#include "settings/windows/ColorRow.h"
#include "settings/windows/SettingsWindowFixture.h"
#include "settings/windows/SettingsWnd.h"
#include "support/RecordingBrowser.h"
#include "tests/mainwnd/MainFakes.h"
#include "tests/mainwnd/WindowKinds.h"
#include "ui/BuiltinColorSchemes.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

using settingstest::SettingsWindowFixture;
using testsupport::TempDir;

// The length is passed because the text holds a zero byte: the constructor without it would stop
// there and give three bytes instead of five.
const std::string kStoreHeader("\xD1\xFB\x01\x00\n", 5);

// Works in two set-ups. After OpenMain the Settings window is reached through the main window, so
// other open panels can be checked too; without it OpenSettings keeps one free-standing window and
// turns its pages. The tests queue answers in prompts, act on a page with real clicks, then
// compare colors, settings and the files under dir.
class AppearancePagesTest : public SettingsWindowFixture {
  protected:
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        CSettingsWnd::Register();
    }
    void TearDown() override {
        // Deleting null does nothing, so tests that open no main window pass through here as well.
        // The main window goes first, while its makers, its tray probe and fakes still exist:
        // fakes is a member and is freed after this method has run.
        delete main.data();
        // The makers and the tray probe live outside the fixture object; left as they are, they
        // would carry over into the next test of the same process.
        WindowMakers() = CWindowMakers{};
        CMasterWnd::SetTrayProbe({});
        SettingsWindowFixture::TearDown();
    }

    // The real main window with stand-in subsystems, the bandwidth and search panels and the
    // Settings window.
    CMasterWnd& OpenMain() {
        maintest::RegisterTestWindows();
        CBandwidthWnd::Register();
        CSearchWnd::Register();
        CSettingsWnd::Register();
        fakes = std::make_unique<maintest::FakeSubsystems>(log);
        // The path ends in two slashes here, while ASavedSchemeLoadsBackAsTheSameColours expects
        // the file chooser to start at the same path with one.
        fakes->folder.path = dir.Path() + "/incoming//";
        CMasterWnd::SetTrayProbe([] { return true; });
        main = new CMasterWnd();
        // EXPECT, here and in the helpers below, because the ASSERT macros return without a value
        // and so do not compile in a function that returns one.
        EXPECT_TRUE(main->CreateFrame());
        Settle();
        return *main;
    }
    // The Settings window on that page, through the main window when it is open.
    CSettingsWnd& OpenSettings(const std::string& page) {
        // The main window makes its own Settings window, so it has to be looked up by type among
        // the floating ones. If none is found, the code goes on to the free-standing window below.
        if (main) {
            EXPECT_TRUE(main->ShowSettings(page));
            for (CFloatWnd* w : main->FloatWnds())
                if (auto* settingsWnd = dynamic_cast<CSettingsWnd*>(w)) {
                    Settle();
                    return *settingsWnd;
                }
        }
        // A second call turns the page of the existing window instead of making another. The
        // QPointer reads null once that window is destroyed, and the next call then makes a new
        // one.
        if (window) {
            window->SelectPage(page);
        } else {
            window = new CSettingsWnd();
            EXPECT_TRUE(window->Create(page));
        }
        Settle();
        return *window;
    }
    CColorPreviewPage& ColorPage(const std::string& page) {
        auto* shown = qobject_cast<CColorPreviewPage*>(OpenSettings(page).CurrentPage());
        EXPECT_NE(shown, nullptr) << page;
        return *shown;
    }
    CColorMasterPage& AppearancePage() {
        auto* shown = qobject_cast<CColorMasterPage*>(OpenSettings("Appearance").CurrentPage());
        EXPECT_NE(shown, nullptr);
        return *shown;
    }
    // Horizontal and vertical units are converted separately, so positions in the tests can be
    // written in the dialog units of the page layouts and hold for whatever pixel size these give.
    static QPoint Pixels(int x, int y) { return QPoint(ui::DialogUnitsX(x), ui::DialogUnitsY(y)); }
    // One fixed pixel format without alpha: QImage takes images of different formats as unequal,
    // and the expected image in the link text's test is built in this format.
    static QImage Grab(QWidget& w) {
        return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    static QColor Color(uint32_t ref) { return ui::ToQColor(ref); }
    // Reads the file and not colors, so a comparison shows what was really saved.
    std::string Store() const { return TempDir::ReadFile(CColorMaster::StorePath()); }
    // The colours of colors.dat, by key.
    std::vector<std::pair<std::string, uint32_t>> StoredColours() const {
        // Parsed into an object of its own, which keeps the colours in memory out of the result.
        CColorMaster read;
        EXPECT_TRUE(read.Parse(Store()));
        auto entries = read.Entries();
        // Sorted so that two stores with the same colours compare equal whatever order Entries
        // gives them in.
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    // The incoming graph's background as the bandwidth panel shows it.
    QColor BandwidthBackground() {
        auto* wnd = dynamic_cast<CBandwidthWnd*>(main->FindPanel("BandwidthWnd"));
        EXPECT_NE(wnd, nullptr);
        // An invalid QColor equals none of the colours the tests expect, black included, so a
        // missing panel fails the comparison instead of crashing.
        if (!wnd) return {};
        Settle();
        const QImage image = Grab(*wnd);
        // One pixel stands for the whole background: five to the right of the history's left edge,
        // in the top row inside the graph.
        return image.pixelColor(wnd->Incoming().history.left() + 5, wnd->Incoming().inside.top());
    }

    // Declared before fakes, which is built on it: members are destroyed in reverse order, so the
    // log outlives them.
    maintest::Log log;
    std::unique_ptr<maintest::FakeSubsystems> fakes;
    QPointer<CMasterWnd> main;
    QPointer<CSettingsWnd> window;  // the one without a main window
};

// A chooser that opens adds its starting colour to prompts.colorStarts, so the growth of that list
// tells whether a click hit a cell, and the one key then found in colors tells which.
TEST_F(AppearancePagesTest, AClickPicksTheKeyOfTheCellUnderIt) {
    struct Case {
        const char* page;
        int x, y;         // dialog units
        const char* key;  // none: no chooser opens
    };
    // Many positions sit close to an edge. On the network page 175,143 still picks the PMBox
    // colour, while one unit further right (176,143) picks nothing, and neither does y 144. On the
    // search page x 66 belongs to the first cell and x 69 to the second, with 68 in the gap. On
    // the bandwidth page the row at y 61 gives incoming 1 on the left but outgoing 7 on the right;
    // outgoing 1 comes twelve units lower, at y 73.
    const Case cases[] = {
        // The label part of a cell and its swatch pick the same key.
        {"Appearance_Search", 3, 1, "SearchWnd_Background"},
        {"Appearance_Search", 66, 11, "SearchWnd_Background"},
        {"Appearance_Search", 69, 0, "SearchWnd_Highlight"},
        // Between two cells and on a heading: nothing.
        {"Appearance_Search", 68, 6, nullptr},
        {"Appearance_Search", 100, 60, nullptr},
        {"Appearance_Search", 163, 193, "SearchWnd_ColorBitrate[39]"},
        {"Appearance_Search", 100, 91, "SearchWnd_ColorSpeed[9]"},
        // The bandwidth graphs' uploads cross their indices.
        {"Appearance_Bandwidth", 50, 61, "BandwidthWnd_IncomingBandwidth[1]"},
        {"Appearance_Bandwidth", 150, 61, "BandwidthWnd_OutgoingBandwidth[7]"},
        {"Appearance_Bandwidth", 150, 73, "BandwidthWnd_OutgoingBandwidth[1]"},
        {"Appearance_Bandwidth", 101, 61, nullptr},
        // Right and bottom edges lie outside their rows.
        {"Appearance_Network", 29, 41, "OpenNapProtocolWnd_Background"},
        {"Appearance_Network", 175, 143, "OpenNapProtocolWnd_PMBox"},
        {"Appearance_Network", 176, 143, nullptr},
        {"Appearance_Network", 100, 144, nullptr},
        {"Appearance_Network", 28, 50, nullptr},
        {"Appearance_SharedFiles", 36, 83, "SharedFilesWnd_ColorVBitrate[7]"},
        {"Appearance_SharedFiles", 100, 135, nullptr},
        {"Appearance_ChannelList", 100, 96, "ChannelListWnd_Text"},
        {"Appearance_Channel", 150, 195, "ChannelWnd_LowerText"},
        {"Appearance_Transfers", 10, 140, "TransferWnd_PMBox"},
        {"AppearanceOpenNapServerMsgs", 10, 95, nullptr},
        {"AppearanceOpenNapServerMsgs", 10, 110, "OpenNapMessagesWnd_BottomBackground"},
    };
    // Raised before use, so the first case picks 0x00102031 and each later one a colour of its
    // own; a value left from an earlier case cannot pass for the new one.
    uint32_t next = 0x00102030;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        CColorPreviewPage& page = ColorPage(c.page);
        // Emptied after the page is open and before the click, so that a count of 1 proves the
        // pick wrote its own key and no other.
        colors.Clear();
        const size_t choosers = prompts.colorStarts.size();
        // Assigned, not appended: a case that opens no chooser leaves its answer unused, and the
        // next case must not be given it.
        prompts.colors = {++next};
        QTest::mouseClick(&page, Qt::LeftButton, {}, Pixels(c.x, c.y));
        if (!c.key) {
            EXPECT_EQ(prompts.colorStarts.size(), choosers);
            EXPECT_EQ(colors.Count(), 0u);
            continue;
        }
        ASSERT_EQ(prompts.colorStarts.size(), choosers + 1);
        EXPECT_EQ(colors.GetColor(c.key, 0), next);
        EXPECT_EQ(colors.Count(), 1u);
    }
    // Only the left button picks.
    CColorPreviewPage& page = ColorPage("Appearance_Search");
    const size_t choosers = prompts.colorStarts.size();
    // The same point as in the first case, where the left button picks a key, so the button is the
    // one difference.
    QTest::mouseClick(&page, Qt::RightButton, {}, Pixels(3, 1));
    EXPECT_EQ(prompts.colorStarts.size(), choosers);
}

TEST_F(AppearancePagesTest, APickIsSavedAndEveryOpenWindowShowsIt) {
    OpenMain();
    colors.Clear();
    colors.SetColor("BandwidthWnd_IncomingBackground", 0x00FFFFFF, true);
    // A key that has nothing to do with the pick; the expected file below shows that saving one
    // colour keeps the others.
    colors.SetColor("Other_Key", 0x5, true);
    main->ShowBandwidthWnd();
    // White before the pick, so the later check cannot pass on a background that had the picked
    // colour from the start.
    EXPECT_EQ(BandwidthBackground(), Color(0x00FFFFFF));

    CColorPreviewPage& page = ColorPage("Appearance_Bandwidth");
    ASSERT_TRUE(page.isVisible());
    prompts.colors = {0x00A01020};
    QTest::mouseClick(&page, Qt::LeftButton, {}, Pixels(10, 30));
    ASSERT_EQ(prompts.colorStarts, std::vector<uint32_t>{0x00FFFFFF}) << "preset to the colour";
    // Colours are written as lower-case hex without leading zeros: 0x00A01020 becomes a01020 and
    // 0x5 becomes 5.
    EXPECT_EQ(Store(), kStoreHeader + "BandwidthWnd_IncomingBackground=a01020\nOther_Key=5\n");
    EXPECT_EQ(BandwidthBackground(), Color(0x00A01020));
    // The page's own swatch shows it too.
    const ColorPageEntry& cell = page.Table().entries[1];
    ASSERT_EQ(cell.key, "BandwidthWnd_IncomingBackground");
    Settle();
    // The frame is cut back by one pixel on each side, which leaves the filled part of the swatch;
    // its middle is the pixel compared.
    const QRect swatch = LayOutColorRow(cell.swatchWidth, CColorPreviewPage::EntryRect(cell))
                             .swatchFrame.adjusted(1, 1, -1, -1);
    EXPECT_EQ(Grab(page).pixelColor(swatch.center()), Color(0x00A01020));

    // A cancelled chooser, and a choice made while the program closes, change nothing.
    const std::string before = Store();
    prompts.colors = {std::nullopt};
    QTest::mouseClick(&page, Qt::LeftButton, {}, Pixels(10, 30));
    // A global flag, so it has to be set back before the test ends. PickColor is called directly
    // here, without a click on the page.
    g_appClosing = true;
    prompts.colors = {0x00000001};
    PickColor("BandwidthWnd_IncomingBackground", &page);
    g_appClosing = false;
    EXPECT_EQ(Store(), before);
    // The first pick, the cancelled one and the one during closing. The chooser therefore opens
    // even while the program closes; it is the answer that is dropped.
    EXPECT_EQ(prompts.colorStarts.size(), 3u);
}

TEST_F(AppearancePagesTest, TheSchemeButtonsAskFirstAndRepaintEveryWindow) {
    OpenMain();
    colors.StartFromScheme(1);
    colors.SetColor("BandwidthWnd_IncomingBackground", 0x00123456);
    main->ShowBandwidthWnd();
    CColorMasterPage& page = AppearancePage();
    const std::string mine = Store();
    ASSERT_EQ(BandwidthBackground(), Color(0x00123456));

    // Builds the expected file from a fresh object holding nothing but the scheme, so a reset that
    // kept the user's 0x00123456 would not match it.
    auto schemeImage = [](int scheme) {
        CColorMaster fresh;
        fresh.ApplyDefaultScheme(scheme);
        return fresh.Serialize();
    };
    struct Case {
        int button;
        ui::PromptAnswer answer;
        // Empty means the setting must not have been written: the check reads it with -1 as the
        // default and expects that -1 back.
        std::optional<int> setting;
        std::string store;
        uint32_t background;
    };
    // The order matters. The rows answered No expect the user's own colours to be intact, so they
    // come before the rows answered Yes, which replace them.
    const Case cases[] = {
        {CColorMasterPage::kIdLightScheme, ui::PromptAnswer::No, std::nullopt, mine, 0x00123456},
        {CColorMasterPage::kIdDarkScheme, ui::PromptAnswer::No, std::nullopt, mine, 0x00123456},
        {CColorMasterPage::kIdLightScheme, ui::PromptAnswer::Yes, 0, schemeImage(0), 0x00FFFFFF},
        {CColorMasterPage::kIdDarkScheme, ui::PromptAnswer::Yes, 1, schemeImage(1), 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        prompts.messages.clear();
        prompts.buttons.clear();
        prompts.answers = {c.answer};
        page.Button(c.button)->click();
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(
            prompts.messages[0],
            "This will reset all colors to defaults.\r\n\r\nAre you sure you want to do this?");
        EXPECT_EQ(prompts.buttons[0], ui::PromptButtons::YesNoDefaultNo);
        EXPECT_EQ(prompts.icons[0], ui::PromptIcon::Question);
        EXPECT_EQ(settings.GetInt("ColorMaster_DefaultScheme", -1), c.setting.value_or(-1));
        EXPECT_EQ(Store(), c.store);
        EXPECT_EQ(BandwidthBackground(), Color(c.background));
    }
}

TEST_F(AppearancePagesTest, ASavedSchemeLoadsBackAsTheSameColours) {
    OpenMain();
    colors.StartFromScheme(0);
    colors.SetColor("SearchWnd_Highlight", 0x00ABCDEF);
    colors.SetColor("My_Own", 0x7);
    // Taken from colors.dat with one scheme colour changed and one key added that the user made
    // up, so the round trip covers both sorts.
    const auto saved = StoredColours();
    CColorMasterPage& page = AppearancePage();
    const std::string scheme = dir.File("mine.clr");

    // Saved without an extension, the file gets the scheme's.
    prompts.saveFiles = {dir.File("mine")};
    page.Button(CColorMasterPage::kIdSaveScheme)->click();
    ASSERT_EQ(prompts.fileChoosers.size(), 1u);
    EXPECT_EQ(prompts.fileChoosers[0].kind, "save");
    EXPECT_EQ(prompts.fileChoosers[0].title, "Save color scheme to file...");
    EXPECT_EQ(prompts.fileChoosers[0].path, dir.Path() + "/incoming/");
    EXPECT_EQ(prompts.fileChoosers[0].filter, "Color File (*.clr*)");
    EXPECT_EQ(TempDir::ReadFile(scheme), colors.Serialize());

    // Other colours since; loading the file brings the saved ones back, in colors.dat too.
    colors.StartFromScheme(1);
    colors.SetColor("SearchWnd_Highlight", 0x00000001);
    // Without a real difference at this point, the comparison after loading would prove nothing.
    ASSERT_NE(StoredColours(), saved);
    prompts.openFiles = {scheme};
    page.Button(CColorMasterPage::kIdLoadScheme)->click();
    ASSERT_EQ(prompts.fileChoosers.size(), 2u);
    EXPECT_EQ(prompts.fileChoosers[1].kind, "open");
    EXPECT_EQ(prompts.fileChoosers[1].title, "Load color scheme from file...");
    EXPECT_EQ(StoredColours(), saved);
    EXPECT_EQ(colors.GetColor("SearchWnd_Highlight", 0), 0x00ABCDEFu);

    // A cancelled chooser changes nothing.
    const std::string before = Store();
    // No new answer is queued for either chooser, so both count as cancelled. They do open, which
    // brings the total to four.
    page.Button(CColorMasterPage::kIdLoadScheme)->click();
    page.Button(CColorMasterPage::kIdSaveScheme)->click();
    EXPECT_EQ(Store(), before);
    EXPECT_EQ(prompts.fileChoosers.size(), 4u);
}

TEST_F(AppearancePagesTest, ASchemeFileFromElsewhereIsReadWithinItsLimits) {
    colors.StartFromScheme(0);
    CColorMasterPage& page = AppearancePage();
    // A key longer than a field may be ends the reading: what came before it is taken.
    const std::string odd = dir.File("odd.clr");
    // The middle key has kMaxField characters, which is already one too many. The values are hex,
    // so the 12 before it is read as 0x12.
    TempDir::WriteFile(odd, kStoreHeader + "SearchWnd_Text=12\n" +
                                std::string(CColorMaster::kMaxField, 'k') +
                                "=34\nTransferWnd_Text=56\n");
    prompts.openFiles = {odd};
    page.Button(CColorMasterPage::kIdLoadScheme)->click();
    EXPECT_EQ(colors.GetColor("SearchWnd_Text", 0), 0x12u);
    // Getting the default 0x77 back means the key is absent: the reading did not reach the last
    // line, and the load left no earlier value for the key either.
    EXPECT_EQ(colors.GetColor("TransferWnd_Text", 0x77), 0x77u);
    for (const auto& [key, colour] : StoredColours()) EXPECT_LT(key.size(), 64u);

    // A file of the refused size changes nothing.
    const std::string before = Store();
    const std::string big = dir.File("big.clr");
    // The line feeds alone reach the limit; the header's 5 bytes and the line's 18 put the file 23
    // bytes over it. Had it been read, SearchWnd_Text would be 0x99.
    TempDir::WriteFile(big, kStoreHeader + "SearchWnd_Text=99\n" +
                                std::string(CColorMaster::kSchemeFileLimit, '\n'));
    prompts.openFiles = {big};
    page.Button(CColorMasterPage::kIdLoadScheme)->click();
    EXPECT_EQ(Store(), before);
    EXPECT_EQ(colors.GetColor("SearchWnd_Text", 0), 0x12u);
}

TEST_F(AppearancePagesTest, TheLanguageButtonsWriteWhatTheNextStartReads) {
    CColorMasterPage& page = AppearancePage();
    const std::string target = dir.File("language.txt");
    const std::string restart =
        "The language change will take effect the next time you start Tulgo.";
    // Writes a language file of exactly n bytes and returns its path. The entry takes 11 bytes and
    // x fills the rest, so n must be at least 11 or the subtraction wraps round. In this test the
    // name hides the fixture's language, which the font test uses.
    auto language = [&](size_t n) {
        std::string text = "09950Fond\r\n";
        text += std::string(n - text.size(), 'x');
        const std::string path = dir.File("lang" + std::to_string(n) + ".txt");
        TempDir::WriteFile(path, text);
        return path;
    };
    struct Case {
        const char* name;
        int button;
        std::optional<std::string> chosen;
        std::string after;  // language.txt afterwards
        std::string said;   // "" for no message
    };
    const std::string at = language(CLanguageTable::kMaxFileBytes);
    const std::string over = language(CLanguageTable::kMaxFileBytes + 1);
    // The rows build on one another through language.txt. Reset leaves a bare line end, the file
    // one byte over the limit leaves that in place without a message, the file exactly at the
    // limit is copied, and the cancelled and the missing file must both leave that copy alone.
    const Case cases[] = {
        {"reset", CColorMasterPage::kIdResetLanguage, std::nullopt, "\r\n", restart},
        {"65001 bytes", CColorMasterPage::kIdLoadLanguage, over, "\r\n", ""},
        {"65000 bytes", CColorMasterPage::kIdLoadLanguage, at, TempDir::ReadFile(at), restart},
        {"cancelled", CColorMasterPage::kIdLoadLanguage, std::nullopt, TempDir::ReadFile(at), ""},
        {"missing", CColorMasterPage::kIdLoadLanguage, dir.File("gone.txt"), TempDir::ReadFile(at),
         "The language file could not be copied: it could not be read, or language.txt could "
         "not be written. The language stays as it was."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        prompts.icons.clear();
        // Set anew for each row, so an answer that the reset row did not use cannot reach the next
        // one.
        prompts.openFiles = {c.chosen};
        page.Button(c.button)->click();
        EXPECT_EQ(TempDir::ReadFile(target), c.after);
        if (c.said.empty()) {
            EXPECT_TRUE(prompts.messages.empty());
            continue;
        }
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0], c.said);
    }
    EXPECT_EQ(prompts.fileChoosers.back().title, "Load Language From File...");
    EXPECT_EQ(prompts.fileChoosers.back().filter, "Text File (*.txt*)");
}

TEST_F(AppearancePagesTest, AChosenFontIsStoredWithTheLoadedLanguagesChecksum) {
    CColorMasterPage& page = AppearancePage();
    // A new language file waits for the next start: the fonts are chosen under the loaded one.
    const uint32_t loaded = language.Checksum();
    TempDir::WriteFile(dir.File("new.txt"), "09991Andere Schrift...\r\n");
    prompts.openFiles = {dir.File("new.txt")};
    page.Button(CColorMasterPage::kIdLoadLanguage)->click();
    ASSERT_EQ(TempDir::ReadFile(dir.File("language.txt")), "09991Andere Schrift...\r\n");

    struct Case {
        int button;
        const char* key;
        const char* checksumKey;
    };
    const Case cases[] = {
        {CColorMasterPage::kIdNormalFont, "NormalFont", "NormalFontSetLangChecksum"},
        {CColorMasterPage::kIdLargeFont, "LargeFont", "LargeFontSetLangChecksum"},
        {CColorMasterPage::kIdDynamicFont, "DynFont", "DynFontSetLangChecksum"},
    };
    // The three fonts get 12, 13 and 14 pixels, so a button that stored another one's font would
    // be noticed.
    int size = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QFont chosen(QStringLiteral("DejaVu Serif"));
        chosen.setPixelSize(++size);
        chosen.setItalic(true);
        prompts.messages.clear();
        prompts.fonts = {chosen};
        page.Button(c.button)->click();
        const std::optional<FontRecord> stored = FontRecordFromKey(settings.GetString(c.key, ""));
        // Stops the test when the setting is missing or unreadable, as the lines below dereference
        // the record.
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, RecordOfFont(chosen));
        // Checked on its own as well, because the comparison of records would still pass if
        // RecordOfFont lost the size on both sides.
        EXPECT_EQ(stored->pixelSize, size);
        // Settings hold signed numbers, so a checksum above 0x7FFFFFFF comes back negative; the
        // cast restores it, as -1 becomes 0xFFFFFFFF.
        EXPECT_EQ(static_cast<uint32_t>(settings.GetInt(c.checksumKey, 0)), loaded);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0], "Font changes will not be visible until you restart Tulgo.");
    }
    // Cancelled: nothing is stored.
    settings.Remove("NormalFont");
    page.Button(CColorMasterPage::kIdNormalFont)->click();
    EXPECT_EQ(settings.GetString("NormalFont", nullptr), nullptr);
    EXPECT_EQ(prompts.fontStarts.size(), 4u);
}

TEST_F(AppearancePagesTest, TheLinkTakesClicksOnItsLeftPartOnly) {
    testsupport::RecordingBrowser browser(dir.Path());
    settings.SetString("WebSiteHost", "help.invalid");
    CColorMasterPage& page = AppearancePage();
    const QRect link = CColorMasterPage::LinkRect();
    // The link spans x 13 up to but not including 105 and y 194 up to 203. So 20,198 lies in it,
    // 150,198 lies to its right though still on the text, and 20,150 lies above it.
    EXPECT_EQ(link, mainwnd::DialogUnitsRect(QRect(13, 194, 92, 9)));

    // Over the right part of the text (x 105 to 180) the cursor stays as it is.
    QTest::mouseMove(&page, Pixels(150, 198));
    EXPECT_EQ(page.cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(&page, Qt::LeftButton, {}, Pixels(150, 198));
    QTest::mouseMove(&page, Pixels(20, 198));
    EXPECT_EQ(page.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&page, Qt::LeftButton, {}, Pixels(20, 198));
    // The click on the right part came first and is not checked by itself. The list compared next
    // must hold exactly one address, so that earlier click would show up as a second.
    ASSERT_TRUE(browser.WaitForOpened(1, 10000));
    EXPECT_EQ(browser.Opened(),
              std::vector<std::string>{"http://help.invalid/v27/help/language.html"});
    QTest::mouseMove(&page, Pixels(20, 150));
    EXPECT_EQ(page.cursor().shape(), Qt::ArrowCursor);
}

// The text above the link is painted as the page has always read it: the same words drawn the
// same way over the page's face must give the same pixels.
TEST_F(AppearancePagesTest, TheTextAboveTheLinkReadsAsItAlwaysHas) {
    CColorMasterPage& page = AppearancePage();
    const QImage shown = Grab(page);
    const QRect intro = mainwnd::DialogUnitsRect(QRect(11, 185, 169, 9));
    // The same size as the grabbed page, so the text rectangle means the same place in both
    // images.
    QImage expected(shown.size(), QImage::Format_RGB32);
    expected.fill(ui::SystemColor(ui::SysColor::BtnFace));
    QPainter painter(&expected);
    painter.setFont(page.font());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    // The wording has to match to the character, including the missing space after the comma.
    painter.drawText(intro, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QStringLiteral("For more information about language files,visit:"));
    painter.end();
    // A blank patch of the same size. If the expected text drew nothing, for instance for want of
    // a font, two empty areas would match and the test would pass without having seen a word.
    QImage face(intro.size(), QImage::Format_RGB32);
    face.fill(ui::SystemColor(ui::SysColor::BtnFace));
    ASSERT_FALSE(expected.copy(intro) == face) << "the words cover some pixels";
    EXPECT_TRUE(shown.copy(intro) == expected.copy(intro));
}

TEST_F(AppearancePagesTest, TheSchemeSearchOpensASearchForSharedSchemeFiles) {
    OpenMain();
    CColorMasterPage& page = AppearancePage();
    page.Button(CColorMasterPage::kIdSearchSchemes)->click();
    Settle();
    auto* search = dynamic_cast<CSearchWnd*>(main->FindPanel("SearchWnd"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(search->Control(CSearchWnd::kIdText1))->text(),
              QStringLiteral("PUBLIC"));
    EXPECT_TRUE(search->Pending()) << "it searches at its next tick";
}

TEST_F(AppearancePagesTest, EveryPageIsGrabbedWithItsLabelsWhole) {
    colors.StartFromScheme(0);
    // The Appearance page has no colour table and is put in by hand; the others come from
    // ColorPreviewPages, so a page added there is covered without a change here.
    std::vector<std::string> keys = {"Appearance"};
    for (const ColorPreviewPage& table : ColorPreviewPages()) keys.emplace_back(table.pageKey);
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        CSettingsWnd& shown = OpenSettings(key);
        ASSERT_NE(shown.CurrentPage(), nullptr);
        EXPECT_TRUE(Grab(shown).save(ui::ToQString(TULGO_BIN_DIR "/settings_" + key + ".png")));
        // Every label fits its text area.
        if (auto* page = qobject_cast<CColorPreviewPage*>(shown.CurrentPage())) {
            const QFontMetrics metrics(page->font());
            for (const ColorPageEntry& e : page->Table().entries) {
                const QRect rect = CColorPreviewPage::EntryRect(e);
                // The room depends on the kind of entry: an ordinary row has what the swatch
                // leaves, a heading the whole rectangle, and a framed row the stretch up to the
                // split.
                int room = LayOutColorRow(e.swatchWidth, rect).text.width();
                if (e.IsHeading()) {
                    room = rect.width();
                } else if (page->Table().look == ColorPageLook::FramedRows) {
                    // The split is a position on the page, not a width, so the start of the text,
                    // nine pixels into the row, is taken off. With the split at pixel 100 and a
                    // row starting at 20, 71 pixels remain.
                    room = ui::DialogUnitsX(page->Table().framedSplitX) - (rect.left() + 9);
                }
                EXPECT_LE(metrics.horizontalAdvance(ui::ToQString(ColorEntryLabel(e))), room)
                    << ColorEntryLabel(e);
                EXPECT_LE(metrics.height(), rect.height() - 2) << ColorEntryLabel(e);
            }
        } else {
            // A page without a colour table is checked by its buttons instead, whose text must
            // leave eight pixels of the width free.
            for (QPushButton* b : shown.CurrentPage()->findChildren<QPushButton*>())
                EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width() - 8)
                    << b->text().toStdString();
        }
    }
}

}  // namespace
