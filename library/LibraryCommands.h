#pragma once
// Command ids, request flags, view kinds and icon numbers of the library's rows: what the
// library lists and windows send the library's objects and what those objects put into menus.
#include <cstdint>

// Request flags of menu, command and paint requests from a list view.
constexpr uint32_t kRequestSelected = 0x2;        // the row is selected
constexpr uint32_t kRequestExpanded = 0x10000;    // the row is expanded
constexpr uint32_t kRequestFromView = 0x1000000;  // a user action in the view
// A request for the selection: from the view, on a selected row.
constexpr bool ForSelection(uint32_t flags) {
    return (flags & kRequestFromView) && (flags & kRequestSelected);
}

// Which list asks: the library panel's tree, the Settings window's filetype list, the
// add-folder window's filetype list, the drive scan's filetype list, its progress list and its
// list of found folders.
constexpr uint32_t kViewLibraryTree = 0;
constexpr uint32_t kViewFiletypeSettings = 1;
constexpr uint32_t kViewFiletypeInclude = 5;
constexpr uint32_t kViewScanFiletypes = 6;
constexpr uint32_t kViewScanProgress = 7;
constexpr uint32_t kViewScanFound = 8;

// Menu variants: the ordinary context menu, and the remove-folder menu of the panel's button.
constexpr uint32_t kMenuOrdinary = 0;
constexpr uint32_t kMenuRemoveFolder = 1;

// Folder rows.
constexpr uint32_t kCmdDisable = 5512;
constexpr uint32_t kCmdOpenInExplorer = 5513;
constexpr uint32_t kCmdRefresh = 5514;
constexpr uint32_t kCmdRebuild = 5515;
constexpr uint32_t kCmdRemoveFolder = 5516;
constexpr uint32_t kCmdAddFolder = 5517;
constexpr uint32_t kCmdRemoveFolderFiletype = 5518;
constexpr uint32_t kCmdSettings = 5519;
constexpr uint32_t kCmdScanForMedia = 5520;
constexpr uint32_t kCmdRecurse = 5521;
constexpr uint32_t kCmdDeleteAllFiles = 5530;
constexpr uint32_t kCmdCancelDelete = 5531;
constexpr uint32_t kCmdShareFiletype = 5541;
constexpr uint32_t kCmdUnshareFiletype = 5542;
constexpr uint32_t kCmdChangeMinFileKb = 5551;
constexpr uint32_t kCmdChangeMinFiles = 5552;
constexpr uint32_t kCmdDropRemoved = 5560;
constexpr uint32_t kCmdDropUnconfirmed = 5561;
constexpr uint32_t kCmdKeepSelectedPending = 5562;
constexpr uint32_t kCmdRefreshAll = 5580;
// File rows.
constexpr uint32_t kCmdOpen = 5601;
constexpr uint32_t kCmdDelete = 5602;
constexpr uint32_t kCmdRename = 5603;
constexpr uint32_t kCmdSearchSimilar = 5607;
constexpr uint32_t kCmdSearchAlternates = 5608;
constexpr uint32_t kCmdOpenSeveral = 5611;
constexpr uint32_t kCmdShareFolderDefault = 5641;
constexpr uint32_t kCmdShareShared = 5642;
constexpr uint32_t kCmdShareNotShared = 5643;
// Library filetypes.
constexpr uint32_t kCmdRemoveFiletype = 5800;
constexpr uint32_t kCmdRenameFiletype = 5801;
constexpr uint32_t kCmdNewFiletype = 5802;
constexpr uint32_t kCmdAddDefaultFiletypes = 5803;
// A folder's filetype entry i: add, remove, shared (checked: clears), not shared (sets).
constexpr uint32_t kCmdFiletypeAdd = 6000;
constexpr uint32_t kCmdFiletypeRemove = 6500;
constexpr uint32_t kCmdFiletypeUnshare = 6700;
constexpr uint32_t kCmdFiletypeShare = 6800;
// The entries a folder's filetype submenu offers at most (the id ranges above hold as many).
constexpr uint32_t kMaxFiletypeEntries = 100;
// Launch tool k, a disabled member folder n, the remove-folder menu's line n.
constexpr uint32_t kCmdLaunchTool = 7000;
constexpr uint32_t kMaxLaunchTools = 100;
constexpr uint32_t kCmdEnableSubFolder = 7200;
constexpr uint32_t kCmdEnableSubFolderLast = 7300;
constexpr uint32_t kCmdRemoveMenuLine = 8000;
// The list view's moves of a selected row; a filetype moves itself in the library as well.
constexpr uint32_t kCmdMoveFiletypeUp = 9902;
constexpr uint32_t kCmdMoveFiletypeDown = 9903;
// The rows' own (the list view's tree and check-mark layers).
constexpr uint32_t kCmdTreeExpand = 9801;
constexpr uint32_t kCmdTreeCollapse = 9802;
constexpr uint32_t kCmdTreeCollapseAll = 9804;
constexpr uint32_t kCmdTreeExpandTop = 9811;
constexpr uint32_t kCmdTreeCollapseTop = 9812;
constexpr uint32_t kCmdCheck = 9821;
constexpr uint32_t kCmdUncheck = 9822;
constexpr uint32_t kCmdCheckAll = 9823;
constexpr uint32_t kCmdUncheckAll = 9824;

// Icon resources the library's cells draw (16 x 16).
constexpr uint32_t kIconIncluded = 209;
constexpr uint32_t kIconNotIncluded = 474;
constexpr uint32_t kIconFiletypeShared = 467;
constexpr uint32_t kIconFiletypeNotShared = 468;
constexpr uint32_t kIconFolderFiletypeShared = 470;
constexpr uint32_t kIconFolderFiletypeNotShared = 475;
constexpr uint32_t kIconFiletypeSharedGrey = 486;
constexpr uint32_t kIconFiletypeNotSharedGrey = 485;
constexpr uint32_t kIconFolderOpen = 482;
constexpr uint32_t kIconFolderClosed = 483;
