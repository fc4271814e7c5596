// The folder row of the library's lists: its icon, the width of its name, its context menu
// and the commands of that menu. Both folder classes are this node.
#include <algorithm>
#include <initializer_list>

#include "core/DesktopOpen.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/MenuModel.h"
#include "core/PropertyIds.h"
#include "library/Filetype.h"
#include "library/FiletypeListPart.h"
#include "library/FolderFiletype.h"
#include "library/LibraryCommands.h"
#include "library/LibraryFolderNode.h"
#include "library/LibraryMenuParts.h"

namespace {

// Side of the square folder icon. PaintCell uses it both for drawing and for moving the name to
// the right, so the two stay in step.
constexpr int32_t kIcon = 16;

bool IsOneOf(uint32_t id, std::initializer_list<uint32_t> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Takes leading separators and entries of the given ids off the menu.
void DropLeading(CMenuModel& menu, std::initializer_list<uint32_t> ids) {
    while (!menu.Empty() && (menu.IsSeparatorAt(0) || IsOneOf(menu.IdAt(0), ids))) menu.DeleteAt(0);
}

// Repeats each deletion until it reports that nothing was deleted, so an id that stands in the
// menu more than once goes completely. An id that is not there costs one call.
void DeleteAll(CMenuModel& menu, std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids)
        while (menu.Delete(id)) {
        }
}

// Inserts before "Rebuild", or at the end without one.
void InsertBeforeRebuild(CMenuModel& menu, uint32_t id, const char* text) {
    // Each insertion lands directly above "Rebuild", so successive calls keep their order:
    // "Remove" and then "Disable" read that way from top to bottom.
    const int at = menu.IndexOf(kCmdRebuild);
    menu.Insert(at < 0 ? menu.Count() : static_cast<size_t>(at), id, text);
}

}  // namespace

// Only the success of the get counts, not the text it returns: a folder that answers
// PROP_ROOT_PATH with an empty text is top-level too.
bool CLibraryFolderNode::IsTopLevel() {
    std::string root;
    return GetText(PROP_ROOT_PATH, &root) >= 0;
}

// ---- Painting --------------------------------------------------------------------------

ItemResult CLibraryFolderNode::PaintCell(IObject*, ICanvas* canvas, Rect* cell, int32_t,
                                         uint32_t state, uint32_t displayId, uint32_t,
                                         const Colour*) {
    // Each way out returns E_NOTIMPL, even after the icon was drawn. What the caller gets back is
    // the cell rectangle, narrowed from the left by the room the icon takes.
    if (displayId != COL_NAME || !cell) return E_NOTIMPL;
    std::string path;
    if (GetText(PROP_PATH, &path) < 0) return E_NOTIMPL;
    const int32_t h = cell->Height();
    // The margin is a fifth of the row height. In a row 20 high the icon starts 4 to the right and
    // 2 down, and the left edge of the cell moves by 4 + 16 + 4 = 24.
    const int32_t x = cell->left + h / 5;
    // Without a canvas, or in a cell too narrow for the whole icon, only the drawing is left out.
    // The shift below still happens, so measuring and painting agree on where the name starts.
    if (canvas && cell->right - x >= kIcon) {
        canvas->DrawIcon((state & kRequestExpanded) ? kIconFolderOpen : kIconFolderClosed, x,
                         cell->top + (h - kIcon) / 2, kIcon, kIcon);
    }
    cell->left += h / 5 + kIcon + h / 5;
    return E_NOTIMPL;
}

ItemResult CLibraryFolderNode::PaintRow(IObject*, ICanvas*, const Rect&, int32_t, uint32_t,
                                        ColumnSpan* spans, const uint32_t*, uint32_t viewKind,
                                        const Colour*) {
    // Gives the folder's name the whole row by stretching the first column over the others. Spans
    // of {0,100}, {100,160} and {160,200} become {0,200}, {200,200} and {200,200}.
    if (!spans || (viewKind != kViewLibraryTree && viewKind != kViewFiletypeSettings))
        return E_NOTIMPL;
    // A left edge of kColumnSpanEnd closes the array. When it stands in the first place there is
    // no column to stretch.
    if (spans[0].left == kColumnSpanEnd) return E_NOTIMPL;
    int32_t edge = spans[0].right;
    // Takes the largest right edge instead of the last one, so the result does not depend on the
    // columns standing in the array in their order on screen.
    for (int i = 1; i < kMaxColumns && spans[i].left != kColumnSpanEnd; ++i)
        edge = std::max(edge, spans[i].right);
    spans[0].right = edge;
    // The other columns are emptied, not taken out: their indexes and the end mark stay where they
    // were for whoever reads the array next.
    for (int i = 1; i < kMaxColumns && spans[i].left != kColumnSpanEnd; ++i)
        spans[i] = {edge, edge};
    return E_NOTIMPL;
}

