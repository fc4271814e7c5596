// Columns, sort keys, the layout text and the sort comparison of list views.
#include <gtest/gtest.h>

#include <random>

#include "tests/ui/ListFixtures.h"
#include "ui/ListColumnTable.h"

namespace {

using namespace listtest;

// Flattens the keys to pairs, which compare and print as whole lists in a failed check.
std::vector<std::pair<uint32_t, bool>> Keys(const CListColumnTable& t) {
    std::vector<std::pair<uint32_t, bool>> r;
    for (const SortKey& k : t.SortKeys()) r.emplace_back(k.id, k.descending);
    return r;
}
using KeyList = std::vector<std::pair<uint32_t, bool>>;

// Name (0xA000, ascending), size (0xA100, descending), kind (0xA102, ascending).
CListColumnTable ThreeColumns() {
    // The three fields are the column's id, the id of the value it sorts by, and whether that sort
    // starts descending. The first two may differ, as in a column 0xA200 that sorts by 0xA000.
    CListColumnTable t;
    t.AddColumn({0xA000, 0xA000, false});
    t.AddColumn({0xA100, 0xA100, true});
    t.AddColumn({0xA102, 0xA102, false});
    return t;
}

TEST(ListColumnTableTest, ColumnsAddKeysBetweenTheFixedOnes) {
    CListColumnTable t;
    EXPECT_EQ(Keys(t), (KeyList{{PROP_ORDER, true}, {PROP_ORDER_LAST, false}}));
    t = ThreeColumns();
    EXPECT_EQ(Keys(t), (KeyList{{PROP_ORDER, true},
                                {0xA000, false},
                                {0xA100, true},
                                {0xA102, false},
                                {PROP_ORDER_LAST, false}}));
    // A column that sorts by a key already there takes it to the least significant place.
    t.AddColumn({0xA200, 0xA000, true});
    // The moved key also takes the direction of the new column: 0xA000 was ascending and is now
    // descending.
    EXPECT_EQ(Keys(t), (KeyList{{PROP_ORDER, true},
                                {0xA100, true},
                                {0xA102, false},
                                {0xA000, true},
                                {PROP_ORDER_LAST, false}}));
}

// Index 19 is the last column with a record. From index 20 on Column gives null although
// ColumnCount goes on counting, so an index below the count is no promise of a column.
TEST(ListColumnTableTest, ColumnsPastTwentyCountButHaveNoKeysOrIds) {
    CListColumnTable t;
    for (uint32_t i = 0; i < 22; ++i) t.AddColumn({0xB000 + i, 0xB000 + i, false});
    EXPECT_EQ(t.ColumnCount(), 22);
    EXPECT_NE(t.Column(19), nullptr);
    EXPECT_EQ(t.Column(20), nullptr);
    EXPECT_EQ(t.SortKeys().size(), 22u) << "267, twenty columns, 268";
    EXPECT_EQ(t.DisplayIds()[19], 0xB000u + 19);
    EXPECT_FALSE(t.ClickColumn(21));
}

// A clicked column's key moves to the place right behind PROP_ORDER, which stays first, and the
// other keys keep their order among themselves. Clicking the column that already leads turns its
// direction round instead.
TEST(ListColumnTableTest, AHeaderClickLeadsTheOrderAndASecondFlipsIt) {
    CListColumnTable t = ThreeColumns();
    EXPECT_TRUE(t.ClickColumn(2));
    EXPECT_EQ(Keys(t), (KeyList{{PROP_ORDER, true},
                                {0xA102, false},
                                {0xA000, false},
                                {0xA100, true},
                                {PROP_ORDER_LAST, false}}));
    EXPECT_TRUE(t.ClickColumn(2));
    EXPECT_EQ(t.SortKeys()[1].descending, true) << "only the direction flips";
    EXPECT_EQ(t.SortKeys().size(), 5u);
    // 0xA102 drops to second place but keeps the descending direction its second click gave it.
    EXPECT_TRUE(t.ClickColumn(1));
    EXPECT_EQ(Keys(t), (KeyList{{PROP_ORDER, true},
                                {0xA100, true},
                                {0xA102, true},
                                {0xA000, false},
                                {PROP_ORDER_LAST, false}}))
        << "another column comes first with its own default direction";
    // Valid indexes here are 0 to 2; a click outside them is refused on either side.
    EXPECT_FALSE(t.ClickColumn(3));
    EXPECT_FALSE(t.ClickColumn(-1));
}

TEST(ListColumnTableTest, LayoutTextRoundTrip) {
    CListColumnTable t;
    t.AddColumn({0xA000, 0xA000, false});
    // A key is two hex digits of flags and eight of id, "00" ends the keys, and then come the
    // widths and the order at eight digits each: 120 is 0x78. In the flags 0x80 marks a key and
    // the lowest bit means descending, so the click below turns 80 into 81. The two fixed keys are
    // not written.
    EXPECT_EQ(t.SaveLayout({120}, {0}),
              "800000A000"
              "00"
              "00000078"
              "00000000");
    t.ClickColumn(0);
    EXPECT_EQ(t.SaveLayout({120}, {0}).substr(0, 10), "810000A000");

    CListColumnTable saved = ThreeColumns();
    saved.ClickColumn(1);
    const std::string text = saved.SaveLayout({100, 60, 0x1234}, {2, 0, 1});
    CListColumnTable loaded = ThreeColumns();
    // The first column already leads, so this click makes it descending. The table then differs
    // from the saved one in both order and direction, and equal keys after the load can come only
    // from the text.
    loaded.ClickColumn(0);
    CListColumnTable::Layout layout;
    ASSERT_TRUE(loaded.LoadLayout(text, &layout));
    EXPECT_EQ(Keys(loaded), Keys(saved));
    EXPECT_EQ(layout.widths, (std::vector<int>{100, 60, 0x1234}));
    EXPECT_EQ(layout.order, (std::vector<int>{2, 0, 1}));
    // Writing the loaded state again must give the same text, which also covers the fields that
    // the checks above do not look at.
    EXPECT_EQ(loaded.SaveLayout(layout.widths, layout.order), text);
}

TEST(ListColumnTableTest, ShortAndPartialLayoutTexts) {
    CListColumnTable t = ThreeColumns();
    const KeyList before = Keys(t);
    CListColumnTable::Layout layout;
    EXPECT_FALSE(t.LoadLayout("00000000000", &layout)) << "11 characters";
    // A refused text leaves the keys as they were, so a caller can go on with the table's
    // defaults.
    EXPECT_EQ(Keys(t), before);

    // "00" and widths only: no user keys, widths for the first columns, no order.
    ASSERT_TRUE(
        t.LoadLayout("00"
                     "00000064"
                     "0000003c",
                     &layout));
    // The 18 characters are the end mark, 0x64 = 100 and 0x3c = 60. A text without keys still
    // replaces the three the table had, which leaves the fixed pair.
    EXPECT_EQ(Keys(t), (KeyList{{PROP_ORDER, true}, {PROP_ORDER_LAST, false}}));
    EXPECT_EQ(layout.widths, (std::vector<int>{100, 60}));
    EXPECT_TRUE(layout.order.empty());

    // Only the low 16 bits of a width count; an order that is no permutation is dropped.
    ASSERT_TRUE(
        t.LoadLayout("00"
                     "00010020"
                     "00000001"
                     "00000002"
                     "00000000"
                     "00000000"
                     "00000001",
                     &layout));
    // 0x00010020 is cut to 0x0020, a width of 32. The order 0, 0, 1 names one column twice and
    // leaves out column 2, so it is dropped while the widths are kept.
    EXPECT_EQ(layout.widths[0], 0x20);
    EXPECT_TRUE(layout.order.empty());
    ASSERT_TRUE(
        t.LoadLayout("00"
                     "00000001"
                     "00000001"
                     "00000001"
                     "00000001"
                     "00000002"
                     "00000009",
                     &layout));
    EXPECT_TRUE(layout.order.empty()) << "an index past the columns";
}

TEST(ListColumnTableTest, EveryCutOfALayoutTextReadsOnlyWhatIsThere) {
    CListColumnTable saved = ThreeColumns();
    saved.ClickColumn(2);
    const std::string text = saved.SaveLayout({100, 60, 30}, {1, 2, 0});
    // Three keys, the end mark and six numbers make 30 + 2 + 48 = 80 characters. The loop includes
    // the full length, so the uncut text is read as well.
    for (size_t n = 0; n <= text.size(); ++n) {
        // A copy of exactly n bytes, so that reading past it is caught.
        auto cut = std::make_unique<char[]>(n ? n : 1);
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), cut.get());
        CListColumnTable t = ThreeColumns();
        CListColumnTable::Layout layout;
        // The view has no terminating zero behind it, so the reader has to stop by length.
        const bool read = t.LoadLayout(std::string_view(cut.get(), n), &layout);
        // From 12 characters on a text is accepted even when the cut falls inside a field.
        // Whatever was read, the fixed keys must still stand at both ends and there may be no more
        // widths than columns.
        EXPECT_EQ(read, n >= 12) << n;
        ASSERT_GE(t.SortKeys().size(), 2u);
        EXPECT_EQ(t.SortKeys().front().id, PROP_ORDER);
        EXPECT_EQ(t.SortKeys().back().id, PROP_ORDER_LAST);
        EXPECT_LE(layout.widths.size(), 3u);
    }
    // Garbage of every kind stays inside its text too.
    std::mt19937 random(7);
    // The fixed seed makes each run try the same 300 texts, with lengths from 0 to 79.
    for (int round = 0; round < 300; ++round) {
        std::string junk(random() % 80, '\0');
        // The literal has 22 characters, so index 22 picks its terminating zero and the junk can
        // hold zero bytes too.
        for (char& c : junk) c = "0123456789ABCDEFxX -+\x05"[random() % 23];
        CListColumnTable t = ThreeColumns();
        CListColumnTable::Layout layout;
        t.LoadLayout(junk, &layout);
        EXPECT_EQ(t.SortKeys().back().id, PROP_ORDER_LAST);
    }
}

