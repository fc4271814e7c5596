// The twelve colour pages' tables: every key a cell names is a key of the built-in schemes, the
// cells lie on the page without overlapping, the generated grids put each index where its
// neighbours expect it, and the two bandwidth graphs' crossed category indices.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/LanguageTable.h"
#include "settings/ColorPreviewTables.h"
#include "settings/SettingsTree.h"
#include "support/ServicesFixture.h"
#include "ui/BuiltinColorSchemes.h"

namespace {

// Checks the static layout data behind the colour pages without drawing anything. One test ties
// the page order to the settings tree, one sweeps each entry for bounds, overlap and known keys,
// and two pin chosen cells to exact rectangles, labels and indices. Labels are resolved through
// the language table that the services scope publishes, so the defaults are loaded before each
// test. Moving a cell, renaming a key or changing a default label means updating the expected
// values here.
class ColorPreviewTablesTest : public ::testing::Test {
  protected:
    void SetUp() override { language.LoadDefaults(); }

    // The entry of the key on the page; fails the test when there is none.
    static const ColorPageEntry* Cell(std::string_view page, std::string_view key) {
        // A missing page and a missing key both record a failure and return null, so a caller has
        // to test the pointer but need not report anything itself.
        const ColorPreviewPage* table = FindColorPreviewPage(page);
        EXPECT_NE(table, nullptr) << page;
        if (!table) return nullptr;
        for (const ColorPageEntry& e : table->entries)
            if (e.key == key) return &e;
        ADD_FAILURE() << "no " << key << " on " << page;
        return nullptr;
    }

