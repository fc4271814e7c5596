#pragma once
// What the library's rows share when they paint icon cells, build their menus and reach the
// view that asks: the 16 x 16 box of an icon cell, the "Filetypes" submenu of a folder and
// its merge over several selected rows, and the view's window host and cell editor.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Canvas.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"
#include "core/MenuModel.h"

namespace librarymenu {

// The 16 x 16 square centred in a cell, and the same clipped to the cell (where a click
// counts).
Rect IconBox(const Rect& cell);
Rect HitBox(const Rect& cell);
// Draws an icon in the cell's centred square.
void DrawCellIcon(ICanvas* canvas, uint32_t iconId, const Rect& cell);

// The "Filetypes" submenu of a folder: for each library filetype (the folder's
// PROP_FILETYPE_LIST, at most kMaxFiletypeEntries) a checked submenu holding "Remove" and,
// where the folder's copy tells its flags, "Shared" (checked when shared), when the folder
// holds a copy of it; else a plain entry that adds one. Null when the folder answers no list
// or no lookup.
std::unique_ptr<CMenuModel> BuildFiletypesMenu(IObject* folder);
// Merges a further selected folder into a "Filetypes" submenu built for others: "Add" stays
// where some folder lacks the filetype, "Remove" where some has it, and "Shared" is checked
// only while every folder that has it shares it.
void MergeFiletypesMenu(CMenuModel& popup, IObject* folder);

// The menu a folder row builds into: the "Folder" submenu when file rows built the menu
// before (two entries below "Search For Alternates"), else the menu. With strict, null when
// file rows built it but that entry is no submenu.
CMenuModel* FolderMenuTarget(CMenuModel& menu, bool strict);

// The view's services to the rows, through the host object of a request.
ItemPtr<IWindowHost> WindowHostOf(IObject* host);
// IWindowHost::OpenNamedWindow of the view's host; E_NOTIMPL without one.
ItemResult OpenNamedWindow(IObject* host, std::string_view name, std::string_view argument);
// ICellEditor::BeginEdit of the view; E_NOTIMPL when it has no editor.
ItemResult BeginCellEdit(IObject* host, IObject* item, uint32_t columnId, uint32_t editTextId,
                         uint32_t commitTextId);

}  // namespace librarymenu

namespace librarymenu {
// What a user's action on the library could not do, in a message box.
void ShowProblem(const std::string& title, const std::string& text);
}  // namespace librarymenu
