// The order of the rows under change: the index that finds a row by its list index follows
// every insert, removal, move and count change, and a sort that places only the rows that
// changed gives exactly what sorting all of them gives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/ui/ListFixtures.h"

namespace {

using namespace listtest;

constexpr uint32_t kSize = 0xA100;

// The rows as the member lists hold them: members in order, the members of expanded nodes
// below them, nothing of hidden rows.
void ShownInMemberOrder(CStdListRowContainer& c, std::vector<CStdListRow*>* out) {
    for (CChildLink* l = c.FirstLink(); l; l = c.NextLink(l)) {
        if (!l->IsAttached()) continue;
        CStdListRow* row = CStdListRow::FromObject(l->GetObject());
        out->push_back(row);
        if (row->RowKind() == CStdListRow::Kind::Node && row->ExpandedReads()) {
            ShownInMemberOrder(*static_cast<CStdListRowContainer*>(row), out);
        }
    }
}

// The rows by list index, as the view asks for them.
std::vector<CStdListRow*> ShownByIndex(FakeView& view) {
    std::vector<CStdListRow*> rows;
    for (int32_t i = 0;; ++i) {
        FakeView::RowAt r = view.At(i);
        if (!r.row) break;
        rows.push_back(CStdListRow::FromObject(r.row.Get()));
    }
    return rows;
}

// Every container pending, as after a watched change in each.
void MarkAllPending(CStdListRowContainer& c) {
    c.SetValue(PROP_PENDING, 1);
    for (CChildLink* l = c.FirstLink(); l; l = c.NextLink(l)) {
        CStdListRow* row = CStdListRow::FromObject(l->GetObject());
        if (row && row->RowKind() == CStdListRow::Kind::Node) {
            MarkAllPending(*static_cast<CStdListRowContainer*>(row));
        }
    }
}

// An item that counts how often its size is read.
int g_sizeReads = 0;
class CountingItemBase : public itemtest::ItemBase {
  public:
    using ItemBase::ItemBase;
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        if (id == kSize) ++g_sizeReads;
        return ItemBase::GetValue(id, out);
    }
};
using CountingItem = CHeapObject<CountingItemBase>;

// A sorted list of 2,000 rows: one watched change, and the re-sort reads the keys of the
// changed row only, the others' are kept from the last sort; a forced sort reads every row.
TEST(ListRowOrderTest, AWatchedChangePlacesOnlyThatRow) {
    FakeView view;
    view.keys = {{PROP_ORDER, true}, {kSize, false}, {PROP_ORDER_LAST, false}};
    Root root;
    view.Open(root->Identity());
    view.model.WatchProperty(kSize);
    std::vector<ItemPtr<CountingItem>> items;
    for (uint32_t i = 0; i < 2000; ++i) {
        ItemPtr<CountingItem> item = itemtest::Make<CountingItem>();
        item->SetValue(kSize, (i * 7919u) % 2000u);
        itemtest::AddAttached(*root, *item);
        items.push_back(item);
    }
    view.SortNow(true);
    ASSERT_EQ(view.At(0).row.Get(), view.RowOf(items[0]->Identity())->Identity());

    items[0]->SetValue(kSize, 1000);  // size 0 goes among the middle
    g_sizeReads = 0;
    view.SortNow(false);
    EXPECT_EQ(g_sizeReads, 1) << "binary insertion by the kept keys, not a sort of every row";
    uint32_t pending = 1;
    view.model.GetValue(PROP_PENDING, &pending);
    EXPECT_EQ(pending, 0u);
    int32_t found = -1;
    for (int32_t i = 0; i < 2000 && found < 0; ++i) {
        if (view.At(i).row.Get() == view.RowOf(items[0]->Identity())->Identity()) found = i;
    }
    // Sizes 0..999 save item 0's come first, then the older row with size 1000 (item 1000's
    // row was made later, so item 0 goes first among the two).
    EXPECT_EQ(found, 999);

    g_sizeReads = 0;
    view.SortNow(true);
    EXPECT_GE(g_sizeReads, 2000);
    EXPECT_EQ(view.At(999).row.Get(), view.RowOf(items[0]->Identity())->Identity());
}

// An item whose sort text is made from its name, as the library's name cells are: the key is
// not the property that changes.
constexpr uint32_t kNameSort = 0xA001;
class DerivedKeyItemBase : public itemtest::ItemBase {
  public:
    using ItemBase::ItemBase;
    ItemResult GetText(uint32_t id, std::string* out) override {
        return ItemBase::GetText(id == kNameSort ? PROP_NAME : id, out);
    }
};
using DerivedKeyItem = CHeapObject<DerivedKeyItemBase>;

