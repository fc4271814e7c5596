#pragma once
#include <QPoint>
#include <cstdint>
#include <memory>

class CMenuModel;
class QMenu;
class QWidget;

namespace ui {

// A real menu for a menu model: entries carry their command id (QAction::data), popups become
// submenus, marks become check, radio, bold default and disabled entries.
std::unique_ptr<QMenu> BuildMenu(const CMenuModel& model, QWidget* parent = nullptr);

// Shows the menu at a screen position and returns the chosen command id, 0 when none was chosen.
uint32_t RunMenu(const CMenuModel& model, QPoint screenPos, QWidget* parent = nullptr);

}  // namespace ui
