/*
 * Builds the layout of the colour pages as plain data: rectangles in dialog units, swatch widths,
 * label slots and colour keys. One function per page fills a ColorPreviewPage through the small
 * cell and row helpers, and kPages pairs those functions with their Settings keys.
 * ColorPreviewPages runs them once, on first use, and stamps in the keys; FindColorPreviewPage
 * then hands out pointers into that same list. Nothing is drawn here, and a colour key is only
 * text that has to match the colour store's spelling.
 */
#include "settings/ColorPreviewTables.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "core/LanguageTable.h"

namespace {

using Entries = std::vector<ColorPageEntry>;

// One line of an AddRows table. The left and right edges, the height and the swatch width are
// shared by the whole call, so only the top, the label slot and the key vary.
struct Row {
    int top;
    int slot;
    const char* key;
};

// A cell with a translated label: the fixed text stays empty, and the nonzero slot is what makes
// ColorEntryLabel look the label up.
ColorPageEntry Cell(DialogRect rect, int swatchWidth, int slot, std::string key) {
    return ColorPageEntry{rect, swatchWidth, slot, {}, std::move(key)};
}

// A cell whose label is the same in any language. Slot 0 is the sign for ColorEntryLabel to use
// the text given here.
ColorPageEntry FixedCell(DialogRect rect, int swatchWidth, std::string text, std::string key) {
    return ColorPageEntry{rect, swatchWidth, 0, std::move(text), std::move(key)};
}

// The empty key is what makes this a heading, since IsHeading tests nothing else. The slot must be
// nonzero, or the label would come out empty.
ColorPageEntry Heading(DialogRect rect, int slot) {
    return ColorPageEntry{rect, 0, slot, {}, {}};
}

// Names one colour of a numbered family: "SearchWnd_ColorSpeed" and 3 give
// "SearchWnd_ColorSpeed[3]".
std::string Indexed(std::string_view family, int index) {
    return std::string(family) + "[" + std::to_string(index) + "]";
}

// Rows of one width and height, one below the other at their own tops.
void AddRows(Entries& out, int left, int right, int height, int swatchWidth,
             std::initializer_list<Row> rows) {
    // Tops are absolute, so a table may leave larger gaps between groups, as the server messages
    // page does between 76 and 104.
    for (const Row& r : rows)
        out.push_back(Cell({left, r.top, right, r.top + height}, swatchWidth, r.slot, r.key));
}

// The eleven connection types: four, four and three cells in rows `step` apart.
void AddConnectionTypes(Entries& out, std::string_view family, int top, int step) {
    // The position in this list is the index in the colour key, so reordering the labels would
    // attach them to other colours.
    static constexpr std::array<const char*, 11> kLabels = {
        "Unk", "14.4", "28.8", "33.6", "56K", "64K", "128K", "Cable", "DSL", "T1", "T3+"};
    static constexpr std::array<std::array<int, 2>, 4> kFour = {
        {{2, 49}, {51, 100}, {102, 151}, {153, 200}}};
    static constexpr std::array<std::array<int, 2>, 3> kThree = {{{2, 67}, {69, 133}, {135, 200}}};
    // The first eight cells fill rows 0 and 1, the last three share row 2 with wider columns. With
    // top 144 and step 12, cell 9 ("T1") takes the second wide column, x 69 to 133, and y 168 to
    // 179.
    for (int i = 0; i < 11; ++i) {
        const int row = i < 8 ? i / 4 : 2;
        const std::array<int, 2> x = i < 8 ? kFour[i % 4] : kThree[i - 8];
        const int y = top + row * step;
        out.push_back(FixedCell({x[0], y, x[1], y + 11}, 25, kLabels[i], Indexed(family, i)));
    }
}

// Forty bitrates 0 to 390, five to a row, rows 11 units apart.
void AddBitrateGrid(Entries& out, std::string_view family, int top) {
    // Five columns 38 units wide with 2 units between them.
    static constexpr std::array<std::array<int, 2>, 5> kColumns = {
        {{2, 40}, {42, 80}, {82, 120}, {122, 160}, {162, 200}}};
    // The index fixes place, label and key together. Cell 17 falls in column 2 of row 3, at top +
    // 33, is labelled "170" and has index 17 in its key. The eight rows take 88 units, which the
    // page must leave free below top.
    for (int i = 0; i < 40; ++i) {
        const std::array<int, 2> x = kColumns[i % 5];
        const int y = top + (i / 5) * 11;
        out.push_back(
            FixedCell({x[0], y, x[1], y + 11}, 20, std::to_string(10 * i), Indexed(family, i)));
    }
}

// The library's 32 bitrates 0 to 310, six to a row, rows 10 units apart.
void AddLibraryBitrates(Entries& out, std::string_view family, int top) {
    // The six columns are 31 or 32 units wide, which fills the same span from 2 to 200.
    static constexpr std::array<std::array<int, 2>, 6> kColumns = {
        {{2, 33}, {35, 66}, {68, 100}, {102, 133}, {135, 166}, {168, 200}}};
    // Thirty-two cells make five full rows and two cells in a sixth, 60 units in all. The last,
    // 31, stands in column 1 at top + 50 and is labelled "310". Step and cell height are both 10,
    // so the rows touch.
    for (int i = 0; i < 32; ++i) {
        const std::array<int, 2> x = kColumns[i % 6];
        const int y = top + (i / 6) * 10;
        out.push_back(
            FixedCell({x[0], y, x[1], y + 10}, 8, std::to_string(10 * i), Indexed(family, i)));
    }
}

// The one page drawn with FramedRows. Its third value, 131, is the split between label and swatch
// and lies inside the rows' span of 29 to 176.
ColorPreviewPage NetworkPage() {
    ColorPreviewPage page{{}, ColorPageLook::FramedRows, 131, {}};
    // The swatch width is unused by these rows: the swatch runs from the split to the right edge.
    AddRows(page.entries, 29, 176, 13, 0,
            {{41, 9950, "OpenNapProtocolWnd_Background"},
             {59, 9951, "OpenNapProtocolWnd_Highlight"},
             {77, 9952, "OpenNapProtocolWnd_Offline"},
             {95, 9953, "OpenNapProtocolWnd_Pending"},
             {113, 9954, "OpenNapProtocolWnd_Online"},
             {131, 9955, "OpenNapProtocolWnd_PMBox"}});
    return page;
}

// Rows of 12 units stand 14 apart, with one row's place left empty at 90 to part the upper group
// from the lower.
ColorPreviewPage ServerMessagesPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    AddRows(page.entries, 2, 200, 12, 50,
            {{34, 9600, "OpenNapMessagesWnd_TopBackground"},
             {48, 9601, "OpenNapMessagesWnd_TopText[0]"},
             {62, 9602, "OpenNapMessagesWnd_TopText[1]"},
             {76, 9603, "OpenNapMessagesWnd_TopText[2]"},
             {104, 9604, "OpenNapMessagesWnd_BottomBackground"},
             {118, 9605, "OpenNapMessagesWnd_BottomText"}});
    return page;
}

