// Painting and hit-testing of rows, through a canvas that records.
#include <gtest/gtest.h>

#include "tests/ui/ListFixtures.h"
#include "ui/ColouredText.h"

namespace {

using namespace listtest;

constexpr uint32_t kTextColumn = 0xA001;
constexpr uint32_t kValueColumn = 0xA100;

// Columns: the tree column [10, 110), the mark column [110, 142), a text column
// [142, 200) and a value column [200, 260). Rows are 17 pixels high.
struct Painting {
    // Members are destroyed in reverse order, so the root is released while the view still exists.
    FakeView view;
    Root root;
    ColumnSpan spans[kMaxColumns];
    // Any entries past the fourth are zero, since the initialiser names only four.
    uint32_t ids[kMaxColumns] = {kNameColumnId, kMarkColumnId, kTextColumn, kValueColumn};
    RecordingCanvas canvas;

    Painting() {
        // The array has no values of its own at first, so every slot gets the end marker. The four
        // real columns then overwrite theirs, and any slot left over still reads as the end of the
        // list.
        for (auto& s : spans) s = {kColumnSpanEnd, kColumnSpanEnd};
        spans[0] = {10, 110};
        spans[1] = {110, 142};
        spans[2] = {142, 200};
        spans[3] = {200, 260};
        // The view is opened before the tests add their items; they ask it for the rows
        // afterwards.
        view.Open(root->Identity());
    }
    // Row 2 spans y 34 to 51 and row 3 spans 51 to 68, so the bottom of one row is the top of the
    // next.
    static Rect RowRect(int32_t index) {
        return Rect{0, 34 + 17 * (index - 2), 260, 51 + 17 * (index - 2)};
    }
    ItemResult Paint(CStdListRow* row, int32_t index, uint32_t state = kFlagFromView) {
        return row->PaintRow(view.Host(), &canvas, RowRect(index), index, state, spans, ids, 0,
                             view.colours.data());
    }
    // The rectangle follows from the index and not from the point, so a point meant for the
    // default row 2 needs a y from 34 to 50.
    ItemResult Click(CStdListRow* row, uint32_t kind, Point p, int32_t index = 2) {
        return row->OnRowClick(view.Host(), kind, p, RowRect(index), index, spans, ids, 0,
                               view.colours.data());
    }
    // Goes by the left edge of the recorded rectangle, so centred and right-aligned texts are
    // found too. The pointer leads into canvas.texts and is invalid once the canvas is cleared or
    // painted on again; null means no text starts in that range.
    const RecordingCanvas::Text* TextIn(int32_t left, int32_t right) const {
        for (const auto& t : canvas.texts)
            if (t.rect.left >= left && t.rect.left < right) return &t;
        return nullptr;
    }
};

// A leading byte 01 centres the text of a cell and 02 moves it to the right, while 05 takes the
// next byte as the colour of what follows. 05 00 ends the drawing, and a 05 with nothing behind it
// is dropped.
TEST(ListRowPaintTest, CellTextsAlignAndColourByTheirCodes) {
    struct Case {
        const char* name;
        std::string text;
        // One entry per expected draw call, from left to right. The control bytes must not turn up
        // in the drawn text.
        std::vector<std::pair<std::string, Colour>> segments;
        int32_t firstLeft;
    };
    // Some literals are split because a, b, c and d are hex digits: \xC8 directly followed by cd
    // would be read as one long escape. The explicit length keeps what stands behind a zero byte.
    // Three characters are 18 pixels wide in a cell of 58, so centred text starts at 142 + 20 =
    // 162 and right-aligned text at 182. Twenty characters need 120 pixels and start at the left
    // edge.
    const std::vector<Case> cases = {
        {"plain", "abc", {{"abc", 0x000000}}, 142},
        {"red code", std::string("\x05\xC0", 2) + "abc", {{"abc", 0x0000FF}}, 142},
        {"centred",
         "\x01"
         "abc",
         {{"abc", 0x000000}},
         142 + (58 - 18) / 2},
        {"right",
         "\x02"
         "abc",
         {{"abc", 0x000000}},
         200 - 18},
        {"two colours",
         std::string("ab\x05\xC8"
                     "cd",
                     6),
         {{"ab", 0x000000}, {"cd", 0x00C8C8}},
         142},
        {"ended by 05 00",
         std::string("ab\x05\x00"
                     "cd",
                     6),
         {{"ab", 0x000000}},
         142},
        {"code byte missing", "ab\x05", {{"ab", 0x000000}}, 142},
        {"too wide to centre",
         "\x01" + std::string(20, 'w'),
         {{std::string(20, 'w'), 0x000000}},
         142},
    };
    for (const Case& c : cases) {
        Painting p;
        auto item = Add(*p.root, "item");
        item->SetText(kTextColumn, c.text);
        p.Paint(p.view.RowOf(item->Identity()), 2);
        std::vector<RecordingCanvas::Text> drawn;
        // Keeps only what starts inside the text column, so texts of other columns cannot disturb
        // the count.
        for (const auto& t : p.canvas.texts)
            if (t.rect.left >= 142 && t.rect.left < 200) drawn.push_back(t);
        // Ends the test on a wrong count, because the loop uses one index for both lists.
        ASSERT_EQ(drawn.size(), c.segments.size()) << c.name;
        int32_t left = c.firstLeft;
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].text, c.segments[i].first) << c.name;
            EXPECT_EQ(drawn[i].colour, c.segments[i].second) << c.name;
            EXPECT_EQ(drawn[i].rect.left, left) << c.name;
            EXPECT_EQ(drawn[i].rect.right, 200) << c.name;
            // The alignment is already worked into rect.left. If a centre flag were passed on as
            // well, "abc" in the remaining 162 to 200 would be centred a second time and land at
            // 172.
            EXPECT_EQ(drawn[i].format & kTextAlignMask, 0u) << c.name;
            EXPECT_TRUE(drawn[i].format & kTextEndEllipsis) << c.name;
            // Each segment starts where the one before it ended: "ab" at 142, then "cd" at 142 + 2
            // * 6 = 154. The right edge stays at 200 for all of them.
            left += static_cast<int32_t>(drawn[i].text.size()) * 6;
        }
    }
}