// The owner watches the name; the list sorts by the text made from it. A rename moves the row
// at the next re-sort, at the top and in a folder, as a forced sort would place it.
TEST(ListRowOrderTest, AWatchedChangeMovesARowSortedByAKeyMadeFromIt) {
    FakeView view;
    view.keys = {{PROP_ORDER, true}, {kNameSort, false}, {PROP_ORDER_LAST, false}};
    Root root;
    view.Open(root->Identity());
    view.model.WatchProperty(PROP_NAME);
    ItemPtr<Folder> folder = itemtest::Make<Folder>("node");
    folder->SetText(PROP_NAME, "m");
    folder->Put(PROP_SHOWN_EXPANDED, 1);
    itemtest::AddAttached(*root, *folder);
    std::vector<ItemPtr<DerivedKeyItem>> items;
    for (const char* name : {"d", "b", "c"}) {
        for (itemtest::FolderBase* in : {static_cast<itemtest::FolderBase*>(root.folder.Get()),
                                         static_cast<itemtest::FolderBase*>(folder.Get())}) {
            ItemPtr<DerivedKeyItem> item = itemtest::Make<DerivedKeyItem>();
            item->SetText(PROP_NAME, std::string(name) + (in == folder.Get() ? "1" : "0"));
            itemtest::AddAttached(*in, *item);
            items.push_back(item);
        }
    }
    view.SortNow(true);
    ASSERT_EQ(view.Labels(), "m b1 c1 d1 b0 c0 d0");
    items[2]->SetText(PROP_NAME, "z0");  // b0
    items[3]->SetText(PROP_NAME, "e1");  // b1
    view.SortNow(false);
    EXPECT_EQ(view.Labels(), "m c1 d1 e1 c0 d0 z0");
}

// Bursts of a few hundred changes in a list of 4,000 rows (sizes and names with many ties,
// names that differ only in case, new rows and rows that go): the changed rows are sorted
// among themselves before they are placed, and the order is still what a full sort gives,
// reached without reading every row.
TEST(ListRowOrderTest, ABurstOfChangesGivesTheOrderOfAFullSort) {
    FakeView view;
    view.keys = {{PROP_ORDER, true}, {kSize, true}, {PROP_NAME, false}, {PROP_ORDER_LAST, false}};
    Root root;
    view.Open(root->Identity());
    view.model.WatchProperty(kSize);
    view.model.WatchProperty(PROP_NAME);
    std::mt19937 random(77);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const char* names[] = {"alpha", "Alpha", "beta", "BETA", "gamma"};
    std::vector<ItemPtr<CountingItem>> items;
    auto makeItem = [&] {
        ItemPtr<CountingItem> item = itemtest::Make<CountingItem>();
        item->SetValue(kSize, 1 + static_cast<uint32_t>(pick(6)));
        item->SetText(PROP_NAME, names[pick(std::size(names))]);
        itemtest::AddAttached(*root, *item);
        items.push_back(item);
    };
    for (int i = 0; i < 4000; ++i) makeItem();
    view.SortNow(true);

    for (int round = 0; round < 6; ++round) {
        for (int c = 0; c < 300; ++c) {
            ItemPtr<CountingItem>& item = items[pick(items.size())];
            const size_t kind = pick(10);
            if (kind < 6) {
                item->SetValue(kSize, 1 + static_cast<uint32_t>(pick(6)));
            } else if (kind < 8) {
                item->SetText(PROP_NAME, names[pick(std::size(names))]);
            } else if (kind < 9) {
                makeItem();
            } else {
                item->SetValue(PROP_ATTACHED, 0);
                if (pick(2)) item->SetValue(PROP_ATTACHED, 1);
            }
        }
        g_sizeReads = 0;
        view.SortNow(false);
        EXPECT_LT(g_sizeReads, 3000) << "round " << round << ": only the changed rows placed";
        const std::vector<CStdListRow*> placed = ShownByIndex(view);
        view.SortNow(true);
        ASSERT_EQ(placed, ShownByIndex(view)) << "round " << round;
    }
}

struct OrderCase {
    const char* name;
    std::vector<SortKey> keys;
};

class ListRowOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Random inserts, removals, value and name changes (with ties, missing values and names
// that differ only in case), order key changes, moves, expansions; every so often the idle
// re-sort. After each step the rows by index must be the rows of the member lists, and after
// each re-sort the shown order must be what a forced sort of all rows then gives.
TEST_P(ListRowOrderTest, PlacingChangedRowsGivesTheOrderOfAFullSort) {
    FakeView view;
    view.keys = GetParam().keys;
    Root root;
    view.Open(root->Identity());
    view.model.WatchProperty(kSize);
    view.model.WatchProperty(PROP_NAME);

    std::mt19937 random(20240613);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const char* names[] = {"alpha", "Alpha", "ALPHA", "beta", "Beta2", "gamma", "zeta", ""};
    std::vector<ItemPtr<Folder>> folders{root.folder};
    std::vector<ItemPtr<Item>> items;
    auto makeItem = [&](itemtest::FolderBase& in) {
        ItemPtr<Item> item = itemtest::Make<Item>();
        if (pick(6) != 0) item->SetText(PROP_NAME, names[pick(std::size(names))]);
        if (pick(5) != 0) item->SetValue(kSize, static_cast<uint32_t>(pick(5)) * 0x40000000u);
        if (pick(8) == 0) item->SetValue(PROP_ORDER, static_cast<uint32_t>(pick(3)));
        itemtest::AddAttached(in, *item);
        items.push_back(item);
    };
    for (int i = 0; i < 4; ++i) {
        ItemPtr<Folder> folder = itemtest::Make<Folder>("node");
        folder->SetText(PROP_NAME, names[pick(std::size(names))]);
        folder->Put(PROP_SHOWN_EXPANDED, i % 2);
        itemtest::AddAttached(*root, *folder);
        folders.push_back(folder);
    }
    for (int i = 0; i < 120; ++i) makeItem(*folders[pick(folders.size())]);
    view.SortNow(true);

    int sorts = 0;
    for (int op = 0; op < 3000; ++op) {
        const size_t kind = pick(20);
        ItemPtr<Item>& item = items[pick(items.size())];
        if (kind < 3) {
            makeItem(*folders[pick(folders.size())]);
        } else if (kind < 5) {
            item->SetValue(PROP_ATTACHED, 0);               // its row goes
            if (pick(2)) item->SetValue(PROP_ATTACHED, 1);  // and a new one comes, last
        } else if (kind < 11) {
            // Never 0: the fixture reports a value that appears as 0 as no change.
            item->SetValue(kSize, static_cast<uint32_t>(pick(5) * 0x40000000u + 1 + pick(2)));
        } else if (kind < 14) {
            item->SetText(PROP_NAME, names[pick(std::size(names) - 1)]);  // not "": as for 0
        } else if (kind < 15) {
            item->SetValue(PROP_ORDER, 1 + static_cast<uint32_t>(pick(3)));  // a key, not watched
        } else if (kind < 17) {
            std::vector<CStdListRow*> shown = ShownByIndex(view);
            if (shown.empty()) continue;
            CStdListRow* row = shown[pick(shown.size())];
            row->SetValue(PROP_ROW_UI, kRowSelected);
            view.Execute(pick(2) ? kCmdMoveUp : kCmdMoveDown);
            row->SetValue(PROP_ROW_UI, 0);
        } else if (kind < 18) {
            ItemPtr<Folder>& folder = folders[1 + pick(folders.size() - 1)];
            if (CStdListRow* row = view.RowOf(folder->Identity())) {
                uint32_t expanded = 0;
                row->GetValue(PROP_EXPANDED, &expanded);
                row->SetValue(PROP_EXPANDED, expanded ? 0 : 1);
            }
        } else {
            MarkAllPending(view.model);
            view.SortNow(false);
            const std::vector<CStdListRow*> placed = ShownByIndex(view);
            view.SortNow(true);
            const std::vector<CStdListRow*> full = ShownByIndex(view);
            ASSERT_EQ(placed, full) << "after step " << op;
            ++sorts;
        }
        std::vector<CStdListRow*> expected;
        ShownInMemberOrder(view.model, &expected);
        ASSERT_EQ(view.Count(), expected.size()) << "after step " << op;
        ASSERT_EQ(ShownByIndex(view), expected) << "after step " << op;
    }
    EXPECT_GT(sorts, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ListRowOrderTest,
    ::testing::Values(
        OrderCase{
            "SizeThenName",
            {{PROP_ORDER, true}, {kSize, true}, {PROP_NAME, false}, {PROP_ORDER_LAST, false}}},
        OrderCase{
            "NameThenSize",
            {{PROP_ORDER, true}, {PROP_NAME, true}, {kSize, false}, {PROP_ORDER_LAST, false}}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace
