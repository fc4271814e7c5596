#pragma once
#include <cstdint>

// Command ids, flag bits and fixed column ids shared by the list view and its rows.

// The flag word of IItemCommand::Execute, IItemMenu::BuildMenu and IItemPaint::PaintRow.
constexpr uint32_t kRowStateBits = 0x00FFFFFF;    // the asked row's PROP_ROW_UI
constexpr uint32_t kFlagFromView = 0x01000000;    // a user action in the view
constexpr uint32_t kFlagStamped = 0x10000000;     // the row put its own state in
constexpr uint32_t kFlagTreeNotice = 0x20000000;  // forwarded from a child row

// PROP_ROW_UI bits: the list control's item state, plus the expanded bit added on reading.
constexpr uint32_t kRowFocused = 0x1;
constexpr uint32_t kRowSelected = 0x2;
constexpr uint32_t kRowExpandedBit = 0x10000;

// Commands of the view itself.
constexpr uint32_t kCmdContextMenu = 1900;
constexpr uint32_t kCmdDefaultAction = 1901;
constexpr uint32_t kCmdFirstRowCommand = 5000;
constexpr uint32_t kCmdLastRowCommand = 9999;
constexpr uint32_t kCmdSelectAll = 9901;

// Row commands handled by the rows.
constexpr uint32_t kCmdExpandSelected = 9801;
constexpr uint32_t kCmdCollapseSelected = 9802;
constexpr uint32_t kCmdExpand = 9803;
constexpr uint32_t kCmdCollapseAll = 9804;
constexpr uint32_t kCmdExpandSelectedTop = 9811;    // the same as 9801, at the menu's top
constexpr uint32_t kCmdCollapseSelectedTop = 9812;  // the same as 9802, at the menu's top
constexpr uint32_t kCmdMarkSelected = 9821;
constexpr uint32_t kCmdUnmarkSelected = 9822;
constexpr uint32_t kCmdMarkAll = 9823;
constexpr uint32_t kCmdUnmarkAll = 9824;
constexpr uint32_t kCmdMoveUp = 9902;
constexpr uint32_t kCmdMoveDown = 9903;

// Click kinds of IItemClick::OnRowClick and ICellClick::OnCellClick.
constexpr uint32_t kClickLeft = 1;
constexpr uint32_t kClickRight = 2;
constexpr uint32_t kClickDouble = 3;

// Column display ids with a meaning of their own.
constexpr uint32_t kMarkColumnId = 775;
constexpr uint32_t kNameColumnId = 0xA000;
// A display id whose low 12 bits are 0 is a tree column.
constexpr bool IsTreeColumn(uint32_t displayId) {
    return (displayId & 0xFFF) == 0;
}

// Icon resources of the mark column.
constexpr uint32_t kIconMarked = 209;
constexpr uint32_t kIconUnmarked = 474;
