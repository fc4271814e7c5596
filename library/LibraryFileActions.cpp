// The file row of the library's lists: its menu, its commands, the rename on disk and the move
// to the trash.
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/ContentHash.h"
#include "core/DesktopOpen.h"
#include "core/HeapObject.h"
#include "core/IncompleteName.h"
#include "core/ItemPtr.h"
#include "core/LaunchList.h"
#include "core/LibraryIds.h"
#include "core/MenuModel.h"
#include "core/PropertyIds.h"
#include "core/RiskyFileWarning.h"
#include "core/Services.h"
#include "core/Util.h"
#include "library/DeleteFileEntry.h"
#include "library/LibraryCommands.h"
#include "library/LibraryFile.h"
#include "library/LibraryMenuParts.h"
#include "library/LibraryText.h"
#include "platform/Launch.h"
#include "platform/Rename.h"
#include "platform/Trash.h"
#include "transfers/TransferUserActions.h"

namespace {

// The share choice a file shows: its folder's, shared or not shared by its own choice.
enum ShareState : size_t { kShareFolderDefault = 0, kShareShared = 1, kShareNotShared = 2 };

// The set-here bit is tested first: a file with only kFlagShared set still counts as folder
// default, because that bit was then inherited and not chosen on the row.
size_t ShareStateOf(uint32_t flags) {
    if ((flags & kFlagSharedHere) == 0) return kShareFolderDefault;
    return (flags & kFlagShared) ? kShareShared : kShareNotShared;
}

std::string Lower(std::string text) {
    for (char& c : text) c = AsciiLower(c);
    return text;
}

constexpr size_t kMaxNameBytes = 255;

}  // namespace

// ---- Menu ------------------------------------------------------------------------------