// ---- Menus -----------------------------------------------------------------------------

ItemResult CLibraryFolderNode::BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context,
                                         uint32_t viewKind, const Colour*) {
    // The menu may arrive with entries in it, and these steer the result: what is already offered
    // decides whether this folder replaces the menu or merges itself into it.
    if (!menu || context != kMenuOrdinary) return E_NOTIMPL;
    if (viewKind == kViewScanFound) {
        // Read before Clear, which would lose it. A row outside the selection then keeps "Check"
        // and "Uncheck" if they were already offered, instead of cutting the menu down to the two
        // entries for all rows.
        const bool hadCheck = menu->Has(kCmdCheck);
        menu->Clear();
        if (ForSelection(flags) || hadCheck) {
            menu->Append(kCmdCheck, "Check");
            menu->Append(kCmdUncheck, "Uncheck");
            menu->AppendSeparator();
        }
        menu->Append(kCmdCheckAll, "Check All");
        menu->Append(kCmdUncheckAll, "Uncheck All");
        return S_OK;
    }
    if (viewKind != kViewLibraryTree) return E_NOTIMPL;
    if (ForSelection(flags)) {
        DeleteAll(*menu, {kCmdRemoveFolderFiletype, kCmdShareFiletype, kCmdUnshareFiletype});
        // Counted after the filetype entries have been deleted, so they cannot lift a short menu
        // over the limit. With fewer than eight entries the menu is built afresh; from eight on it
        // is taken for one that can be merged.
        if (menu->Count() < 8)
            BuildFullMenu(*menu, flags);
        else
            MergeMenu(*menu, flags);
    }
    // Stands outside the selection test: an expanded folder tidies the menu even when it is not
    // selected itself.
    if (flags & kRequestExpanded) TidyMenu(*menu);
    return S_OK;
}

void CLibraryFolderNode::BuildFullMenu(CMenuModel& menu, uint32_t flags) {
    // Has to be read before Clear. It matters for a collapsed folder only, which offers "Collapse
    // All" just when the menu it received did so; an expanded folder offers it anyway.
    const bool hadCollapseAll = menu.Has(kCmdTreeCollapseAll);
    menu.Clear();
    if (flags & kRequestExpanded) {
        menu.Append(kCmdTreeCollapse, "Collapse", CMenuModel::kDefault);
        menu.Append(kCmdTreeCollapseAll, "Collapse All");
    } else {
        menu.Append(kCmdTreeExpand, "Expand", CMenuModel::kDefault);
        if (hadCollapseAll) menu.Append(kCmdTreeCollapseAll, "Collapse All");
    }
    menu.AppendSeparator();
    // MergeMenu finds the filetypes popup by position, two places after this entry with one
    // separator between them. An entry added here must be matched there.
    menu.Append(kCmdOpenInExplorer, "Open In Explorer");
    menu.AppendSeparator();
    if (std::unique_ptr<CMenuModel> filetypes = librarymenu::BuildFiletypesMenu(Identity()))
        menu.AppendPopup("Filetypes", std::move(filetypes));
    menu.AppendSeparator();
    menu.Append(kCmdRefresh, "Refresh");
    menu.AppendSeparator();

    // A name's position in this list is its command id less kCmdEnableSubFolder, and Execute uses
    // it to find the sub-folder again. List and popup must therefore be filled in step, starting
    // from an empty list.
    std::vector<std::string>& disabled = DisabledNames();
    disabled.clear();
    auto enable = std::make_unique<CMenuModel>();
    ForEachMember([&](CChildLink& link) {
        ItemPtr<IItemProperties> member = QueryPtr<IItemProperties>(link.GetObject());
        uint32_t off = 0;
        std::string name;
        if (!member || member->GetValue(PROP_DISABLED, &off) < 0 || off == 0 ||
            member->GetText(PROP_NAME, &name) < 0)
            return true;
        // Returning false ends the walk once the next id would pass kCmdEnableSubFolderLast.
        // Further disabled members are left out of the popup, and the ids given out all pass the
        // range test in Execute.
        if (kCmdEnableSubFolder + disabled.size() > kCmdEnableSubFolderLast) return false;
        enable->Append(kCmdEnableSubFolder + static_cast<uint32_t>(disabled.size()), name);
        // Moved only after the entry has been appended, since the name is no longer usable
        // afterwards. The id was also taken from the size before this push, so the first name gets
        // kCmdEnableSubFolder itself.
        disabled.push_back(std::move(name));
        return true;
    });
    if (!disabled.empty()) {
        menu.AppendPopup("Enable Sub-Folder", std::move(enable));
        menu.AppendSeparator();
    }
    menu.Append(kCmdRebuild, "Rebuild");
    // Only a top-level folder can be removed, and Execute refuses the command for others. A folder
    // below one is disabled instead.
    if (IsTopLevel()) {
        menu.Append(kCmdRemoveFolder, "Remove");
        menu.Append(kCmdRecurse, "Recurse Sub-Folders",
                    Recurse() ? uint32_t{CMenuModel::kChecked} : 0u);
    } else {
        menu.Append(kCmdDisable, "Disable");
    }
    menu.AppendSeparator();
    menu.Append(kCmdAddFolder, "Add Folder...");
    menu.AppendSeparator();
    menu.Append(kCmdSettings, "Settings...");
    menu.Append(kCmdRefreshAll, "Refresh All");
}