TEST(ListColumnTableTest, FieldsAreReadAsTheRuntimeReadsHex) {
    CListColumnTable t;
    t.AddColumn({0xA000, 0xA000, false});
    CListColumnTable::Layout layout;
    ASSERT_TRUE(
        t.LoadLayout("81"
                     "0x00a0ff"
                     "00"
                     "  00001f",
                     &layout));
    // Fields are cut by position, eight characters each, before they are read as numbers, so a
    // "0x" prefix or leading spaces use up digits but do no harm. The id 0xA0FF is kept although
    // the table's one column sorts by 0xA000.
    ASSERT_EQ(t.SortKeys().size(), 3u);
    EXPECT_EQ(t.SortKeys()[1].id, 0xA0FFu);
    EXPECT_TRUE(t.SortKeys()[1].descending);
    EXPECT_EQ(layout.widths, (std::vector<int>{0x1F}));
    ASSERT_TRUE(
        t.LoadLayout("80"
                     "12zz3456"
                     "00"
                     "00000010",
                     &layout));
    EXPECT_EQ(t.SortKeys()[1].id, 0x12u) << "the number ends at the first non-digit";
}

// ---- the comparison ------------------------------------------------------------------

struct Sorted {
    // Members are destroyed in reverse order: the items are released, then Root closes the folder,
    // and the view goes last, so its model is still there while the tree is taken apart.
    FakeView view;
    Root root;
    std::vector<ItemPtr<Item>> items;
    // The view must already be open on the root, since the row is looked up as soon as the item is
    // attached. The row pointer is borrowed, and is null if the view made no row.
    CStdListRow* Add(const std::string& name) {
        items.push_back(listtest::Add(*root, name));
        return view.RowOf(items.back()->Identity());
    }
    Sorted() { view.Open(root->Identity()); }
    // True means that a belongs behind b. Equal standing has to give false for at least one of the
    // two directions.
    bool After(CStdListRow* a, CStdListRow* b, const std::vector<SortKey>& keys) {
        return view.comparer.Compare(a->Identity(), b->Identity(), keys);
    }
};