ItemResult CLibraryFile::BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t,
                                   const Colour*) {
    // E_NOTIMPL declines a menu of another kind. An unselected row instead answers S_OK and leaves
    // the menu as the earlier rows built it.
    if (!menu || context != kMenuOrdinary) return E_NOTIMPL;
    if (!ForSelection(flags)) return S_OK;

    // What the rows asked before left in the menu.
    CMenuModel* earlierFolder = librarymenu::FolderMenuTarget(*menu, false);
    // The share state is read back from the radio mark of the earlier rows. If they disagreed, no
    // entry was checked, so checked is 0 and mixedShare stays true for the later rows. With
    // Shared, Not Shared, Shared selected, the second row drops the mark and the third cannot
    // bring it back.
    std::optional<size_t> earlierShare;
    bool mixedShare = false;
    if (const CMenuModel::Found share = menu->Find(kCmdShareFolderDefault); share.menu) {
        size_t checked = 0;
        for (size_t state = 0; state < 3; ++state) {
            const int at =
                share.menu->IndexOf(kCmdShareFolderDefault + static_cast<uint32_t>(state));
            if (at >= 0 && (share.menu->At(static_cast<size_t>(at)).flags & CMenuModel::kChecked)) {
                earlierShare = state;
                ++checked;
            }
        }
        mixedShare = checked != 1;
    }
    // A file has nothing to expand itself, so Expand is offered again only where an earlier row
    // had put it there. These answers must be taken before menu->Clear(), which drops the entries
    // they are read from.
    const bool expandOffered =
        earlierFolder->Has(kCmdTreeExpand) || earlierFolder->Has(kCmdTreeExpandTop);
    const bool treeItems = expandOffered || earlierFolder->Has(kCmdTreeCollapse) ||
                           earlierFolder->Has(kCmdTreeCollapseTop);
    // A Delete entry already in the menu means that an earlier row was built into it, so this row
    // is at least the second of the selection.
    const bool several = menu->Has(kCmdDelete);
    const CLaunchList& tools = LaunchList();
    std::vector<bool> toolsOffered(tools.ToolCount());
    // Bounded by kMaxLaunchTools as well as by the tool count, so that a tool's command id stays
    // inside the range Execute tests for launch tools.
    for (size_t k = 0; k < toolsOffered.size() && k < kMaxLaunchTools; ++k)
        toolsOffered[k] = menu->Has(kCmdLaunchTool + static_cast<uint32_t>(k));

    IChildLink* link = Link();
    IObject* parent = link ? link->GetContainer() : nullptr;
    std::unique_ptr<CMenuModel> filetypes;
    const int open = earlierFolder->IndexOf(kCmdOpenInExplorer);
    // The folder part is laid out as Open In Explorer, a separator, then Filetypes, hence the
    // offset of 2; changing that layout below means changing it here. Without a Filetypes popup,
    // the same slot holds Refresh and a new popup is built. An existing one is moved out before
    // the menu is cleared, then merged with this file's folder.
    if (open >= 0 && earlierFolder->PopupAt(static_cast<size_t>(open) + 2)) {
        filetypes = earlierFolder->RemovePopupAt(static_cast<size_t>(open) + 2);
        librarymenu::MergeFiletypesMenu(*filetypes, parent);
    } else {
        filetypes = librarymenu::BuildFiletypesMenu(parent);
    }

    menu->Clear();
    auto folder = std::make_unique<CMenuModel>();
    if (expandOffered) folder->Append(kCmdTreeExpandTop, "Expand");
    folder->Append(kCmdTreeCollapseTop, "Collapse");
    folder->Append(kCmdTreeCollapseAll, "Collapse All");
    folder->AppendSeparator();
    folder->Append(kCmdOpenInExplorer, "Open In Explorer");
    folder->AppendSeparator();
    // The popup and the separator after it are added together, so a missing Filetypes menu leaves
    // no two separators in a row.
    if (filetypes) {
        folder->AppendPopup("Filetypes", std::move(filetypes));
        folder->AppendSeparator();
    }
    folder->Append(kCmdRefresh, "Refresh");
    folder->AppendSeparator();
    folder->Append(kCmdRebuild, "Rebuild");
    folder->AppendSeparator();
    folder->Append(kCmdAddFolder, "Add Folder...");

    // Open becomes the default entry only for a single file with no tree commands left by an
    // earlier row. Several rows get kCmdOpenSeveral under the same title.
    menu->Append(several ? kCmdOpenSeveral : kCmdOpen, "Open",
                 !several && !treeItems ? uint32_t{CMenuModel::kDefault} : 0u);
    std::string name;
    if (ReadName(&name) < 0) name.clear();
    const std::string ext = GetExtensionLower(name);
    // The result is a union: a tool stays when an earlier row offered it or when its extension
    // list contains this file's extension. RunLaunchTool therefore tests the extension again for
    // each file.
    for (size_t k = 0; k < toolsOffered.size() && k < kMaxLaunchTools; ++k) {
        const LaunchTool* tool = tools.Tool(k);
        if (toolsOffered[k] || Lower(tool->extensions).find(ext) != std::string::npos)
            menu->Append(kCmdLaunchTool + static_cast<uint32_t>(k), tool->title);
    }
    menu->AppendSeparator();
    auto share = std::make_unique<CMenuModel>();
    share->Append(kCmdShareFolderDefault, "Folder Default");
    share->Append(kCmdShareShared, "Shared");
    share->Append(kCmdShareNotShared, "Not Shared");
    const size_t own = ShareStateOf(ValueOr(PROP_FLAGS, 0));
    // The entries were appended in the order of ShareState, so own serves directly as the index
    // within the radio group 0 to 2. The mark is set only while this row agrees with the rows
    // before it.
    if (!mixedShare && (!earlierShare || *earlierShare == own)) share->CheckRadio(0, 2, own);
    menu->AppendPopup("Share", std::move(share));
    menu->AppendSeparator();
    // Rename edits the name cell of one row in place, so it is left out for a larger selection.
    if (!several) menu->Append(kCmdRename, "Rename");
    menu->Append(kCmdDelete, "Delete");
    menu->AppendSeparator();
    menu->Append(kCmdSearchSimilar, "Search For Similar");
    menu->Append(kCmdSearchAlternates, "Search For Alternates");
    menu->AppendSeparator();
    menu->AppendPopup("Folder", std::move(folder));
    menu->AppendSeparator();
    menu->Append(kCmdSettings, "Settings...");
    menu->Append(kCmdRefreshAll, "Refresh All");
    return S_OK;
}

// ---- Commands --------------------------------------------------------------------------

