/*
 * Turns a folder's filetype list into menu entries and answers small questions about icon cells
 * and the view's services. A command id is a base plus the filetype's place in the list, so
 * building and merging both walk the list through the same function and count alike. The menu is
 * built from one folder, then changed in place for each further one; what earlier folders said is
 * read back from the commands already in it. Entry i of the menu and filetype i of a folder are
 * taken as the same filetype without comparing names.
 */
#include "library/LibraryMenuParts.h"

#include <algorithm>

#include "core/LibraryIds.h"
#include "core/MessagePrompts.h"
#include "core/PropertyIds.h"
#include "library/FiletypeListPart.h"
#include "library/LibraryCommands.h"

namespace librarymenu {
namespace {

constexpr int32_t kMenuIcon = 16;

// A library filetype as one folder sees it: the copy the folder holds of it, if any.
struct FolderEntry {
    std::string display;
    ItemPtr<IObject> member;
    bool flagsKnown = false;
    uint32_t flags = 0;
};

// Calls fn(index, entry) for the folder's filetypes in list order.
template <class Fn>
bool ForEachFolderEntry(IObject* folder, Fn&& fn) {
    // False means the folder could not be asked at all. An empty list, or one cut at
    // kMaxFiletypeEntries, still returns true.
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(folder);
    ItemPtr<IChildLookup> lookup = QueryPtr<IChildLookup>(folder);
    std::string list;
    if (!props || !lookup || props->GetText(PROP_FILETYPE_LIST, &list) < 0) return false;
    uint32_t index = 0;
    CFiletypeListPart::ForEachEntry(list, [&](const CFiletypeListPart::Entry& e) {
        if (index >= kMaxFiletypeEntries) return false;
        FolderEntry entry;
        // The display text drops the first two characters of the listed name, while the lookup
        // below uses the whole name. A name of two characters or fewer shows as empty text.
        entry.display = std::string(e.name.size() > 2 ? e.name.substr(2) : std::string_view());
        if (lookup->FindChild(CFiletypeListPart::FolderFiletypeName(e.name), entry.member.Out()) <
            0) {
            entry.member.Reset();
        }
        if (ItemPtr<IItemProperties> m = QueryPtr<IItemProperties>(entry.member.Get()))
            entry.flagsKnown = m->GetValue(PROP_FLAGS, &entry.flags) >= 0;
        fn(index, entry);
        // Filetypes the folder does not hold are counted too, so the index is the place in the
        // list and not a count of copies.
        ++index;
        return true;
    });
    return true;
}

// "Shared" of filetype entry i: checked (choosing it clears the share bit) or not.
void AppendShared(CMenuModel& popup, uint32_t i, bool shared) {
    if (shared)
        popup.Append(kCmdFiletypeUnshare + i, "Shared", CMenuModel::kChecked);
    else
        popup.Append(kCmdFiletypeShare + i, "Shared");
}

// With withAdd the popup also offers "Add", for a selection in which an earlier folder lacks the
// filetype.
std::unique_ptr<CMenuModel> HeldEntryMenu(uint32_t i, const FolderEntry& entry, bool withAdd) {
    auto popup = std::make_unique<CMenuModel>();
    if (withAdd) popup->Append(kCmdFiletypeAdd + i, "Add");
    popup->Append(kCmdFiletypeRemove + i, "Remove");
    if (entry.flagsKnown) {
        popup->AppendSeparator();
        AppendShared(*popup, i, (entry.flags & kFlagShared) != 0);
    }
    return popup;
}

}  // namespace

Rect IconBox(const Rect& cell) {
    // A cell from 0 to 20 gives 0 + 10 - 8 = 2, so the box spans 2 to 18. A cell 10 wide gives -3
    // to 13: the box may reach past the cell.
    const int32_t x = cell.left + cell.Width() / 2 - kMenuIcon / 2;
    const int32_t y = cell.top + cell.Height() / 2 - kMenuIcon / 2;
    return {x, y, x + kMenuIcon, y + kMenuIcon};
}

Rect HitBox(const Rect& cell) {
    const Rect box = IconBox(cell);
    // For the cell 10 wide, -3 to 13 is cut to 0 to 10.
    return {std::max(box.left, cell.left), std::max(box.top, cell.top),
            std::min(box.right, cell.right), std::min(box.bottom, cell.bottom)};
}

void DrawCellIcon(ICanvas* canvas, uint32_t iconId, const Rect& cell) {
    if (!canvas) return;
    const Rect box = IconBox(cell);
    canvas->DrawIcon(iconId, box.left, box.top, kMenuIcon, kMenuIcon);
}

std::unique_ptr<CMenuModel> BuildFiletypesMenu(IObject* folder) {
    auto menu = std::make_unique<CMenuModel>();
    const bool listed = ForEachFolderEntry(folder, [&](uint32_t i, const FolderEntry& entry) {
        if (entry.member)
            menu->AppendPopup(entry.display, HeldEntryMenu(i, entry, false), CMenuModel::kChecked);
        else
            menu->Append(kCmdFiletypeAdd + i, entry.display);
    });
    if (!listed) return nullptr;
    return menu;
}

void MergeFiletypesMenu(CMenuModel& popup, IObject* folder) {
    ForEachFolderEntry(folder, [&](uint32_t i, const FolderEntry& entry) {
        // A folder with a longer list than the menu adds no entries to it.
        if (i >= popup.Count()) return;
        const uint32_t add = kCmdFiletypeAdd + i;
        const uint32_t remove = kCmdFiletypeRemove + i;
        // A plain entry with the add command means that no folder so far holds the filetype. It
        // changes only if this one does.
        if (popup.IdAt(i) == add) {
            if (!entry.member) return;
            // Copied first, because the delete takes away the entry that owns the text.
            const std::string text = popup.At(i).text;
            popup.DeleteAt(i);
            popup.InsertPopup(i, text, HeldEntryMenu(i, entry, true), CMenuModel::kChecked);
            return;
        }
        CMenuModel* sub = popup.PopupAt(i);
        if (!sub) return;
        // The commands present are the only memory of the earlier folders, so they are read before
        // anything is deleted.
        const bool hadAdd = sub->IndexOf(add) >= 0;
        const bool hadRemove = sub->IndexOf(remove) >= 0;
        const bool hadUnshared = sub->IndexOf(kCmdFiletypeShare + i) >= 0;
        sub->Delete(add);
        sub->Delete(remove);
        if (entry.member) {
            sub->Insert(0, remove, "Remove");
            // Inserted at 0 after "Remove", which puts "Add" above it, the order HeldEntryMenu
            // uses.
            if (hadAdd) sub->Insert(0, add, "Add");
            if (entry.flagsKnown) {
                sub->Delete(kCmdFiletypeUnshare + i);
                sub->Delete(kCmdFiletypeShare + i);
                // Shared, then unshared, gives an unchecked entry with the share command. A third
                // folder that shares finds that command, so the entry stays unchecked.
                AppendShared(*sub, i, (entry.flags & kFlagShared) && !hadUnshared);
            }
        } else {
            if (hadRemove) sub->Insert(0, remove, "Remove");
            sub->Insert(0, add, "Add");
        }
    });
}

CMenuModel* FolderMenuTarget(CMenuModel& menu, bool strict) {
    const CMenuModel::Found alternates = menu.Find(kCmdSearchAlternates);
    if (!alternates.menu) return &menu;
    // The place is counted from "Search For Alternates" in the menu that holds it, which Find may
    // have met below the top level.
    if (CMenuModel* folder = alternates.menu->PopupAt(alternates.position + 2)) return folder;
    return strict ? nullptr : &menu;
}

ItemPtr<IWindowHost> WindowHostOf(IObject* host) {
    ItemPtr<IWindowHostProvider> provider = QueryPtr<IWindowHostProvider>(host);
    ItemPtr<IWindowHost> window;
    if (!provider || provider->GetWindowHost(window.Out()) < 0) return nullptr;
    return window;
}

ItemResult OpenNamedWindow(IObject* host, std::string_view name, std::string_view argument) {
    ItemPtr<IWindowHost> window = WindowHostOf(host);
    if (!window) return E_NOTIMPL;
    return window->OpenNamedWindow(name, argument);
}

ItemResult BeginCellEdit(IObject* host, IObject* item, uint32_t columnId, uint32_t editTextId,
                         uint32_t commitTextId) {
    ItemPtr<ICellEditor> editor = QueryPtr<ICellEditor>(host);
    if (!editor) return E_NOTIMPL;
    editor->BeginEdit(item, columnId, editTextId, commitTextId);
    return S_OK;
}

}  // namespace librarymenu

namespace librarymenu {
void ShowProblem(const std::string& title, const std::string& text) {
    AskMessage(title, text, ui::PromptIcon::Warning, ui::PromptButtons::Ok);
}
}  // namespace librarymenu