// The single colours stand in pairs, which AddRows cannot place because it makes one column only,
// so they are pushed one by one. Their slots do not run in drawing order, so they cannot be
// derived from the position.
ColorPreviewPage LibraryPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    Entries& e = page.entries;
    e.push_back(Cell({2, 0, 100, 13}, 30, 9960, "SharedFilesWnd_Background"));
    e.push_back(Cell({102, 0, 200, 13}, 30, 9962, "SharedFilesWnd_Text"));
    e.push_back(Cell({2, 18, 100, 31}, 30, 9961, "SharedFilesWnd_Highlight"));
    e.push_back(Cell({102, 18, 200, 31}, 30, 9963, "SharedFilesWnd_IncompleteText"));
    e.push_back(Cell({2, 36, 100, 49}, 30, 9966, "SharedFilesWnd_PMBox"));
    e.push_back(Cell({102, 36, 200, 49}, 30, 9965, "SharedFilesWnd_PMTrail"));
    e.push_back(Heading({2, 62, 200, 72}, 9969));
    // The first grid covers 72 to 132, exactly up to the second heading; the second covers 142 to
    // 202. Moving one block means moving what follows it.
    AddLibraryBitrates(e, "SharedFilesWnd_ColorVBitrate", 72);
    e.push_back(Heading({2, 132, 200, 142}, 9968));
    AddLibraryBitrates(e, "SharedFilesWnd_ColorBitrate", 142);
    return page;
}

ColorPreviewPage ChannelListPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    AddRows(page.entries, 29, 176, 13, 60,
            {{59, 9300, "ChannelListWnd_Background"},
             {77, 9301, "ChannelListWnd_Highlight"},
             {95, 9302, "ChannelListWnd_Text"}});
    return page;
}