ItemResult CLibraryFile::Execute(IObject* host, uint32_t flags, uint32_t id) {
    if (!ForSelection(flags)) return E_NOTIMPL;
    // Held for the whole command, since the handlers below call out to windows, services and the
    // parent folder while this object's method is still running.
    CSelfHold<CMembershipPart> hold(*this);
    std::string text;
    switch (id) {
        case kCmdSearchSimilar:
        case kCmdSearchAlternates: {
            ITransferUserActions* actions = services().transferUserActions;
            // From here on, a command that finds nothing to work with still answers S_OK: the id
            // was recognised, and E_NOTIMPL is kept for ids this file does not handle.
            if (ReadName(&text) < 0) return S_OK;
            CleanDisplayName(text);
            if (!actions) return S_OK;
            if (id == kCmdSearchSimilar) {
                actions->NewSearchWndForName(text);
            } else {
                ContentHash hash{};
                // Relies on the four hash property ids being consecutive; a word the file cannot
                // answer goes in as 0.
                for (int k = 0; k < 4; ++k) hash.SetWord(k, ValueOr(PROP_HASH0 + k, 0));
                actions->NewSearchWndForHash(hash, text,
                                             Value64(PROP_FULL_SIZE_LO, PROP_FULL_SIZE_HI));
            }
            return S_OK;
        }
        // Going back to the folder's setting clears both share bits of the file and takes only
        // kFlagShared from the folder; all other flags stay. For example, a file unshared by its
        // own choice in a sharing folder goes from set-here alone to shared alone. inherited
        // starts at 0, so the file ends up not shared when the lookup supplies nothing.
        case kCmdShareFolderDefault: {
            uint32_t inherited = 0;
            ReadInheritedSetting(&inherited);
            const uint32_t own = ValueOr(PROP_FLAGS, 0);
            SetValue(PROP_FLAGS,
                     (inherited & kFlagShared) | (own & ~(kFlagShared | kFlagSharedHere)));
            return S_OK;
        }
        // Both bits are written together: set-here makes the value the file's own, so that
        // MergeInheritedBits no longer replaces it with the folder's.
        case kCmdShareShared:
            SetValue(PROP_FLAGS, ValueOr(PROP_FLAGS, 0) | kFlagShared | kFlagSharedHere);
            return S_OK;
        case kCmdShareNotShared:
            SetValue(PROP_FLAGS, (ValueOr(PROP_FLAGS, 0) & ~kFlagShared) | kFlagSharedHere);
            return S_OK;
        case kCmdOpen:
        case kCmdOpenSeveral: {
            // The question about risky files comes before the open, and declining it ends the
            // command for this file only.
            if (GetText(PROP_PATH, &text) < 0 || !ConfirmOpenRiskyFile(text)) return S_OK;
            OpenLocalPathOrSay(text, text);
            return S_OK;
        }
        case kCmdDelete:
            // Checked before the file is listed, so that no pending entry is made when there is no
            // window host to show the list.
            if (!librarymenu::WindowHostOf(host)) return S_OK;
            AddToDeleteFiles(Identity());
            librarymenu::OpenNamedWindow(host, "DeleteFiles", "");
            return S_OK;
        case kCmdRename:
            return librarymenu::BeginCellEdit(host, Identity(), COL_NAME, PROP_EDIT_NAME,
                                              PROP_EDIT_NAME);
    }
    if (id >= kCmdLaunchTool && id < kCmdLaunchTool + kMaxLaunchTools) {
        RunLaunchTool(id - kCmdLaunchTool);
        return S_OK;
    }
    // The folder's commands go to the file's folder. The walk over the rows goes on, so every
    // selected row's folder takes a command of the merged menu; each folder rescans on
    // "Refresh All" by itself.
    const bool folderCommand = (id >= 5500 && id <= 5598) || (id >= 6000 && id <= 6998);
    if (!folderCommand || id == kCmdRefreshAll || id == kCmdDeleteAllFiles ||
        id == kCmdCancelDelete)
        return E_NOTIMPL;
    // S_OK is returned whether or not a folder took the command; its own result is not passed on.
    IChildLink* link = Link();
    if (ItemPtr<IItemCommand> folder =
            QueryPtr<IItemCommand>(link ? link->GetContainer() : nullptr))
        folder->Execute(host, flags, id);
    return S_OK;
}

