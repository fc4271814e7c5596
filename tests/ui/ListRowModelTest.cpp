// The row model: counts, rows by index, the filter, selection state and the watch table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/ui/ListFixtures.h"

namespace {

using namespace listtest;
using Counts = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(ListRowModelTest, EmptyRootHasNoRowsAndTheClickFallbackOpensTheViewMenu) {
    FakeView view;
    Root root;
    view.Open(root->Identity());
    EXPECT_EQ(view.Count(), 0u);
    EXPECT_FALSE(view.At(0).row);
    ColumnSpan spans[kMaxColumns];
    // Both ends of each span hold kColumnSpanEnd, so no column covers the point. A right click
    // then falls back to the view's menu, opened at the clicked point; a left click has no such
    // fallback and gives E_NOTIMPL.
    for (auto& s : spans) s = {kColumnSpanEnd, kColumnSpanEnd};
    EXPECT_EQ(view.model.OnRowClick(view.Host(), kClickRight, Point{5, 300}, Rect{}, -1, spans,
                                    nullptr, 0, view.colours.data()),
              S_OK);
    ASSERT_EQ(view.menus.size(), 1u);
    EXPECT_EQ(view.menus[0].point.y, 300);
    EXPECT_EQ(view.menus[0].parameter, 0u);
    EXPECT_EQ(view.model.OnRowClick(view.Host(), kClickLeft, Point{}, Rect{}, -1, spans, nullptr, 0,
                                    view.colours.data()),
              E_NOTIMPL);
}

TEST(ListRowModelTest, ANodeWithThreeChildrenCountsOneRowUntilExpanded) {
    FakeView view;
    Root root;
    view.Open(root->Identity());
    auto node = itemtest::Make<Folder>("node");
    node->SetText(PROP_NAME, "node");
    // The children are in the node before it is attached, yet the root gains one row: {0, 1} is
    // the old and the new total, and members of a collapsed node are not counted.
    for (const char* name : {"a", "b", "c"}) Add(*node, name);
    itemtest::AddAttached(*root, *node);
    EXPECT_EQ(view.counts, (Counts{{0, 1}}));

    CStdListRow* row = view.RowOf(node->Identity());
    ASSERT_NE(row, nullptr);
    view.counts.clear();
    EXPECT_EQ(row->SetValue(PROP_EXPANDED, 1), S_OK);
    EXPECT_EQ(view.counts, (Counts{{1, 4}})) << "one notice for the three children";
    uint32_t shown = 0;
    EXPECT_EQ(node->GetValue(PROP_SHOWN_EXPANDED, &shown), S_OK);
    EXPECT_EQ(shown, 1u) << "expansion is mirrored into the data object";
    EXPECT_EQ(view.Labels(), "node a b c");

    view.counts.clear();
    row->SetValue(PROP_EXPANDED, 0);
    EXPECT_EQ(view.counts, (Counts{{4, 1}}));
    node->GetValue(PROP_SHOWN_EXPANDED, &shown);
    EXPECT_EQ(shown, 0u);
    EXPECT_EQ(view.Labels(), "node");
}

TEST(ListRowModelTest, ANodeStartsAsItsDataObjectWasLastShown) {
    FakeView view;
    Root root;
    auto node = itemtest::Make<Folder>("node");
    node->SetText(PROP_NAME, "node");
    // Here the tree is complete before the view opens, so the rows are made from existing items.
    // This property makes the node start expanded: 1 row for the node plus 2 for its children
    // gives 3.
    node->Put(PROP_SHOWN_EXPANDED, 1);
    Add(*node, "a");
    Add(*node, "b");
    itemtest::AddAttached(*root, *node);
    view.Open(root->Identity());
    EXPECT_EQ(view.Count(), 3u);
    EXPECT_EQ(view.Labels(), "node a b");
    EXPECT_EQ(view.RowValue(node->Identity(), PROP_EXPANDED), 1u);
}

TEST(ListRowModelTest, ExpandingANodeWhoseChildrenAreFilteredOutAnnouncesNothing) {
    FakeView view;
    view.filter = [](IObject* item) {
        std::string name;
        ItemPtr<IItemProperties> p = QueryPtr<IItemProperties>(item);
        return p && p->GetText(PROP_NAME, &name) >= 0 && name[0] != 'x';
    };
    Root root;
    view.Open(root->Identity());
    auto node = itemtest::Make<Folder>("node");
    node->SetText(PROP_NAME, "node");
    Add(*node, "x1");
    Add(*node, "x2");
    itemtest::AddAttached(*root, *node);
    view.counts.clear();
    // The node does become expanded, but with 0 child rows the total is 1 before and after, so
    // there is no change to report.
    view.RowOf(node->Identity())->SetValue(PROP_EXPANDED, 1);
    EXPECT_TRUE(view.counts.empty());
    EXPECT_EQ(view.RowValue(node->Identity(), PROP_CHILD_ROWS), 0u);
}

// root: a, B (b1, B2 (b21), b3), c, with B and B2 expanded.
struct ExpandedTree {
    FakeView view;
    Root root;
    ItemPtr<Item> a;
    ItemPtr<Folder> b = itemtest::Make<Folder>("B");
    ItemPtr<Folder> b2 = itemtest::Make<Folder>("B2");
    ItemPtr<Item> c;
    ExpandedTree() {
        view.Open(root->Identity());
        a = Add(*root, "a");
        b->SetText(PROP_NAME, "B");
        b2->SetText(PROP_NAME, "B2");
        // B gets its members before it joins the root, so its five shown rows B, b1, B2, b21 and
        // b3 arrive together. Both PROP_SHOWN_EXPANDED values are written before that, as a row
        // reads the property when it starts.
        b->Put(PROP_SHOWN_EXPANDED, 1);
        b2->Put(PROP_SHOWN_EXPANDED, 1);
        Add(*b, "b1");
        itemtest::AddAttached(*b, *b2);
        Add(*b2, "b21");
        Add(*b, "b3");
        itemtest::AddAttached(*root, *b);
        c = Add(*root, "c");
    }
};

struct RowCase {
    int32_t index;
    const char* label;
    uint32_t level;
    uint32_t lineBits;
};

// The cases must list all shown rows from index 0 on, because the last check expects no row at
// index cases.size(). Where a row is missing, the level and line bit checks are skipped, since
// those values belong to a found row.
void ExpectRows(FakeView& view, const std::vector<RowCase>& cases) {
    for (const RowCase& rc : cases) {
        FakeView::RowAt r = view.At(rc.index);
        EXPECT_EQ(view.LabelAt(rc.index), rc.label) << "index " << rc.index;
        if (!r.row) continue;
        EXPECT_EQ(r.level, rc.level) << rc.label;
        EXPECT_EQ(r.lineBits, rc.lineBits) << rc.label;
    }
    EXPECT_FALSE(view.At(static_cast<int32_t>(cases.size())).row) << "past the last row";
}

TEST(ListRowModelTest, RowsByIndexGiveLevelsAndLineBits) {
    ExpandedTree t;
    // b21 at level 2 shows how the bits add up: its parent B2 is followed by b3, which sets bit 0,
    // and its grandparent B is followed by c, which sets bit 1, giving 3. Rows at level 0 have no
    // parent and read 0.
    ASSERT_EQ(t.view.Count(), 7u);
    // Bit 0 is the parent's next sibling, bit 1 the grandparent's.
    ExpectRows(t.view, {{0, "a", 0, 0},
                        {1, "B", 0, 0},
                        {2, "b1", 1, 1},
                        {3, "B2", 1, 1},
                        {4, "b21", 2, 3},
                        {5, "b3", 1, 1},
                        {6, "c", 0, 0}});
    // Backwards and in jumps the cursor must not lead astray.
    for (int32_t i : {6, 0, 5, 2, 4, 3, 1}) EXPECT_FALSE(t.view.LabelAt(i).empty()) << i;
    EXPECT_EQ(t.view.LabelAt(4), "b21");
    EXPECT_EQ(t.view.LabelAt(2), "b1");
}

TEST(ListRowModelTest, RowsByIndexFollowAReSort) {
    ExpandedTree t;
    EXPECT_EQ(t.view.LabelAt(3), "B2");  // leaves the cursors inside B
    // The bool of a key means descending. Only the nodes answer PROP_ORDER here, so it puts B
    // before c and a, and B2 before b3 and b1; PROP_NAME then orders the leaves downwards.
    t.view.keys = {{PROP_ORDER, true}, {PROP_NAME, true}, {PROP_ORDER_LAST, false}};
    t.view.SortNow(true);
    // Descending by name, case folded; nodes answer an order key and come first.
    ExpectRows(t.view, {{0, "B", 0, 0},
                        {1, "B2", 1, 1},
                        {2, "b21", 2, 3},
                        {3, "b3", 1, 1},
                        {4, "b1", 1, 1},
                        {5, "c", 0, 0},
                        {6, "a", 0, 0}});
    EXPECT_EQ(t.view.RowValue(t.b->Identity(), PROP_PENDING), 0u);
    EXPECT_EQ(t.view.model.SortChildren(&t.view, 0), HANDLED) << "nothing pending";
}

TEST(ListRowModelTest, ALastChildHasNoLineBitForAHiddenFollowingSibling) {
    ExpandedTree t;
    // c is filtered out by a change of its order key: B becomes the last shown top row.
    t.view.filter = [](IObject* item) {
        uint32_t order = 0;
        ItemPtr<IItemProperties> p = QueryPtr<IItemProperties>(item);
        return !(p && p->GetValue(PROP_ORDER, &order) >= 0 && order == 5);
    };
    // The filter is replaced before the key is written, so that the write of 5 has c judged by the
    // new one. c leaves the shown rows, 7 becomes 6, and bit 0 of b1, set while c followed B, has
    // to go.
    t.c->SetValue(PROP_ORDER, 5);
    EXPECT_EQ(t.view.Count(), 6u);
    EXPECT_EQ(t.view.At(2).lineBits, 0u) << "b1's parent B has no shown sibling after it";
}

// The rows of a tree as the row model must show them: members in order, the members of
// expanded nodes below them, nothing of hidden rows.
void Expected(FakeView& view, CStdListRowContainer& c, uint32_t level,
              std::vector<std::pair<std::string, uint32_t>>* out) {
    for (CChildLink* l = c.FirstLink(); l; l = c.NextLink(l)) {
        // A link that is not attached belongs to a row the filter turned away, which stays in the
        // member list; skipping it also leaves out everything below it.
        if (!l->IsAttached()) continue;
        CStdListRow* row = CStdListRow::FromObject(l->GetObject());
        std::string name;
        row->GetText(PROP_NAME, &name);
        out->emplace_back(name, level);
        if (row->RowKind() == CStdListRow::Kind::Node && row->ExpandedReads()) {
            Expected(view, *static_cast<CStdListRowContainer*>(row), level + 1, out);
        }
    }
}

TEST(ListRowModelTest, LargeContainersFindEveryRowInAnyOrder) {
    FakeView view;
    view.filter = [](IObject* item) {
        uint32_t order = 0;
        ItemPtr<IItemProperties> p = QueryPtr<IItemProperties>(item);
        return !(p && p->GetValue(PROP_ORDER, &order) >= 0 && order == 9);
    };
    Root root;
    view.Open(root->Identity());
    std::vector<ItemPtr<Folder>> nodes;
    std::vector<ItemPtr<Item>> leaves;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "m" + std::to_string(i);
        // Every tenth member from m3 on is a node with 70 leaves, 15 nodes in all, and the 8 with
        // i % 20 == 3 start expanded. That makes 150 + 8 * 70 = 710 shown rows at first.
        if (i % 10 == 3) {
            auto node = itemtest::Make<Folder>(name);
            node->SetText(PROP_NAME, name);
            if (i % 20 == 3) node->Put(PROP_SHOWN_EXPANDED, 1);
            for (int k = 0; k < 70; ++k)
                leaves.push_back(Add(*node, name + "." + std::to_string(k)));
            itemtest::AddAttached(*root, *node);
            nodes.push_back(node);
        } else {
            leaves.push_back(Add(*root, name));
        }
    }
    std::mt19937 random(11);
    // Each call walks the member lists afresh and then asks for the rows by index in shuffled
    // order, so a cursor kept from the last lookup is seldom near the next. The ASSERT macros
    // return from the lambda only; the later steps of the test still run.
    auto check = [&](const char* when) {
        std::vector<std::pair<std::string, uint32_t>> expected;
        Expected(view, view.model, 0, &expected);
        ASSERT_EQ(view.Count(), expected.size()) << when;
        std::vector<int32_t> order(expected.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
        std::shuffle(order.begin(), order.end(), random);
        for (int32_t i : order) {
            FakeView::RowAt r = view.At(i);
            ASSERT_TRUE(r.row) << when << " " << i;
            EXPECT_EQ(view.LabelAt(i), expected[static_cast<size_t>(i)].first) << when;
            EXPECT_EQ(r.level, expected[static_cast<size_t>(i)].second) << when;
        }
        EXPECT_FALSE(view.At(static_cast<int32_t>(expected.size())).row);
    };
    check("made");
    // nodes[1] is m13, collapsed until now, and nodes[2] is m23, which started expanded. One adds
    // 70 rows and the other takes 70 away, so the total stays 710 while the indexes between them
    // shift.
    view.RowOf(nodes[1]->Identity())->SetValue(PROP_EXPANDED, 1);
    view.RowOf(nodes[2]->Identity())->SetValue(PROP_EXPANDED, 0);
    check("expanded and collapsed");
    // leaves[5] is m3.2 in an expanded node, so its rejection leaves 709 rows. leaves[200] is
    // m23.39 in the node just collapsed: it changes what that node would show, not the total.
    leaves[5]->SetValue(PROP_ORDER, 9);  // filtered out
    leaves[200]->SetValue(PROP_ORDER, 9);
    check("filtered");
    view.keys = {{PROP_ORDER, true}, {PROP_NAME, true}, {PROP_ORDER_LAST, false}};
    view.SortNow(true);
    check("sorted");
    leaves[7]->SetValue(PROP_ATTACHED, 0);
    Add(*root, "late");
    check("one gone, one added");
}

TEST(ListRowModelTest, RowPropertiesAnsweredByTheLayers) {
    ExpandedTree t;
    CStdListRow* leaf = t.view.RowOf(t.a->Identity());
    CStdListRow* node = t.view.RowOf(t.b->Identity());
    uint32_t v = 0;
    EXPECT_EQ(node->GetValue(PROP_ORDER, &v), S_OK);
    EXPECT_EQ(v, 0x80000000u) << "a node without an order key";
    EXPECT_EQ(leaf->GetValue(PROP_ORDER, &v), E_NOTIMPL);
    t.a->SetValue(PROP_ORDER, 7);
    EXPECT_EQ(leaf->GetValue(PROP_ORDER, &v), S_OK);
    EXPECT_EQ(v, 7u);

    EXPECT_EQ(leaf->GetValue(PROP_ROW_UI, &v), S_OK);
    EXPECT_EQ(v, kRowExpandedBit) << "a leaf whose item does not answer 260 reads as expanded";
    // The write holds kRowSelected only, yet the expanded bit is still read back, so writing the
    // UI state does not collapse a node.
    node->SetValue(PROP_ROW_UI, kRowSelected);
    node->GetValue(PROP_ROW_UI, &v);
    EXPECT_EQ(v, kRowExpandedBit | kRowSelected);

    struct Case {
        IObject* item;
        uint32_t id;
        uint32_t expected;
    };
    // PROP_VISIBLE_ROWS counts the row itself and PROP_CHILD_ROWS does not: B has b1, B2, b21 and
    // b3 below it, which is 4, and with itself 5. The model has no row of its own, so it answers 0
    // for itself and 7 below.
    for (const Case& c : std::vector<Case>{{t.a->Identity(), PROP_OWN_ROWS, 1},
                                           {t.a->Identity(), PROP_VISIBLE_ROWS, 1},
                                           {t.a->Identity(), PROP_ATTACHED, 1},
                                           {t.b->Identity(), PROP_VISIBLE_ROWS, 5},
                                           {t.b->Identity(), PROP_CHILD_ROWS, 4},
                                           {t.b2->Identity(), PROP_VISIBLE_ROWS, 2},
                                           {t.b->Identity(), PROP_EXPANDED, 1}}) {
        EXPECT_EQ(t.view.RowValue(c.item, c.id), c.expected) << c.id;
    }
    EXPECT_EQ(t.view.model.GetValue(PROP_OWN_ROWS, &v), S_OK);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(t.view.model.GetValue(PROP_CHILD_ROWS, &v), S_OK);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(leaf->GetValue(PROP_CHILD_ROWS, &v), E_NOTIMPL);
    ItemPtr<IObject> object;
    EXPECT_EQ(leaf->GetObject(object.Out()), S_OK);
    EXPECT_EQ(object.Get(), t.a->Identity());
}

TEST(ListRowModelTest, MasterStateChangeReachesOnlyShownRows) {
    ExpandedTree t;
    CStdListRow* b2 = t.view.RowOf(t.b2->Identity());
    b2->SetValue(PROP_EXPANDED, 0);  // hides b21
    // The upper 16 bits choose which state bits to change and the lower 16 give their new values.
    // Here kRowSelected is chosen and set; further down it is chosen with a lower half of 0, which
    // clears it and leaves kRowFocused alone.
    EXPECT_EQ(t.view.model.SetValue(PROP_ROW_UI_ALL, (kRowSelected << 16) | kRowSelected), S_OK);
    for (auto* item : {t.a->Identity(), t.b->Identity(), b2->Item(), t.c->Identity()}) {
        EXPECT_EQ(t.view.RowValue(item, PROP_ROW_UI) & kRowSelected, kRowSelected);
    }
    CStdListRowContainer* b2c = static_cast<CStdListRowContainer*>(b2);
    uint32_t hidden = 0;
    // b21 has no list index while B2 is collapsed, so its row is reached through B2's member
    // links. B2 has this one member, so hidden holds its state after the loop.
    for (CChildLink* l = b2c->FirstLink(); l; l = b2c->NextLink(l)) {
        CStdListRow::FromObject(l->GetObject())->GetValue(PROP_ROW_UI, &hidden);
    }
    EXPECT_EQ(hidden & kRowSelected, 0u) << "a row inside a collapsed node keeps its state";

    // Clearing only the selected bit leaves the focus bit.
    CStdListRow* a = t.view.RowOf(t.a->Identity());
    a->SetValue(PROP_ROW_UI, kRowSelected | kRowFocused);
    t.view.model.SetValue(PROP_ROW_UI_ALL, kRowSelected << 16);
    EXPECT_EQ(t.view.RowValue(t.a->Identity(), PROP_ROW_UI) & 0xFFFF, kRowFocused);
}

TEST(ListRowModelTest, OrderKeyChangeThatTheFilterRejectsDetachesAndReofferReusesTheRow) {
    FakeView view;
    view.filter = [](IObject* item) {
        uint32_t order = 0;
        ItemPtr<IItemProperties> p = QueryPtr<IItemProperties>(item);
        return !(p && p->GetValue(PROP_ORDER, &order) >= 0 && order == 0x8FFFFFFF);
    };
    Root root;
    view.Open(root->Identity());
    auto node = itemtest::Make<Folder>("node");
    node->SetText(PROP_NAME, "node");
    node->Put(PROP_SHOWN_EXPANDED, 1);
    Add(*node, "n1");
    itemtest::AddAttached(*root, *node);
    auto x = Add(*root, "x");
    ASSERT_EQ(view.Count(), 3u);

    view.counts.clear();
    node->SetValue(PROP_ORDER, 0x8FFFFFFF);
    EXPECT_EQ(view.counts, (Counts{{3, 1}})) << "the node's two visible rows go at once";
    EXPECT_EQ(view.Labels(), "x");
    EXPECT_EQ(view.model.RowCount(), 2u) << "the detached row stays a member";
    EXPECT_EQ(view.model.MemberCount(), 2u);

    // The detached row kept its place and its expansion, so the node returns before x with n1
    // below it and both counts stay 2. A second row made for the item would raise them to 3.
    node->SetValue(PROP_ORDER, 1);  // accepted again: offered to the model once more
    EXPECT_EQ(view.Labels(), "node n1 x") << "the old row comes back where it was";
    EXPECT_EQ(view.model.RowCount(), 2u);
    EXPECT_EQ(view.model.MemberCount(), 2u) << "no second row for the same item";

    view.counts.clear();
    x->SetValue(PROP_ORDER, 2);  // two accepted values: nothing changes
    x->SetValue(PROP_ORDER, 3);
    EXPECT_EQ(view.model.MemberCount(), 2u);
    EXPECT_TRUE(view.counts.empty());
}

TEST(ListRowModelTest, RowsFollowTheirItemsInAndOutOfTheirContainer) {
    FakeView view;
    Root root;
    view.Open(root->Identity());
    auto a = Add(*root, "a");
    auto b = Add(*root, "b");
    EXPECT_EQ(view.Labels(), "a b");
    // Leaving the container differs from being filtered out: the row is given up, not kept
    // detached, so RowCount() falls to 1. When a returns it is put at the end, behind b.
    a->SetValue(PROP_ATTACHED, 0);
    EXPECT_EQ(view.Labels(), "b");
    EXPECT_EQ(view.model.RowCount(), 1u) << "a row whose item left lets it go";
    a->SetValue(PROP_ATTACHED, 1);
    EXPECT_EQ(view.Labels(), "b a");
    EXPECT_EQ(view.model.RowCount(), 2u);
}

TEST(ListRowModelTest, InsertAtFrontPutsNewRowsFirst) {
    FakeView view;
    view.atFront = true;
    Root root;
    view.Open(root->Identity());
    Add(*root, "a");
    Add(*root, "b");
    EXPECT_EQ(view.Labels(), "b a");
}

TEST(ListRowModelTest, WatchedChangesMarkTheContainerPendingOnce) {
    ExpandedTree t;
    t.view.model.WatchProperty(PROP_NAME);
    EXPECT_EQ(t.view.RowValue(t.a->Identity(), PROP_WATCH_FIRST), PROP_NAME);

    t.a->SetText(PROP_NAME, "a2");
    uint32_t pending = 0;
    t.view.model.GetValue(PROP_PENDING, &pending);
    EXPECT_EQ(pending, 1u);

    t.a->SetValue(0xA100, 5);  // not watched
    EXPECT_EQ(t.view.RowValue(t.b->Identity(), PROP_PENDING), 0u);

    // A deep change marks its parent and, climbing, every ancestor.
    t.view.SortNow(false);
    // The pending marks must be gone before the deep change, or the check of the model below would
    // pass on the mark that a's rename left there.
    t.view.model.GetValue(PROP_PENDING, &pending);
    ASSERT_EQ(pending, 0u);
    CStdListRow* b21 = nullptr;
    auto* b2 = static_cast<CStdListRowContainer*>(t.view.RowOf(t.b2->Identity()));
    b21 = CStdListRow::FromObject(b2->FirstLink()->GetObject());
    // The text is set through the row of b21, and the mark climbs over B2 and B to the model. a is
    // a leaf beside that path and reads 0.
    b21->SetText(PROP_NAME, "z");
    EXPECT_EQ(t.view.RowValue(t.b2->Identity(), PROP_PENDING), 1u);
    EXPECT_EQ(t.view.RowValue(t.b->Identity(), PROP_PENDING), 1u);
    t.view.model.GetValue(PROP_PENDING, &pending);
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(t.view.RowValue(t.a->Identity(), PROP_PENDING), 0u);
    t.view.SortNow(false);
    EXPECT_EQ(t.view.RowValue(t.b2->Identity(), PROP_PENDING), 0u);
}

TEST(ListRowModelTest, OnlySixteenWatchEntriesAreSeen) {
    FakeView view;
    Root root;
    view.Open(root->Identity());
    auto a = Add(*root, "a");
    // 17 ids are registered, 1000 to 1016. Registering 1000 again moves it behind 1016, so the
    // sixteen entries seen are 1001 to 1016, and 1000 stands seventeenth.
    for (uint32_t id = 1000; id < 1017; ++id) view.model.WatchProperty(id);
    view.model.WatchProperty(1000);  // moves to the end, out of sight
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(view.RowValue(a->Identity(), PROP_WATCH_FIRST + i), 1001 + i);
    }
    a->SetValue(1000, 1);
    // Starts at 1 so that a read which writes nothing cannot pass for the expected 0.
    uint32_t pending = 1;
    view.model.GetValue(PROP_PENDING, &pending);
    EXPECT_EQ(pending, 0u);
    a->SetValue(1016, 1);
    view.model.GetValue(PROP_PENDING, &pending);
    EXPECT_EQ(pending, 1u);
}