TEST(ListSortComparerTest, MissingKeysComeLastEitherWay) {
    Sorted s;
    CStdListRow* with = s.Add("with");
    CStdListRow* without = s.Add("without");
    s.items[0]->SetValue(0xA100, 5);
    // The direction turns round the order of values but not the place of a row that has none.
    for (bool descending : {false, true}) {
        const std::vector<SortKey> keys{{0xA100, descending}};
        EXPECT_TRUE(s.After(without, with, keys)) << descending;
        EXPECT_FALSE(s.After(with, without, keys)) << descending;
    }
    // A value comes before a text.
    s.items[1]->SetText(0xA100, "text");
    EXPECT_TRUE(s.After(without, with, {{0xA100, true}}));
}

TEST(ListSortComparerTest, TextsCompareWithoutCaseAndNumbersUnsigned) {
    Sorted s;
    CStdListRow* abc = s.Add("abc");
    CStdListRow* abd = s.Add("ABD");
    const std::vector<SortKey> up{{PROP_NAME, false}};
    EXPECT_FALSE(s.After(abc, abd, up));
    EXPECT_TRUE(s.After(abd, abc, up));
    EXPECT_TRUE(s.After(abc, abd, {{PROP_NAME, true}}));

    // Read as signed, 0x80000000 would be the smallest number and both checks would come out the
    // other way.
    s.items[0]->SetValue(0xA100, 0x80000000);
    s.items[1]->SetValue(0xA100, 1);
    EXPECT_TRUE(s.After(abc, abd, {{0xA100, false}})) << "0x80000000 is large";
    EXPECT_FALSE(s.After(abc, abd, {{0xA100, true}}));
}