// The densest page: cells are 11 units high and 12 apart, in three groups parted by headings.
// Entries are pushed from top to bottom, which keeps the drawing order equal to the reading order.
ColorPreviewPage ChannelPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    Entries& e = page.entries;
    e.push_back(Cell({2, 0, 200, 11}, 60, 9200, "ChannelWnd_LeftBackground"));
    e.push_back(Cell({2, 12, 100, 23}, 30, 9201, "ChannelWnd_MessageText"));
    e.push_back(Cell({102, 12, 200, 23}, 25, 9202, "ChannelWnd_MessageUserName"));
    AddRows(e, 2, 200, 11, 60,
            {{24, 9203, "ChannelWnd_ActionText"},
             {36, 9204, "ChannelWnd_JoinText"},
             {48, 9205, "ChannelWnd_PartText"},
             {60, 9206, "ChannelWnd_ChannelMOTD"},
             {72, 9207, "ChannelWnd_TopicChange"},
             {84, 9208, "ChannelWnd_ServerError"}});
    e.push_back(Heading({2, 98, 200, 108}, 9971));
    AddRows(e, 2, 200, 11, 60,
            {{108, 9209, "ChannelWnd_RightBackground"},
             {120, 9210, "ChannelWnd_RightHighlight"},
             {132, 9211, "ChannelWnd_RightText"}});
    // The three rows start at 144, 156 and 168 and end at 179, one unit above the next heading.
    AddConnectionTypes(e, "ChannelWnd_ColorSpeed", 144, 12);
    e.push_back(Heading({2, 180, 200, 190}, 9972));
    e.push_back(Cell({2, 190, 100, 201}, 40, 9213, "ChannelWnd_LowerBackground"));
    e.push_back(Cell({102, 190, 200, 201}, 40, 9214, "ChannelWnd_LowerText"));
    return page;
}

// Single colours come first, in rows of two or three, then the connection types and the bitrate
// grid. The two label kinds mix freely in one list, since ColorEntryLabel decides per entry.
ColorPreviewPage SearchPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    Entries& e = page.entries;
    e.push_back(Cell({2, 0, 67, 12}, 19, 9800, "SearchWnd_Background"));
    e.push_back(Cell({69, 0, 133, 12}, 25, 9801, "SearchWnd_Highlight"));
    e.push_back(Cell({135, 0, 200, 12}, 25, 9802, "SearchWnd_PMBox"));
    e.push_back(Cell({2, 14, 100, 26}, 25, 9803, "SearchWnd_Text"));
    e.push_back(Cell({102, 14, 200, 26}, 25, 9804, "SearchWnd_IncompleteText"));
    e.push_back(Cell({2, 28, 67, 40}, 25, 9805, "SearchWnd_ResumableText"));
    e.push_back(Cell({69, 28, 133, 40}, 25, 9806, "SearchWnd_DownloadingText"));
    e.push_back(Cell({135, 28, 200, 40}, 25, 9807, "SearchWnd_DownloadingExactText"));
    e.push_back(Cell({2, 42, 67, 54}, 25, 9808, "SearchWnd_AvailableText"));
    e.push_back(Cell({69, 42, 133, 54}, 25, 9809, "SearchWnd_MarginalText"));
    e.push_back(Cell({135, 42, 200, 54}, 25, 9810, "SearchWnd_BusyText"));
    e.push_back(Heading({2, 58, 200, 68}, 9973));
    // Step 11 equals the cell height, so these rows touch and end at 101. A step of 12, as on the
    // channel page, would leave a single unit before the heading at 104.
    AddConnectionTypes(e, "SearchWnd_ColorSpeed", 68, 11);
    e.push_back(Heading({2, 104, 200, 114}, 9974));
    // Eight rows from 115 end at 203, the lowest edge on this page.
    AddBitrateGrid(e, "SearchWnd_ColorBitrate", 115);
    return page;
}

ColorPreviewPage HotlistPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    AddRows(page.entries, 29, 176, 13, 70,
            {{41, 9400, "HotlistWnd_Background"},
             {59, 9401, "HotlistWnd_Highlight"},
             {77, 9402, "HotlistWnd_Divider"},
             {95, 9403, "HotlistWnd_Temporary"},
             {113, 9404, "HotlistWnd_Offline"},
             {131, 9405, "HotlistWnd_Online"}});
    return page;
}