TEST(ListRowPaintTest, ANumberWinsOverATextAndIsAlignedRight) {
    Painting p;
    auto item = Add(*p.root, "item");
    item->SetValue(kValueColumn, 4096);
    // The text is set last, so the number must win by its kind and not by being the newer entry.
    item->SetText(kValueColumn, "text");
    p.Paint(p.view.RowOf(item->Identity()), 2);
    const RecordingCanvas::Text* t = p.TextIn(200, 260);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "4096");
    // Four digits of 6 pixels take 24, which puts the left edge at 236 without any alignment code
    // in the cell.
    EXPECT_EQ(t->rect.left, 260 - 24);
}

TEST(ListRowPaintTest, BackgroundMarkIconAndEditorPlacement) {
    Painting p;
    auto a = Add(*p.root, "a");
    CStdListRow* row = p.view.RowOf(a->Identity());
    p.Paint(row, 3);
    ASSERT_FALSE(p.canvas.fills.empty());
    EXPECT_EQ(p.canvas.fills[0].colour, p.view.colours[1]) << "odd row";
    ASSERT_EQ(p.canvas.icons.size(), 1u);
    EXPECT_EQ(p.canvas.icons[0].id, kIconUnmarked);
    // The icon is centred in the mark column: its middle is 110 + 16 = 126, and half an icon is 8
    // pixels. Vertically the half of 17 is rounded down to 8, so the icon starts at the row's top,
    // 51.
    EXPECT_EQ(p.canvas.icons[0].x, 110 + 16 - 8);
    EXPECT_EQ(p.canvas.icons[0].y, 51 + 8 - 8);
    // One placement is reported for each of the four columns in use, in column order, so index 2
    // is the text column.
    ASSERT_EQ(p.view.placements.size(), 4u);
    EXPECT_EQ(p.view.placements[2].item, a->Identity());
    EXPECT_EQ(p.view.placements[2].columnId, kTextColumn);
    EXPECT_EQ(p.view.placements[2].cell.left, 142);
    EXPECT_EQ(p.view.placements[2].cell.top, 51);

    // Without this, index 0 of the fills and icons would still be that of the first painting.
    p.canvas.Clear();
    row->SetValue(PROP_ROW_UI, kRowSelected);
    row->SetValue(PROP_MARK, 1);
    // The state passed in carries no selected flag, so the selection colour can only come from the
    // value set on the row.
    p.Paint(row, 3, kFlagFromView);
    EXPECT_EQ(p.canvas.fills[0].colour, p.view.colours[2]) << "the row's own state decides";
    EXPECT_EQ(p.canvas.icons[0].id, kIconMarked);
}

TEST(ListRowPaintTest, AnItemThatPaintsItsRowGetsOnlyTheBackground) {
    Painting p;
    auto item = Add<ActiveItem>(*p.root, "item");
    item->paintsRow = true;
    // Gives the default painting something to draw, so that an empty text list proves it was
    // skipped.
    item->SetText(kTextColumn, "abc");
    EXPECT_EQ(p.Paint(p.view.RowOf(item->Identity()), 2), S_OK);
    EXPECT_EQ(p.canvas.fills.size(), 1u);
    EXPECT_TRUE(p.canvas.texts.empty());
    EXPECT_TRUE(p.canvas.icons.empty());
}

// Box at (16, 38), 9 x 9; the content of the tree cell starts at 32; the row's middle is 42.
TEST(ListRowPaintTest, ExpanderBoxShowsPlusOrMinus) {
    Painting p;
    auto node = itemtest::Make<Folder>("node");
    node->SetText(PROP_NAME, "node");
    Add(*node, "child");
    itemtest::AddAttached(*p.root, *node);
    CStdListRow* row = p.view.RowOf(node->Identity());
    p.Paint(row, 2);
    // The four corners of the box, then the middle of its top edge and of its left edge.
    for (auto [x, y] : {std::pair{16, 38}, {24, 38}, {16, 46}, {24, 46}, {20, 38}, {16, 42}}) {
        EXPECT_TRUE(p.canvas.HasPixel(x, y, 0x808080)) << x << "," << y;
    }
    for (int x = 18; x <= 22; ++x) EXPECT_TRUE(p.canvas.HasPixel(x, 42, 0x000000)) << x;
    // The upright stroke of the plus. Its middle pixel, y 42, is shared with the bar and was
    // checked above.
    for (int y : {40, 41, 43, 44}) EXPECT_TRUE(p.canvas.HasPixel(20, y, 0x000000)) << y;
    // One pixel stays free between the frame at 16 and the bar that starts at 18.
    EXPECT_FALSE(p.canvas.HasPixelAt(17, 42));
    const RecordingCanvas::Text* name = p.TextIn(10, 110);
    ASSERT_EQ(name, nullptr) << "the node's item has no text for the tree column";

    p.canvas.Clear();
    row->SetValue(PROP_EXPANDED, 1);
    p.Paint(row, 2);
    for (int x = 18; x <= 22; ++x) EXPECT_TRUE(p.canvas.HasPixel(x, 42, 0x000000));
    for (int y : {40, 41, 43, 44}) EXPECT_FALSE(p.canvas.HasPixelAt(20, y)) << "minus only";
}

TEST(ListRowPaintTest, ConnectorLinesOfLeavesStopAtTheMiddleOfTheLastChild) {
    Painting p;
    auto first = Add(*p.root, "first");
    auto last = Add(*p.root, "last");
    last->SetText(kNameColumnId, "last");
    p.Paint(p.view.RowOf(first->Identity()), 2);
    EXPECT_FALSE(p.canvas.HasPixelAt(16, 38)) << "no box without children";
    EXPECT_TRUE(p.canvas.HasPixel(20, 35, 0x808080));
    EXPECT_TRUE(p.canvas.HasPixel(20, 39, 0x808080)) << "no box to leave out";
    // Row 2 ends before y 51 and only odd rows are dotted, so 49 is the lowest dot of the line.
    EXPECT_TRUE(p.canvas.HasPixel(20, 49, 0x808080)) << "a next sibling: down to the bottom";
    EXPECT_FALSE(p.canvas.HasPixelAt(20, 36)) << "odd rows only";
    // The line to the text is dotted as well, every second pixel from 21 to 31, and stops before
    // the content at 32.
    for (int x = 21; x < 32; x += 2) EXPECT_TRUE(p.canvas.HasPixel(x, 42, 0x808080)) << x;
    EXPECT_FALSE(p.canvas.HasPixelAt(32, 42));

    p.canvas.Clear();
    // Painted in the same rectangle as the first item, so both can be checked with the same
    // coordinates.
    p.Paint(p.view.RowOf(last->Identity()), 2);
    EXPECT_TRUE(p.canvas.HasPixel(20, 41, 0x808080));
    EXPECT_FALSE(p.canvas.HasPixelAt(20, 43)) << "the last child stops at the middle";
    const RecordingCanvas::Text* name = p.TextIn(10, 110);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->rect.left, 32) << "the text starts after the expander";
}