void CLibraryFolderNode::MergeMenu(CMenuModel& menu, uint32_t flags) {
    CMenuModel& target = *librarymenu::FolderMenuTarget(menu, false);
    // The expand and collapse entries are noted before DropLeading takes them off, and this
    // folder's own state is added below. If the menu offered "Collapse" and this folder is
    // collapsed, the merged menu offers both "Expand" and "Collapse".
    bool collapse = target.Has(kCmdTreeCollapse) || target.Has(kCmdTreeCollapseTop);
    bool collapseAll = target.Has(kCmdTreeCollapseAll);
    bool expand = target.Has(kCmdTreeExpand) || target.Has(kCmdTreeExpandTop);
    const bool hadRemove = target.Has(kCmdRemoveFolder);
    const bool hadDisable = target.Has(kCmdDisable);
    DropLeading(target, {kCmdTreeExpand, kCmdTreeCollapse, kCmdTreeExpandTop, kCmdTreeCollapseTop,
                         kCmdTreeCollapseAll, kCmdRemoveFolderFiletype, kCmdShareFiletype,
                         kCmdUnshareFiletype});
    if (flags & kRequestExpanded)
        collapse = collapseAll = true;
    else
        expand = true;

    // Several folders are removed or disabled together, never recursed together.
    DeleteAll(target, {kCmdRemoveFolder, kCmdDisable, kCmdRecurse});
    // The result is the union of both sides: a menu that had "Remove" keeps it when a sub-folder
    // joins, and one that had "Disable" keeps it when a top-level folder joins.
    if (IsTopLevel()) {
        InsertBeforeRebuild(target, kCmdRemoveFolder, "Remove");
        if (hadDisable) InsertBeforeRebuild(target, kCmdDisable, "Disable");
    } else {
        if (hadRemove) InsertBeforeRebuild(target, kCmdRemoveFolder, "Remove");
        InsertBeforeRebuild(target, kCmdDisable, "Disable");
    }

    // Everything goes in at position 0, so the calls run from bottom to top. The menu reads
    // "Expand", "Collapse", "Collapse All", separator, each of the first three only if it applies.
    target.InsertSeparator(0);
    if (collapseAll) target.Insert(0, kCmdTreeCollapseAll, "Collapse All");
    if (collapse) target.Insert(0, kCmdTreeCollapseTop, "Collapse");
    if (expand) target.Insert(0, kCmdTreeExpandTop, "Expand");

    // The disabled members of one folder are not offered for several.
    const int rebuild = target.IndexOf(kCmdRebuild);
    if (rebuild > 2 && target.PopupAt(static_cast<size_t>(rebuild - 2)))
        target.DeleteAt(static_cast<size_t>(rebuild - 2));
    // The filetypes popup stands two places below, as BuildFullMenu lays it out. If there is no
    // popup at that place, nothing is merged.
    const int open = target.IndexOf(kCmdOpenInExplorer);
    if (open >= 0) {
        if (CMenuModel* filetypes = target.PopupAt(static_cast<size_t>(open) + 2))
            librarymenu::MergeFiletypesMenu(*filetypes, Identity());
    }
}