    CLanguageTable language;
    ServicesFixture scope{{.language = &language}};
};

TEST_F(ColorPreviewTablesTest, ThePagesAreTheTreesAppearanceChildrenInOrder) {
    const std::vector<ColorPreviewPage>& pages = ColorPreviewPages();
    // An assert, because the loop below uses the same index to reach into kSettingsPages.
    ASSERT_EQ(pages.size(), 12u);
    for (size_t i = 0; i < pages.size(); ++i) {
        // The tree runs one ahead of the tables: page 0 pairs with kSettingsPages[1] and page 11
        // with kSettingsPages[12]. An entry inserted in the tree before or among these breaks the
        // pairing.
        EXPECT_EQ(pages[i].pageKey, kSettingsPages[i + 1].key);
        // Compares addresses, so the lookup has to return the element of the shared list and not a
        // copy.
        EXPECT_EQ(FindColorPreviewPage(pages[i].pageKey), &pages[i]);
    }
    EXPECT_EQ(FindColorPreviewPage("Appearance"), nullptr) << "the Appearance page has no cells";
    EXPECT_EQ(FindColorPreviewPage("appearance_search"), nullptr) << "keys compare exactly";
}

TEST_F(ColorPreviewTablesTest, EveryCellsKeyIsABuiltinSchemeKeyAndEveryCellFitsItsPage) {
    // The union of both schemes. If it is no larger than the light scheme, the dark one brings no
    // key of its own.
    std::set<std::string> schemeKeys;
    for (int scheme : {0, 1})
        for (const ui::SchemeColor& c : ui::BuiltinColorScheme(scheme)) schemeKeys.insert(c.key);
    // The light scheme holds every key; the dark one lacks four.
    ASSERT_EQ(schemeKeys.size(), ui::BuiltinColorScheme(0).size());

    std::map<std::string, size_t> cellsPerPage;
    for (const ColorPreviewPage& page : ColorPreviewPages()) {
        SCOPED_TRACE(std::string(page.pageKey));
        // Starts empty for each page: a key may appear on two pages but not twice on one.
        std::set<std::string> keys;
        for (size_t i = 0; i < page.entries.size(); ++i) {
            const ColorPageEntry& e = page.entries[i];
            SCOPED_TRACE(e.IsHeading() ? "heading " + std::to_string(e.textSlot) : e.key);
            EXPECT_FALSE(ColorEntryLabel(e).empty());
            EXPECT_GE(e.rect.left, 0);
            EXPECT_GE(e.rect.top, 0);
            EXPECT_LE(e.rect.right, 206);
            EXPECT_LE(e.rect.bottom, 203);
            EXPECT_LT(e.rect.left, e.rect.right);
            EXPECT_LT(e.rect.top, e.rect.bottom);
            // Comparing with the earlier entries covers each pair once, headings included.
            for (size_t j = 0; j < i; ++j) {
                const DialogRect& o = page.entries[j].rect;
                // Edges may touch: a cell ending at 82 and one starting at 82 are apart, since
                // right and bottom lie just outside the cell.
                const bool apart = e.rect.right <= o.left || o.right <= e.rect.left ||
                                   e.rect.bottom <= o.top || o.bottom <= e.rect.top;
                EXPECT_TRUE(apart) << "overlaps entry " << j;
            }
            // Headings have passed the label, bounds and overlap checks by now; they name no
            // scheme key and are left out of the count.
            if (e.IsHeading()) continue;
            ++cellsPerPage[std::string(page.pageKey)];
            EXPECT_TRUE(schemeKeys.count(e.key)) << "not a scheme key";
            EXPECT_TRUE(keys.insert(e.key).second) << "twice on the page";
            // Pages with another look are exempt: the Network page's OpenNapProtocolWnd_PMBox is
            // expected below with a swatch width of 0, which this range would reject.
            if (page.look == ColorPageLook::Rows) {
                EXPECT_GE(e.swatchWidth, 8);
                EXPECT_LE(e.swatchWidth, 80);
            }
        }
    }
    const std::map<std::string, size_t> expected = {
        {"Appearance_Network", 6},      {"AppearanceOpenNapServerMsgs", 6},
        {"Appearance_SharedFiles", 70}, {"Appearance_ChannelList", 3},
        {"Appearance_Channel", 25},     {"Appearance_Search", 62},
        {"Appearance_Hotlist", 6},      {"Appearance_Browse", 47},
        {"Appearance_PrivateChat", 7},  {"Appearance_IgnoredUsers", 3},
        {"Appearance_Transfers", 23},   {"Appearance_Bandwidth", 22},
    };
    // Comparing whole maps also catches a page that is missing or has been added.
    EXPECT_EQ(cellsPerPage, expected);
}

TEST_F(ColorPreviewTablesTest, TheGridsPutEachIndexInItsRowAndColumn) {
    struct Case {
        const char* page;
        const char* key;
        DialogRect rect;
        int swatch;
        const char* label;
    };
    // The bitrate grids fill row by row. On the search page, five columns are 40 apart and rows 11
    // apart: index 39 is row 7, column 4, so left is 2 + 4 * 40 = 162 and top is 115 + 7 * 11 =
    // 192. The shared files page has six columns and rows of 10, which puts index 7 in row 1,
    // column 1. The label is ten times the index. Speed cells are 47 wide for indices 0, 3 and 4,
    // but 64 or 65 for 8 to 10.
    const Case cases[] = {
        {"Appearance_SharedFiles", "SharedFilesWnd_ColorVBitrate[0]", {2, 72, 33, 82}, 8, "0"},
        {"Appearance_SharedFiles", "SharedFilesWnd_ColorVBitrate[7]", {35, 82, 66, 92}, 8, "70"},
        {"Appearance_SharedFiles", "SharedFilesWnd_ColorBitrate[31]", {35, 192, 66, 202}, 8, "310"},
        {"Appearance_SharedFiles",
         "SharedFilesWnd_ColorBitrate[17]",
         {168, 162, 200, 172},
         8,
         "170"},
        {"Appearance_Search", "SearchWnd_ColorBitrate[0]", {2, 115, 40, 126}, 20, "0"},
        {"Appearance_Search", "SearchWnd_ColorBitrate[39]", {162, 192, 200, 203}, 20, "390"},
        {"Appearance_Browse", "BrowseWnd_ColorBitrate[12]", {82, 104, 120, 115}, 20, "120"},
        {"Appearance_Search", "SearchWnd_ColorSpeed[3]", {153, 68, 200, 79}, 25, "33.6"},
        {"Appearance_Search", "SearchWnd_ColorSpeed[10]", {135, 90, 200, 101}, 25, "T3+"},
        {"Appearance_Channel", "ChannelWnd_ColorSpeed[0]", {2, 144, 49, 155}, 25, "Unk"},
        {"Appearance_Channel", "ChannelWnd_ColorSpeed[8]", {2, 168, 67, 179}, 25, "DSL"},
        {"Appearance_Transfers", "TransferWnd_ColorSpeed[4]", {2, 174, 49, 185}, 25, "56K"},
        {"Appearance_Transfers", "TransferWnd_ColorSpeed[9]", {69, 186, 133, 197}, 25, "T1"},
        {"Appearance_Transfers", "TransferWnd_PMBox", {2, 132, 200, 143}, 80, "+/- Button"},
        {"Appearance_Transfers",
         "TransferWnd_BusyQueuableText",
         {2, 48, 200, 59},
         80,
         "Download Busy (Queuable) Text"},
        {"AppearanceOpenNapServerMsgs",
         "OpenNapMessagesWnd_BottomBackground",
         {2, 104, 200, 116},
         50,
         "Bottom Input Background"},
        {"Appearance_Network",
         "OpenNapProtocolWnd_PMBox",
         {29, 131, 176, 144},
         0,
         "Expand/Collaspe Box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const ColorPageEntry* e = Cell(c.page, c.key);
        // Cell has already recorded the failure, so the remaining cases still run.
        if (!e) continue;
        EXPECT_EQ(e->rect, c.rect);
        EXPECT_EQ(e->swatchWidth, c.swatch);
        EXPECT_EQ(ColorEntryLabel(*e), c.label);
    }
}

TEST_F(ColorPreviewTablesTest, TheBandwidthGraphsCrossTheirUploadAndDownloadIndices) {
    // Label -> key, per graph: the incoming graph's uploads are category 1, the outgoing graph's
    // category 7, and the other way round for downloads.
    const ColorPreviewPage* page = FindColorPreviewPage("Appearance_Bandwidth");
    ASSERT_NE(page, nullptr);
    std::map<std::string, std::string> incoming, outgoing;
    for (const ColorPageEntry& e : page->entries) {
        // The left edge decides the graph: below 101 is incoming, the rest outgoing. Keying by
        // label means that a label used twice in one graph overwrites itself and shows up in the
        // size checks at the end.
        if (e.IsHeading()) continue;
        (e.rect.left < 101 ? incoming : outgoing)[ColorEntryLabel(e)] = e.key;
    }
    EXPECT_EQ(incoming["Uploads"], "BandwidthWnd_IncomingBandwidth[1]");
    EXPECT_EQ(outgoing["Uploads"], "BandwidthWnd_OutgoingBandwidth[7]");
    EXPECT_EQ(incoming["Downloads"], "BandwidthWnd_IncomingBandwidth[7]");
    EXPECT_EQ(outgoing["Downloads"], "BandwidthWnd_OutgoingBandwidth[1]");
    // Both key prefixes, such as "BandwidthWnd_IncomingBandwidth", are 30 characters long, so what
    // is compared is the index in brackets.
    for (const char* label : {"ZOL Primary", "OpenNap Traffic", "Other"})
        EXPECT_EQ(incoming[label].substr(30), outgoing[label].substr(30)) << label;
    EXPECT_EQ(incoming["Other"], "BandwidthWnd_IncomingBandwidth[0]");
    EXPECT_EQ(incoming["Background"], "BandwidthWnd_IncomingBackground");
    EXPECT_EQ(outgoing["Labels"], "BandwidthWnd_OutgoingText");
    // 11 labels in each graph account for the 22 cells counted for this page above.
    EXPECT_EQ(incoming.size(), 11u);
    EXPECT_EQ(outgoing.size(), 11u);
}

}  // namespace
