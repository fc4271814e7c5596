/*
 * Builds small menus with nested popups and checks lookups, edits and marks on them. Some calls
 * search by command and reach into popups, while others work by position within one menu only. A
 * popup belongs to the menu that holds it until it is removed, so the pointers returned by
 * AppendPopup are used to fill and inspect it in place. The marks are flags on the entries, which
 * the tests read through At.
 */
#include <gtest/gtest.h>

#include "core/MenuModel.h"

namespace {
// Expand, a separator, Folder (popup: Refresh, Filetypes (popup: Shared)), Settings.
CMenuModel Sample() {
    CMenuModel m;
    m.Append(9801, "Expand", CMenuModel::kDefault);
    m.AppendSeparator();
    CMenuModel* folder = m.AppendPopup("Folder");
    folder->Append(5514, "Refresh");
    CMenuModel* types = folder->AppendPopup("Filetypes", nullptr, CMenuModel::kChecked);
    types->Append(6700, "Shared", CMenuModel::kChecked);
    m.Append(5519, "Settings...");
    return m;
}
}  // namespace

TEST(MenuModel, LookupsByCommandSearchPopups) {
    CMenuModel m = Sample();
    EXPECT_TRUE(m.Has(6700));
    EXPECT_TRUE(m.IsChecked(6700));
    EXPECT_FALSE(m.Has(1234));
    // Separators and popups take up positions too: Expand is 0, the separator 1, Folder 2 and
    // Settings 3.
    EXPECT_EQ(m.IndexOf(5519), 3);
    EXPECT_EQ(m.IndexOf(5514), -1);  // in a popup, not here
    CMenuModel::Found f = m.Find(5514);
    ASSERT_NE(f.menu, nullptr);
    // Find returns the menu that directly holds the entry, and the position counts within that
    // menu, not from the top.
    EXPECT_EQ(f.menu, m.PopupAt(2));
    EXPECT_EQ(f.position, 0u);
    // Deleting by command reaches two levels down. The popup that held the entry stays, now empty.
    EXPECT_TRUE(m.Delete(6700));
    EXPECT_FALSE(m.Has(6700));
    EXPECT_EQ(m.PopupAt(2)->PopupAt(1)->Count(), 0u);
    EXPECT_FALSE(m.Delete(6700));
    EXPECT_TRUE(m.IsSeparatorAt(1));
    EXPECT_EQ(m.IdAt(2), 0u);  // a popup has no command
    EXPECT_EQ(m.IdAt(99), 0u);
}

TEST(MenuModel, InsertRemoveAndMarks) {
    CMenuModel m = Sample();
    m.Insert(0, 9811, "Expand");
    // Both inserts push the later entries down, so the Folder popup moves from position 2 to 4,
    // where it is taken out below.
    m.InsertSeparator(1);
    EXPECT_EQ(m.IdAt(0), 9811u);
    EXPECT_EQ(m.Count(), 6u);
    m.Insert(100, 5580, "Refresh All");  // past the end appends
    EXPECT_EQ(m.IdAt(m.Count() - 1), 5580u);
    // A popup taken out survives and can go into another menu.
    std::unique_ptr<CMenuModel> folder = m.RemovePopupAt(4);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->IdAt(0), 5514u);
    EXPECT_FALSE(m.Has(5514));
    // A plain entry yields null.
    EXPECT_EQ(m.RemovePopupAt(0), nullptr);  // no popup there
    CMenuModel other;
    other.AppendPopup("Folder", std::move(folder));
    EXPECT_TRUE(other.Has(5514));
    // One default per menu; checks and grey marks by command.
    EXPECT_TRUE(m.SetDefault(9811));
    EXPECT_TRUE(m.At(0).flags & CMenuModel::kDefault);
    // Position 2 now holds the old 9801 entry, which was created as the default and must lose that
    // mark when another takes it.
    EXPECT_FALSE(m.At(2).flags & CMenuModel::kDefault);
    EXPECT_TRUE(m.SetGrey(5519, true));
    EXPECT_TRUE(m.At(m.IndexOf(5519)).flags & CMenuModel::kGrey);
    EXPECT_FALSE(m.SetChecked(4242, true));
    // Radio marks by position.
    CMenuModel share;
    share.Append(5641, "Folder Default", CMenuModel::kChecked);
    share.Append(5642, "Shared");
    share.Append(5643, "Not Shared");
    // The arguments are the first and last position of the group and then the chosen one. Choosing
    // position 1 also clears the check that position 0 was created with.
    share.CheckRadio(0, 2, 1);
    EXPECT_FALSE(share.IsChecked(5641));
    EXPECT_TRUE(share.IsChecked(5642));
    EXPECT_TRUE(share.At(1).flags & CMenuModel::kRadio);
    EXPECT_TRUE(m.DeleteAt(0));
    EXPECT_FALSE(m.DeleteAt(99));
    m.Clear();
    EXPECT_TRUE(m.Empty());
}

TEST(MenuModel, AMarkedPathLeadsThroughThePopupsToTheEntry) {
    CMenuModel m;
    m.Append(1, "Top");
    CMenuModel* outer = m.AppendPopup("Outer");
    outer->Append(2, "Middle");
    outer->AppendSeparator();
    CMenuModel* inner = outer->AppendPopup("Inner");
    inner->Append(3, "Deep");
    inner->Append(4, "Deeper");

    // Command 4 lies in Inner inside Outer, so the marks fall on position 1 of the top menu,
    // position 2 of Outer and position 1 of Inner. Neighbours on each level stay unmarked.
    EXPECT_TRUE(m.MarkPath(4));
    EXPECT_FALSE(m.At(0).flags & CMenuModel::kChecked);
    EXPECT_TRUE(m.At(1).flags & CMenuModel::kChecked);
    EXPECT_TRUE(outer->At(2).flags & CMenuModel::kRadio) << "the popup on the way";
    EXPECT_FALSE(outer->At(0).flags & CMenuModel::kChecked);
    EXPECT_FALSE(inner->At(0).flags & CMenuModel::kChecked);
    EXPECT_TRUE(inner->At(1).flags & CMenuModel::kChecked);

    // Clearing reaches into the popups; a command no entry has marks nothing.
    m.ClearMarks();
    EXPECT_FALSE(m.At(1).flags & (CMenuModel::kChecked | CMenuModel::kRadio));
    EXPECT_FALSE(inner->At(1).flags & CMenuModel::kChecked);
    EXPECT_FALSE(m.MarkPath(99));
    // Popups report 0 as their command, so 0 must not be taken for a match.
    EXPECT_FALSE(m.MarkPath(0));
    EXPECT_FALSE(m.At(1).flags & CMenuModel::kChecked);
    EXPECT_TRUE(m.MarkPath(1));
    EXPECT_TRUE(m.At(0).flags & CMenuModel::kRadio);
}