void CLibraryFolderNode::TidyMenu(CMenuModel& menu) {
    CMenuModel* target = librarymenu::FolderMenuTarget(menu, true);
    if (!target) return;
    // Every entry that may come back must be noted before DropLeading, which takes all of them
    // off. They are then put back at position 0 from the last to the first.
    const bool collapse = target->Has(kCmdTreeCollapse);
    const bool collapseTop = target->Has(kCmdTreeCollapseTop);
    const bool expand = target->Has(kCmdTreeExpand);
    const bool expandTop = target->Has(kCmdTreeExpandTop);
    const bool removeFiletype = target->Has(kCmdRemoveFolderFiletype);
    const bool unshare = target->Has(kCmdUnshareFiletype);
    const bool share = target->Has(kCmdShareFiletype);
    DropLeading(*target, {kCmdTreeExpandTop, kCmdTreeCollapseTop, kCmdTreeExpand, kCmdTreeCollapse,
                          kCmdTreeCollapseAll, kCmdRemoveFolderFiletype, kCmdShareFiletype,
                          kCmdUnshareFiletype});
    // A separator is needed only if something follows it; a menu that held nothing but the dropped
    // entries gets none.
    if (!target->Empty()) target->InsertSeparator(0);
    target->Insert(0, kCmdTreeCollapseAll, "Collapse All");
    if (collapse) target->Insert(0, kCmdTreeCollapse, "Collapse", CMenuModel::kDefault);
    if (expand) target->Insert(0, kCmdTreeExpand, "Expand", CMenuModel::kDefault);
    if (collapseTop) target->Insert(0, kCmdTreeCollapseTop, "Collapse");
    if (expandTop) target->Insert(0, kCmdTreeExpandTop, "Expand");
    // These end up above the expand and collapse entries because they are inserted last. If both
    // share and unshare were offered, share wins and the entry is unchecked; the check mark
    // appears only when unshare stood alone.
    if (removeFiletype) {
        if (share) {
            target->InsertSeparator(0);
            target->Insert(0, kCmdShareFiletype, "Share Filetype");
        } else if (unshare) {
            target->InsertSeparator(0);
            target->Insert(0, kCmdUnshareFiletype, "Share Filetype", CMenuModel::kChecked);
        }
        target->InsertSeparator(0);
        target->Insert(0, kCmdRemoveFolderFiletype, "Remove Selected Filetype(s)");
    }
}

// ---- Commands --------------------------------------------------------------------------

bool CLibraryFolderNode::FiletypeEntryName(uint32_t i, std::string* folderName) {
    std::string list;
    if (GetText(PROP_FILETYPE_LIST, &list) < 0) return false;
    bool found = false;
    uint32_t index = 0;
    CFiletypeListPart::ForEachEntry(list, [&](const CFiletypeListPart::Entry& e) {
        if (index++ != i) return true;
        *folderName = CFiletypeListPart::FolderFiletypeName(e.name);
        found = true;
        return false;
    });
    return found;
}

ItemResult CLibraryFolderNode::FiletypeCommand(uint32_t id) {
    std::string list;
    std::string name;
    uint32_t i = 0;
    uint32_t value = 0;
    // The ranges are tested from the highest base down, so the bases must rise in the order add,
    // remove, unshare, share. An id of kCmdFiletypeUnshare + 3 gives i = 3, the fourth entry of
    // the list.
    if (id >= kCmdFiletypeShare) {
        i = id - kCmdFiletypeShare;
    } else if (id >= kCmdFiletypeUnshare) {
        i = id - kCmdFiletypeUnshare;
    } else if (id >= kCmdFiletypeRemove) {
        i = id - kCmdFiletypeRemove;
    } else {
        i = id - kCmdFiletypeAdd;
    }
    if (!FiletypeEntryName(i, &name)) return S_OK;
    // No link means the folder does not have this filetype. Adding needs it to be absent, so no
    // second one is made; the other three commands need it to be present.
    CChildLink* link = FindLink(name);
    if (id < kCmdFiletypeRemove) {
        if (link) return S_OK;
        // The library filetype's flags of the entry: its share choice for the folder.
        if (GetText(PROP_FILETYPE_LIST, &list) >= 0) {
            uint32_t index = 0;
            CFiletypeListPart::ForEachEntry(list, [&](const CFiletypeListPart::Entry& e) {
                if (index++ != i) return true;
                value = e.flags;
                return false;
            });
        }
        // Takes the prefix off again before the filetype is added. substr throws if the name is
        // shorter than the prefix, so the names from FiletypeEntryName have to carry it.
        CFolderFiletype::AddTo(*this, name.substr(kFolderFiletypePrefix.size()), 0, 0, value);
        return S_OK;
    }
    if (!link) return S_OK;
    if (id < kCmdFiletypeUnshare) {
        link->Detach();
        return S_OK;
    }
    ItemPtr<IItemProperties> member = QueryPtr<IItemProperties>(link->GetObject());
    if (!member || member->GetValue(PROP_FLAGS, &value) < 0) return S_OK;
    // Changes the shared bit alone and writes the other flags back as they were read.
    member->SetValue(PROP_FLAGS,
                     id < kCmdFiletypeShare ? value & ~kFlagShared : value | kFlagShared);
    return S_OK;
}