void CLibraryFile::RunLaunchTool(uint32_t k) {
    const LaunchTool* tool = LaunchList().Tool(k);
    std::string path;
    if (!tool || GetText(PROP_PATH, &path) < 0) return;
    // The menu may hold tools offered on behalf of other selected rows. With a sound file and a
    // picture selected, a tool listing only the sound file's extension runs for that file and is
    // passed over silently for the picture.
    if (Lower(tool->extensions).find(GetExtensionLower(path)) == std::string::npos) return;
    if (!ConfirmOpenRiskyFile(path)) return;
    std::string reason;
    if (!platform::RunLaunchTool(tool->action, tool->command, tool->parameters, tool->folder, path,
                                 reason, SayLaterNotOpened(path)))
        librarymenu::ShowProblem(tool->title, "Could not run the tool on " + path + ": " + reason);
}

bool CLibraryFile::MoveToTrash(std::string* reason) {
    std::string path;
    if (GetText(PROP_PATH, &path) < 0) {
        *reason = "The file's place on disk is not known";
        return false;
    }
    // The disk comes first: only after the move succeeded is the file detached from its folder. On
    // failure it stays attached, and the reason is already in the caller's string.
    if (!platform::MoveToTrash(path, *reason)) return false;
    CSelfHold<CMembershipPart> hold(*this);
    // A file that is already detached, or has no link, still counts as moved.
    if (IChildLink* link = Link(); link && link->IsAttached()) link->Detach();
    return true;
}

// ---- Rename ----------------------------------------------------------------------------

ItemResult CLibraryFile::RenameOnDisk(std::string_view typed, std::string* previous) {
    std::string path;
    std::string old;
    if (GetText(PROP_PATH, &path) < 0 || ReadName(&old) < 0) return E_FAIL;
    std::string text(typed);
    for (char& c : text) {
        // strchr also matches the terminating zero of its list, so '\0' is excluded here and
        // refused as a control character below instead of turning into '_'. Replacing '/' also
        // keeps the new name in the same folder: "a/b" becomes "a_b".
        if (c != '\0' && std::strchr("\\/:*?\"<>|", c)) c = '_';
    }
    if (text.empty()) return E_FAIL;
    const std::string title = "Rename";
    // unsigned char matters: with a signed char, the bytes of UTF-8 letters above 0x7F would be
    // negative and count as less than 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            librarymenu::ShowProblem(title, "A file name cannot hold control characters.");
            return E_FAIL;
        }
    }
    const std::string name = MakeRenamedFileName(old, text);
    // The typed text and the finished name are both tested, because adding the old extension could
    // otherwise hide a typed "." or "..".
    if (text == "." || text == ".." || name == "." || name == "..") {
        librarymenu::ShowProblem(title, "\"" + name + "\" cannot be a file name.");
        return E_FAIL;
    }
    // The limit is counted in bytes, so a name in non-ASCII letters reaches it with fewer
    // characters.
    if (name.size() > kMaxNameBytes) {
        librarymenu::ShowProblem(title, "A file name can be at most 255 bytes long.");
        return E_FAIL;
    }
    // The folder on disk ends at the path's last '/'; a backslash belongs to the file's name.
    const std::string newPath = path.substr(0, path.rfind('/') + 1) + name;
    // An unchanged name is refused without a message and before the disk is touched.
    if (newPath == path) return E_FAIL;
    if (!platform::RenameNoReplace(path, newPath)) {
        // errno is copied at once, because building the message or showing the box could overwrite
        // it.
        const int error = errno;
        librarymenu::ShowProblem(
            title, error == EEXIST
                       ? "\"" + name + "\" already exists; " + old + " keeps its name."
                       : "Could not rename " + old + " to " + name + ": " + std::strerror(error));
        return E_FAIL;
    }
    CSelfHold<CMembershipPart> hold(*this);
    // The name in the library changes only after the rename on disk succeeded, so every refusal
    // above leaves both as they were and previous unset.
    SetText(PROP_NAME, name);
    *previous = std::move(old);
    return S_OK;
}