// Shares the bitrate grid with the search page but has its own key family, so the two windows'
// bitrates are coloured independently. The grid runs from 82 to 170.
ColorPreviewPage BrowsePage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    Entries& e = page.entries;
    e.push_back(Cell({2, 14, 100, 26}, 25, 9100, "BrowseWnd_Background"));
    e.push_back(Cell({102, 14, 200, 26}, 25, 9101, "BrowseWnd_Highlight"));
    e.push_back(Cell({2, 28, 100, 40}, 25, 9102, "BrowseWnd_Text"));
    e.push_back(Cell({102, 28, 200, 40}, 25, 9103, "BrowseWnd_IncompleteText"));
    e.push_back(Cell({2, 42, 67, 54}, 25, 9104, "BrowseWnd_ResumableText"));
    e.push_back(Cell({69, 42, 133, 54}, 25, 9105, "BrowseWnd_DownloadingText"));
    e.push_back(Cell({135, 42, 200, 54}, 25, 9106, "BrowseWnd_DownloadingExactText"));
    e.push_back(Heading({2, 70, 200, 80}, 9975));
    AddBitrateGrid(e, "BrowseWnd_ColorBitrate", 82);
    return page;
}

// Rows of 12 units stand 14 apart from 34 to 130, with no gap between the upper and lower groups.
ColorPreviewPage PrivateChatPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    AddRows(page.entries, 2, 200, 12, 50,
            {{34, 9700, "PrivateChatWnd_TopBackground"},
             {48, 9701, "PrivateChatWnd_TopLocalUserNameText"},
             {62, 9702, "PrivateChatWnd_TopLocalMessageText"},
             {76, 9703, "PrivateChatWnd_RemoteUserNameText"},
             {90, 9704, "PrivateChatWnd_RemoteMessageText"},
             {104, 9705, "PrivateChatWnd_BottomBackground"},
             {118, 9706, "PrivateChatWnd_BottomText"}});
    return page;
}

ColorPreviewPage IgnoredUsersPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    AddRows(page.entries, 29, 176, 13, 80,
            {{59, 9500, "IgnoreWnd_Background"},
             {77, 9501, "IgnoreWnd_Highlight"},
             {95, 9502, "IgnoreWnd_Text"}});
    return page;
}

// The single colours follow a regular pattern, so place and slot are computed from the index and
// only the keys are listed.
ColorPreviewPage TransfersPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    // The order is tied to the language slots: entry i gets slot 9900 + i. A key inserted in the
    // middle would shift the labels of those after it.
    static constexpr std::array<const char*, 12> kKeys = {
        "TransferWnd_Background",         "TransferWnd_Highlight",
        "TransferWnd_ProgressBar",        "TransferWnd_StoppedText",
        "TransferWnd_BusyQueuableText",   "TransferWnd_LocallyQueuedText",
        "TransferWnd_RemotelyQueuedText", "TransferWnd_UploadQueuedText",
        "TransferWnd_PendingText",        "TransferWnd_ActiveText",
        "TransferWnd_CompleteText",       "TransferWnd_PMBox"};
    // Entry 11, "TransferWnd_PMBox", lands at y 132 to 143 with slot 9911, which leaves 9 units
    // before the heading at 152.
    for (int i = 0; i < 12; ++i)
        page.entries.push_back(Cell({2, 12 * i, 200, 12 * i + 11}, 80, 9900 + i, kKeys[i]));
    page.entries.push_back(Heading({2, 152, 200, 162}, 9976));
    AddConnectionTypes(page.entries, "TransferWnd_ColorSpeed", 162, 12);
    return page;
}

