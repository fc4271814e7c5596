// Commands and menus passed down the rows: stamping, expansion, moves and marks.
#include <gtest/gtest.h>

#include "tests/ui/ListFixtures.h"

namespace {

using namespace listtest;

// root: N1 (l11, N12 (l121)), L2, N3 (l31, l32); N3 is expanded, the others collapsed.
struct CommandTree {
    FakeView view;
    Root root;
    ItemPtr<ActiveFolder> n1 = Node("N1");
    ItemPtr<ActiveItem> l11;
    ItemPtr<ActiveFolder> n12 = Node("N12");
    ItemPtr<ActiveItem> l121;
    ItemPtr<ActiveItem> l2;
    ItemPtr<ActiveFolder> n3 = Node("N3");
    ItemPtr<ActiveItem> l31;
    ItemPtr<ActiveItem> l32;

    static ItemPtr<ActiveFolder> Node(const char* name) {
        auto f = itemtest::Make<ActiveFolder>(name);
        f->SetText(PROP_NAME, name);
        return f;
    }
    CommandTree() {
        // The view opens on a still empty root, so N1, l2 and N3 reach it as later additions. N1
        // already holds l11 and N12 with l121 when it is attached, so its row has to take in a
        // whole subtree at once.
        view.Open(root->Identity());
        l11 = Add<ActiveItem>(*n1, "l11");
        l121 = Add<ActiveItem>(*n12, "l121");
        itemtest::AddAttached(*n1, *n12);
        itemtest::AddAttached(*root, *n1);
        l2 = Add<ActiveItem>(*root, "l2");
        l31 = Add<ActiveItem>(*n3, "l31");
        l32 = Add<ActiveItem>(*n3, "l32");
        // Written before N3 is attached, because a node's row takes its first expansion from this
        // property; l31 and l32 are therefore shown from the start, without a write of
        // PROP_EXPANDED.
        n3->Put(PROP_SHOWN_EXPANDED, 1);
        itemtest::AddAttached(*root, *n3);
    }
    CStdListRow* Row(IObject* item) { return view.RowOf(item); }
    void Select(IObject* item) { Row(item)->SetValue(PROP_ROW_UI, kRowSelected); }
    uint32_t Expanded(IObject* item) { return view.RowValue(item, PROP_EXPANDED); }
    uint32_t Mark(IObject* item) { return view.RowValue(item, PROP_MARK); }
};

TEST(ListRowCommandTest, ExpandAndCollapseActOnSelectedRows) {
    CommandTree t;
    ASSERT_EQ(t.view.Labels(), "N1 l2 N3 l31 l32");

    // Expanding a selected node stops there: its selected child node stays collapsed.
    t.Select(t.n1->Identity());
    // N12 is selected while still hidden under N1. If the walk went on into N1 after expanding it,
    // N12 would by then be a shown, selected row and would expand too, putting l121 into the
    // labels.
    t.Select(t.n12->Identity());
    EXPECT_EQ(t.view.Execute(kCmdExpandSelected), E_FAIL) << "only 1 ends the model's walk";
    EXPECT_EQ(t.Expanded(t.n1->Identity()), 1u);
    EXPECT_EQ(t.Expanded(t.n12->Identity()), 0u);
    EXPECT_EQ(t.view.Labels(), "N1 l11 N12 l2 N3 l31 l32");

    // A selected leaf collapses its parent row; 9812 does what 9802 does.
    t.Row(t.n1->Identity())->SetValue(PROP_ROW_UI, 0);
    t.Row(t.n12->Identity())->SetValue(PROP_ROW_UI, 0);
    t.Select(t.l31->Identity());
    t.view.Execute(kCmdCollapseSelectedTop);
    EXPECT_EQ(t.Expanded(t.n3->Identity()), 0u);
    EXPECT_EQ(t.view.Labels(), "N1 l11 N12 l2 N3");

    // A selected top-level leaf asks the model, which keeps no expansion.
    t.Select(t.l2->Identity());
    // l31 is still selected, but inside the collapsed N3 it no longer counts. Emptying the
    // recorded notices here makes an empty list afterwards prove that no row count changed.
    t.view.counts.clear();
    t.view.Execute(kCmdCollapseSelected);
    EXPECT_TRUE(t.view.counts.empty());
    EXPECT_EQ(t.view.Labels(), "N1 l11 N12 l2 N3");
}

TEST(ListRowCommandTest, ExpandReachesTheTopLevelAndCollapseAllTheWholeTree) {
    CommandTree t;
    EXPECT_EQ(t.view.Execute(kCmdExpand), E_FAIL) << "no layer answers 1; the model's stamp fails";
    EXPECT_EQ(t.Expanded(t.n1->Identity()), 1u);
    EXPECT_EQ(t.Expanded(t.n12->Identity()), 0u) << "the walk ends at each row it expands";
    EXPECT_EQ(t.view.Labels(), "N1 l11 N12 l2 N3 l31 l32");

    // N12 is opened through its row, which gives three expanded nodes and 8 shown rows. Its state
    // is checked by itself afterwards, because under a collapsed N1 the labels would read the same
    // with N12 still expanded.
    t.Row(t.n12->Identity())->SetValue(PROP_EXPANDED, 1);
    t.view.Execute(kCmdCollapseAll, 0);
    for (IObject* node : {t.n1->Identity(), t.n12->Identity(), t.n3->Identity()}) {
        EXPECT_EQ(t.Expanded(node), 0u);
    }
    EXPECT_EQ(t.view.Labels(), "N1 l2 N3");
    EXPECT_EQ(t.view.Count(), 3u);
}

TEST(ListRowCommandTest, MarksOfSelectedRowsAndOfAllRows) {
    CommandTree t;
    t.Select(t.l2->Identity());
    t.Select(t.l31->Identity());
    t.Row(t.l11->Identity())->SetValue(PROP_ROW_UI, kRowSelected);  // hidden inside N1
    EXPECT_EQ(t.view.Execute(kCmdMarkSelected), E_FAIL);
    EXPECT_EQ(t.Mark(t.l2->Identity()), 1u);
    EXPECT_EQ(t.Mark(t.l31->Identity()), 1u);
    EXPECT_EQ(t.Mark(t.l32->Identity()), 0u);
    EXPECT_EQ(t.Mark(t.l11->Identity()), 0u) << "rows of a collapsed node never count as selected";
    EXPECT_EQ(t.Mark(t.n3->Identity()), 0u);

    // Unlike the command for selected rows, this one also reaches rows inside collapsed nodes: l11
    // under N1, and l121 two levels down under N12.
    t.view.Execute(kCmdMarkAll);
    for (IObject* item : {t.n1->Identity(), t.l11->Identity(), t.l121->Identity(), t.l2->Identity(),
                          t.n3->Identity(), t.l32->Identity()}) {
        EXPECT_EQ(t.Mark(item), 1u);
    }
    t.view.Execute(kCmdUnmarkSelected);
    EXPECT_EQ(t.Mark(t.l2->Identity()), 0u);
    EXPECT_EQ(t.Mark(t.l121->Identity()), 1u);
    t.view.Execute(kCmdUnmarkAll);
    EXPECT_EQ(t.Mark(t.l121->Identity()), 0u);
}

TEST(ListRowCommandTest, MovesShiftASelectedRowAmongItsSiblings) {
    CommandTree t;
    t.Select(t.n1->Identity());
    EXPECT_EQ(t.view.Execute(kCmdMoveUp), HANDLED) << "the first member cannot go up; still taken";
    EXPECT_EQ(t.view.Labels(), "N1 l2 N3 l31 l32");
    // A move is one step among siblings: N1 passes l2 and stops before N3.
    EXPECT_EQ(t.view.Execute(kCmdMoveDown), HANDLED);
    EXPECT_EQ(t.view.Labels(), "l2 N1 N3 l31 l32");

    // Inside an expanded node, and without the view's flag nothing moves.
    t.Row(t.n1->Identity())->SetValue(PROP_ROW_UI, 0);
    t.Select(t.l32->Identity());
    EXPECT_EQ(t.view.Execute(kCmdMoveUp, 0), E_FAIL);
    EXPECT_EQ(t.view.Labels(), "l2 N1 N3 l31 l32");
    t.view.Execute(kCmdMoveUp);
    EXPECT_EQ(t.view.Labels(), "l2 N1 N3 l32 l31");
    EXPECT_EQ(t.l32->commands.back().first, kCmdMoveUp) << "the data object was asked first";
}

TEST(ListRowCommandTest, DataObjectsSeeTheirOwnRowsStateAndMayKeepACommand) {
    CommandTree t;
    t.Select(t.l31->Identity());
    t.view.Execute(5100);
    ASSERT_FALSE(t.l31->commands.empty());
    EXPECT_EQ(t.l31->commands.back().second,
              kFlagStamped | kFlagFromView | kRowSelected | kRowExpandedBit);
    EXPECT_EQ(t.l32->commands.back().second, kFlagStamped | kFlagFromView | kRowExpandedBit);
    // Rows of a collapsed node get flags 0 and stamp them plainly.
    ASSERT_FALSE(t.l11->commands.empty());
    EXPECT_EQ(t.l11->commands.back().second, kFlagStamped);

    // l2 keeps 5200 and 9823: nothing after it sees them, its row sets no mark.
    t.l2->handledCommand = kCmdMarkAll;
    // The walk goes N1, l2, N3. N1 is marked before l2 answers, l2's HANDLED ends the walk, and so
    // l31 still has 5100 as its last command and no mark.
    EXPECT_EQ(t.view.Execute(kCmdMarkAll), HANDLED);
    EXPECT_EQ(t.Mark(t.l2->Identity()), 0u);
    EXPECT_EQ(t.Mark(t.n1->Identity()), 1u) << "rows before it got the command";
    EXPECT_EQ(t.Mark(t.l31->Identity()), 0u);
    EXPECT_NE(t.l31->commands.back().first, kCmdMarkAll);
}

TEST(ListRowCommandTest, AStampCannotComeFromOutsideAndTreeNoticesStayWithTheContainer) {
    CommandTree t;
    // A stamp bit from outside is cleared: the node stamps its own (unselected) state.
    CStdListRow* n1 = t.Row(t.n1->Identity());
    // The row is called directly with kRowSelected although N1 is not selected. Were the caller's
    // stamp kept, N1 would pass for selected and expand; clearing it makes the row put in its real
    // state.
    EXPECT_EQ(
        n1->Execute(t.view.Host(), kFlagStamped | kFlagFromView | kRowSelected, kCmdExpandSelected),
        E_FAIL);
    EXPECT_EQ(t.Expanded(t.n1->Identity()), 0u);

    // A tree notice is not stamped and not passed to members.
    CStdListRow* n3 = t.Row(t.n3->Identity());
    // N3 is expanded, so an ordinary command would get through to l31; the unchanged count shows
    // that the notice stopped at N3. N3's own item gets the flags exactly as passed, without
    // kFlagStamped or kRowExpandedBit.
    const size_t before = t.l31->commands.size();
    n3->Execute(t.view.Host(), kFlagTreeNotice | kFlagFromView | kRowSelected, 5300);
    EXPECT_EQ(t.l31->commands.size(), before);
    ASSERT_FALSE(t.n3->commands.empty());
    EXPECT_EQ(t.n3->commands.back(),
              std::make_pair(5300u, kFlagTreeNotice | kFlagFromView | kRowSelected));
}

TEST(ListRowCommandTest, MenusAreBuiltByEveryRowWithItsOwnState) {
    CommandTree t;
    t.Select(t.l31->Identity());
    t.l31->menuEntry = 5001;
    t.l32->menuEntry = 5002;
    CMenuModel menu;
    // E_NOTIMPL does not mean an empty menu: a row can add its entry and the walk still goes on to
    // the others, so the result has to be read from Count().
    EXPECT_EQ(t.view.model.BuildMenu(&menu, kFlagFromView, 0, 0, t.view.colours.data()), E_NOTIMPL);
    ASSERT_EQ(menu.Count(), 1u) << "only the selected row offers its entry";
    EXPECT_EQ(menu.IdAt(0), 5001u);
    EXPECT_EQ(t.l31->menuFlags.back(),
              kFlagStamped | kFlagFromView | kRowSelected | kRowExpandedBit);
    EXPECT_EQ(t.l32->menuFlags.back(), kFlagStamped | kFlagFromView | kRowExpandedBit);
    EXPECT_EQ(t.l11->menuFlags.back(), kFlagStamped) << "inside a collapsed node";
    EXPECT_EQ(t.n3->menuFlags.back(), kFlagStamped | kFlagFromView | kRowExpandedBit);
}

TEST(ListRowCommandTest, TheModelHandsItsRootTheViewsFlagsUnstampedForMenus) {
    FakeView view;
    auto root = itemtest::Make<ActiveFolder>("root");
    view.Open(root->Identity());
    Add<ActiveItem>(*root, "a");
    CMenuModel menu;
    view.model.BuildMenu(&menu, kFlagFromView | kFlagStamped, 0, 0, view.colours.data());
    // kFlagStamped from the caller is removed and no state is put in its place, so the root's item
    // sees kFlagFromView alone; a command to the same root does carry the stamp.
    EXPECT_EQ(root->menuFlags, (std::vector<uint32_t>{kFlagFromView}));
    view.Execute(5005);
    ASSERT_EQ(root->commands.size(), 1u);
    EXPECT_EQ(root->commands[0].second, kFlagStamped | kFlagFromView | kRowExpandedBit)
        << "commands are stamped with the model's own state";
    root->Close();
}

}  // namespace