TEST(ListRowModelTest, DisplayTextChangesOfTheRootReachTheView) {
    FakeView view;
    Root root;
    view.model.SetDisplayTextId(0xA000);
    view.Open(root->Identity());
    // Three writes give one notice: the second repeats the same text, and the third goes to an id
    // that is not the display text.
    root->SetText(0xA000, "one");
    root->SetText(0xA000, "one");
    root->SetText(0xA001, "other");
    EXPECT_EQ(view.displayTextChanges, 1);
    std::string text;
    EXPECT_EQ(view.model.GetText(0xA000, &text), S_OK);
    EXPECT_EQ(text, "one");
}

TEST(ListRowModelTest, ShutdownGivesBackEveryReference) {
    Root root;
    auto node = itemtest::Make<Folder>("node");
    node->SetText(PROP_NAME, "node");
    auto leaf = Add(*node, "n1");
    itemtest::AddAttached(*root, *node);
    // Taken before any view exists, as the baseline for the end. The view lives in the inner scope
    // so that it and its model are both gone when the counts are compared.
    const int32_t counts[] = {root->RefCount(), node->RefCount(), leaf->RefCount()};
    {
        FakeView view;
        view.Open(root->Identity());
        view.RowOf(node->Identity())->SetValue(PROP_EXPANDED, 1);
        ASSERT_EQ(view.Count(), 2u);
        EXPECT_GT(leaf->RefCount(), counts[2]);
        view.model.Shutdown();
        EXPECT_EQ(view.model.RowCount(), 0u);
        EXPECT_EQ(view.model.MemberCount(), 0u);
        EXPECT_FALSE(view.At(0).row);
        EXPECT_TRUE(view.counts.size() > 0);
    }
    EXPECT_EQ(root->RefCount(), counts[0]);
    EXPECT_EQ(node->RefCount(), counts[1]);
    EXPECT_EQ(leaf->RefCount(), counts[2]);
}

}  // namespace