// Draws the same eleven rows twice, side by side: incoming on the left, outgoing on the right.
// What differs between the halves is held in kGraphs, and one loop builds both.
ColorPreviewPage BandwidthPage() {
    ColorPreviewPage page{{}, ColorPageLook::Rows, 0, {}};
    // The monitor's traffic categories do not sit at the same index under the same label on
    // both graphs: uploads are category 1 incoming but 7 outgoing, downloads the other way round.
    struct Graph {
        int left, right, headingSlot, firstSlot;
        const char* prefix;
        std::array<int, 8> categories;  // of the rows from "Uploads" to "Other"
    };
    // The slots of the two graphs follow on without overlap: 9000 to 9010 for the left one, 9011
    // to 9021 for the right one.
    static constexpr Graph kGraphs[] = {
        {2, 100, 9977, 9000, "BandwidthWnd_Incoming", {1, 7, 6, 5, 4, 3, 2, 0}},
        {102, 200, 9978, 9011, "BandwidthWnd_Outgoing", {7, 1, 6, 5, 4, 3, 2, 0}},
    };
    for (const Graph& g : kGraphs) {
        page.entries.push_back(Heading({g.left, 10, g.right, 20}, g.headingSlot));
        const std::string prefix = g.prefix;
        // The keys stand in the order of the label slots, because the loop below pairs key i with
        // slot firstSlot + i. The three general colours come first, then the categories in the
        // order of the rows.
        const std::string keys[11] = {
            prefix + "Background",
            prefix + "Text",
            prefix + "Lines",
            Indexed(prefix + "Bandwidth", g.categories[0]),
            Indexed(prefix + "Bandwidth", g.categories[1]),
            Indexed(prefix + "Bandwidth", g.categories[2]),
            Indexed(prefix + "Bandwidth", g.categories[3]),
            Indexed(prefix + "Bandwidth", g.categories[4]),
            Indexed(prefix + "Bandwidth", g.categories[5]),
            Indexed(prefix + "Bandwidth", g.categories[6]),
            Indexed(prefix + "Bandwidth", g.categories[7]),
        };
        // Row 3 shows the pairing: it starts at y 60 in both halves. On the left it has slot 9003
        // and key "BandwidthWnd_IncomingBandwidth[1]", on the right slot 9014 and key
        // "BandwidthWnd_OutgoingBandwidth[7]".
        for (int i = 0; i < 11; ++i) {
            const int y = 24 + 12 * i;
            page.entries.push_back(
                Cell({g.left, y, g.right, y + 11}, 19, g.firstSlot + i, keys[i]));
        }
    }
    return page;
}

// The pages by their Settings key, in the order of the Settings window's tree.
constexpr std::pair<std::string_view, ColorPreviewPage (*)()> kPages[] = {
    {"Appearance_Network", NetworkPage},
    {"AppearanceOpenNapServerMsgs", ServerMessagesPage},
    {"Appearance_SharedFiles", LibraryPage},
    {"Appearance_ChannelList", ChannelListPage},
    {"Appearance_Channel", ChannelPage},
    {"Appearance_Search", SearchPage},
    {"Appearance_Hotlist", HotlistPage},
    {"Appearance_Browse", BrowsePage},
    {"Appearance_PrivateChat", PrivateChatPage},
    {"Appearance_IgnoredUsers", IgnoredUsersPage},
    {"Appearance_Transfers", TransfersPage},
    {"Appearance_Bandwidth", BandwidthPage},
};

}  // namespace

// Reads only the keys of kPages and calls none of the page functions. The views point at string
// literals, so they outlive the returned vector.
std::vector<std::string_view> ColorPreviewPageKeys() {
    std::vector<std::string_view> keys;
    for (const auto& [key, make] : kPages) keys.push_back(key);
    return keys;
}

// The static local is filled by the first call, once even if several threads make it together. It
// is const and never rebuilt, so references and pointers into it stay valid while the program
// runs.
const std::vector<ColorPreviewPage>& ColorPreviewPages() {
    static const std::vector<ColorPreviewPage> pages = [] {
        std::vector<ColorPreviewPage> made;
        for (const auto& [key, make] : kPages) {
            made.push_back(make());
            // The page functions leave pageKey empty. Setting it here from the table keeps the key
            // in one place, and FindColorPreviewPage depends on it.
            made.back().pageKey = key;
        }
        return made;
    }();
    return pages;
}

// A plain search through the list. The first call also builds the pages; the pointer returned
// belongs to the shared list and must not be deleted.
const ColorPreviewPage* FindColorPreviewPage(std::string_view pageKey) {
    for (const ColorPreviewPage& page : ColorPreviewPages())
        if (page.pageKey == pageKey) return &page;
    return nullptr;
}

// Returns a copy looked up at the time of the call, so the stored pages hold slots and not
// translated text.
std::string ColorEntryLabel(const ColorPageEntry& entry) {
    return entry.textSlot ? std::string(LangText(entry.textSlot)) : entry.text;
}
