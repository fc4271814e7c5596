#pragma once
// The Auto Find Sources and Auto Enter Queue values that the search and browse windows give to
// every download they start, with the two menus that choose them.
#include <QMenu>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

inline constexpr int kCmdAutoFS = 1900;  // 1900 "Never", 1901..1908 the minutes
inline constexpr int kCmdAutoEQ = 1950;  // 1950 "Never", 1951..1973 the counts

// 0 stays "never"; other minutes are held to 10..60, counts to 1..100.
uint32_t ClampAutoFS(uint32_t minutes);
uint32_t ClampAutoEQ(uint32_t count);
// How a button shows a value after its caption: "N" for never, else "15m" or "7".
std::string AutoFSValueText(uint32_t minutes);
std::string AutoEQValueText(uint32_t count);
// The value a menu command chooses; none for another command.
std::optional<uint32_t> AutoFSForCommand(int id);
std::optional<uint32_t> AutoEQForCommand(int id);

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