ItemResult CLibraryFolderNode::Execute(IObject*, uint32_t flags, uint32_t id) {
    // Held until the command has ended, because several cases detach the folder's own link while
    // this method is still running.
    CSelfHold<CMembershipPart> hold(*this);
    // Sent by the add-folder and drive-scan windows to every row.
    switch (id) {
        case kCmdDropRemoved:
            if (m_removed) {
                if (IChildLink* link = Link()) link->Detach();
            }
            return S_OK;
        // Goes further than kCmdDropRemoved: a folder marked pending is dropped too, not only one
        // marked removed.
        case kCmdDropUnconfirmed:
            if (m_removed || m_pending) {
                if (IChildLink* link = Link()) link->Detach();
            }
            return S_OK;
        case kCmdKeepSelectedPending:
            // A selected pending folder stays and has its marks cleared. Any other folder with a
            // mark is detached, and a folder without marks is left as it is.
            if (Order() == kOrderPending && ForSelection(flags)) {
                SetMarks(false, false);
            } else if (m_removed || m_pending) {
                if (IChildLink* link = Link()) link->Detach();
            }
            return S_OK;
        // Handled before the selection is looked at, so each folder that receives it scans again;
        // kCmdRefresh further down does so for selected folders only.
        case kCmdRefreshAll:
            Rescan();
            return S_OK;
    }
    const bool selected = ForSelection(flags);
    if (id >= kCmdEnableSubFolder && id <= kCmdEnableSubFolderLast) {
        const std::vector<std::string>& disabled = DisabledNames();
        const size_t n = id - kCmdEnableSubFolder;
        // The list may be shorter than the range of ids allows, so the index is checked before it
        // is used.
        if (!selected || n >= disabled.size()) return S_OK;
        if (CChildLink* link = FindLink(disabled[n])) {
            if (ItemPtr<IItemProperties> member = QueryPtr<IItemProperties>(link->GetObject()))
                member->SetValue(PROP_DISABLED, 0);
        }
        return E_NOTIMPL;
    }
    // The last test covers two ranges in one, from the unshare base to the end of the share range.
    // FiletypeCommand then tells them apart by their bases.
    const bool filetypeCommand =
        (id >= kCmdFiletypeAdd && id < kCmdFiletypeAdd + kMaxFiletypeEntries) ||
        (id >= kCmdFiletypeRemove && id < kCmdFiletypeRemove + kMaxFiletypeEntries) ||
        (id >= kCmdFiletypeUnshare && id < kCmdFiletypeShare + kMaxFiletypeEntries);
    if (filetypeCommand) return selected ? FiletypeCommand(id) : E_NOTIMPL;
    if (!selected) return E_NOTIMPL;
    switch (id) {
        case kCmdDisable:
            SetValue(PROP_DISABLED, 1);
            return S_OK;
        case kCmdOpenInExplorer: {
            std::string path;
            if (GetText(PROP_PATH, &path) < 0) return S_OK;
            OpenLocalPathOrSay(path, path);
            return S_OK;
        }
        case kCmdRefresh:
            Rescan();
            return S_OK;
        case kCmdRebuild:
            // Detaches the members that answer PROP_HASH0, so that the scan afterwards starts
            // without them. Members that do not answer it stay, and a link already detached is not
            // detached again.
            ForEachMember([](CChildLink& link) {
                ItemPtr<IItemProperties> member = QueryPtr<IItemProperties>(link.GetObject());
                uint32_t hash = 0;
                if (member && member->GetValue(PROP_HASH0, &hash) >= 0 && link.IsAttached())
                    link.Detach();
                return true;
            });
            Rescan();
            return S_OK;
        case kCmdRemoveFolder:
            if (!IsTopLevel()) return E_NOTIMPL;
            if (IChildLink* link = Link()) link->Detach();
            return S_OK;
        case kCmdRecurse:
            // The setting is switched first, so that the scan that follows already works by the
            // new one.
            SetRecurse(!Recurse());
            Rescan();
            return S_OK;
    }
    return E_NOTIMPL;
}