// Texts that differ only in case tie, and the row made earlier then goes first. Without such a
// last rule two equal rows could change places from one sort to the next.
TEST(ListSortComparerTest, EqualRowsKeepTheOrderTheyWereMadeIn) {
    Sorted s;
    CStdListRow* first = s.Add("same");
    CStdListRow* second = s.Add("SAME");
    const std::vector<SortKey> keys{{PROP_NAME, false}};
    EXPECT_FALSE(s.After(first, first, keys)) << "irreflexive";
    EXPECT_TRUE(s.After(second, first, keys));
    EXPECT_FALSE(s.After(first, second, keys));
    EXPECT_FALSE(s.view.comparer.Compare(first->Identity(), first->Identity(), {}));
}

TEST(ListSortComparerTest, KeptKeysAnswerAsTheGeneralWayAndSortsAreStable) {
    Sorted s;
    std::mt19937 random(3);
    std::vector<CStdListRow*> rows;
    // Five names for sixty rows give many ties. Rows not divisible by 3 get a number from 0 to 3,
    // every seventh gets a text, and row 3, for example, gets neither, so numbers, texts and
    // missing values all meet.
    for (int i = 0; i < 60; ++i) {
        CStdListRow* row = s.Add("n" + std::to_string(random() % 5));
        if (i % 3) s.items.back()->SetValue(0xA100, random() % 4);
        if (i % 7 == 0) s.items.back()->SetText(0xA100, i % 2 ? "Zed" : "alpha");
        rows.push_back(row);
    }
    const std::vector<SortKey> keys{
        {PROP_ORDER, true}, {0xA100, true}, {PROP_NAME, false}, {PROP_ORDER_LAST, false}};
    // All 60 * 60 = 3600 answers are taken before BeginSort. The second pass runs the same loops
    // in the same order, so i stays in step with them.
    std::vector<bool> general;
    for (CStdListRow* a : rows)
        for (CStdListRow* b : rows) general.push_back(s.After(a, b, keys));
    s.view.comparer.BeginSort(keys);
    size_t i = 0;
    for (CStdListRow* a : rows)
        for (CStdListRow* b : rows) EXPECT_EQ(s.After(a, b, keys), general[i++]);
    s.view.comparer.EndSort();

    // Sorting twice gives the same order: equal rows never trade places.
    s.view.keys = keys;
    s.view.SortNow(true);
    const std::string once = s.view.Labels();
    s.view.SortNow(true);
    EXPECT_EQ(s.view.Labels(), once);
    // Checks the 59 neighbouring pairs: no row may belong behind the one that follows it.
    for (int32_t k = 0; k + 1 < 60; ++k) {
        FakeView::RowAt a = s.view.At(k);
        FakeView::RowAt b = s.view.At(k + 1);
        EXPECT_FALSE(s.view.comparer.Compare(a.row.Get(), b.row.Get(), keys)) << k;
    }

    // A comparer of no view sorts the members the way every container does, to the same order.
    struct Plain : IViewCompare {
        // The object lives on the stack, so the reference counts are constants and nothing is ever
        // deleted. It is not the view's own comparer, so FakeView::SortingComparer gives null for
        // it and Less has to do the work.
        FakeView* view;
        std::vector<SortKey> keys;
        int32_t AddRef() override { return 1; }
        int32_t Release() override { return 1; }
        ItemResult QueryInterface(const InterfaceId&, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        int32_t Less(IObject* a, IObject* b) override { return view->comparer.Compare(a, b, keys); }
    } plain;
    plain.view = &s.view;
    plain.keys = {{PROP_ORDER, true}, {PROP_NAME, true}, {PROP_ORDER_LAST, false}};
    s.view.keys = plain.keys;
    s.view.SortNow(true);
    const std::string viewOrder = s.view.Labels();
    // Sorting by the other keys first breaks up the order just noted, and the ASSERT_NE proves it.
    // Otherwise the last check would pass even if SortChildren did nothing.
    s.view.keys = keys;
    s.view.SortNow(true);
    ASSERT_NE(s.view.Labels(), viewOrder);
    s.view.model.SortChildren(&plain, 1);
    EXPECT_EQ(s.view.Labels(), viewOrder);
}

}  // namespace
