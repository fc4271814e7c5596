#pragma once
// The two menus that choose the Auto Find Sources and Auto Enter Queue values of the search and
// browse windows.
#include <QMenu>
#include <functional>
#include <string>

#include "search/AutoValues.h"

// The menus' entries call onCommand with their command ids. The minutes entries read
// label(minutes); the first entry of each reads its "never" text.
QMenu* MakeAutoFSMenu(QWidget* parent, const std::string& never,
                      const std::function<std::string(int minutes)>& label,
                      const std::function<void(int id)>& onCommand);
QMenu* MakeAutoEQMenu(QWidget* parent, const std::string& never,
                      const std::function<void(int id)>& onCommand);
// Opens the menu right-aligned under the button's bottom-right corner, the current value
// marked; no entry is marked for a value that is none of them.
void PopupAutoFSMenu(QMenu* menu, QWidget* button, uint32_t minutes);
void PopupAutoEQMenu(QMenu* menu, QWidget* button, uint32_t count);

// Marks the entry of that command id in the menu and its submenus and clears every other mark
// (id 0: none).
void CheckOnlyCommand(QMenu* menu, int id);
// Opens the menu under the button, from its left edge or right-aligned to its right edge.
void PopupBelow(QMenu* menu, QWidget* button, bool rightAligned);