TEST(ListRowPaintTest, ClicksOnTheExpanderTheMarkAndTheRow) {
    Painting p;
    auto node = itemtest::Make<Folder>("node");
    node->SetText(PROP_NAME, "node");
    Add(*node, "child");
    itemtest::AddAttached(*p.root, *node);
    auto leaf = Add(*p.root, "leaf");
    CStdListRow* nodeRow = p.view.RowOf(node->Identity());
    CStdListRow* leafRow = p.view.RowOf(leaf->Identity());

    EXPECT_EQ(p.Click(nodeRow, kClickLeft, Point{20, 42}), HANDLED);
    EXPECT_EQ(p.view.RowValue(node->Identity(), PROP_EXPANDED), 1u);
    // The node, its child and the leaf: the child has gained a row of its own.
    EXPECT_EQ(p.view.Count(), 3u);
    // The corner of the box works as well as its centre, and a second click collapses the node.
    EXPECT_EQ(p.Click(nodeRow, kClickLeft, Point{16, 38}), HANDLED);
    EXPECT_EQ(p.view.RowValue(node->Identity(), PROP_EXPANDED), 0u);

    p.view.counts.clear();
    EXPECT_EQ(p.Click(leafRow, kClickLeft, Point{20, 42}), HANDLED) << "swallowed without children";
    EXPECT_TRUE(p.view.counts.empty());

    EXPECT_EQ(p.Click(leafRow, kClickLeft, Point{126, 42}), HANDLED);
    EXPECT_EQ(p.view.RowValue(leaf->Identity(), PROP_MARK), 1u);
    // The x of 112 lies in the mark column but left of the icon, which starts at 118, so the mark
    // must stay as it was.
    EXPECT_EQ(p.Click(leafRow, kClickLeft, Point{112, 42}), E_NOTIMPL) << "beside the icon";
    EXPECT_EQ(p.view.RowValue(leaf->Identity(), PROP_MARK), 1u);
    EXPECT_EQ(p.view.RowValue(leaf->Identity(), PROP_ROW_UI) & 0xFFFF, 0u);

    EXPECT_EQ(p.Click(leafRow, kClickDouble, Point{60, 42}), E_NOTIMPL) << "not selected: cells";
    EXPECT_TRUE(p.view.defaultActions.empty());
    // The same double click now reaches the default action, because the row has the focus.
    leafRow->SetValue(PROP_ROW_UI, kRowFocused);
    EXPECT_EQ(p.Click(leafRow, kClickDouble, Point{60, 42}), S_OK);
    EXPECT_EQ(p.view.defaultActions, (std::vector<uint32_t>{0}));

    EXPECT_EQ(p.Click(leafRow, kClickRight, Point{60, 42}), S_OK);
    ASSERT_EQ(p.view.menus.size(), 1u);
    EXPECT_EQ(p.view.menus[0].point.x, 60);
    // The last column ends at 260, so no span contains this point.
    EXPECT_EQ(p.Click(leafRow, kClickLeft, Point{300, 42}), E_FAIL) << "in no cell";
}

TEST(ListRowPaintTest, DrawColouredTextKeepsInsideItsText) {
    RecordingCanvas canvas;
    const auto colours = DefaultListColours();
    // Colour codes at every position of a short text, including a code byte at the end.
    for (const std::string& text : {std::string("\x05"), std::string("\x05\x00", 2),
                                    std::string("a\x05\xFF"), std::string("\x05\x01\x05")}) {
        canvas.Clear();
        DrawColouredText(text, canvas, colours.data(), Rect{0, 0, 100, 10}, kTextCentre);
        // The search also finds nothing in an empty string, so a draw call without any text fails
        // here just like one made of bare code bytes.
        for (const auto& t : canvas.texts)
            EXPECT_NE(t.text.find_first_not_of('\x05'), std::string::npos);
    }
    EXPECT_EQ(SplitCellAlignment("").text, "");
    // A text that is nothing but its alignment code still sets the format.
    EXPECT_EQ(SplitCellAlignment("\x02").format, kTextRight);
}

}  // namespace
