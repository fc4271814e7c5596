#pragma once
// How the main window and the frame run their modal dialogs and popup menus. Tests replace the
// runners to answer without a user; the program's loop keeps running inside either.
#include <QPoint>
#include <cstdint>
#include <functional>

class CMenuModel;
class QDialog;
class QWidget;

namespace mainwnd {

// The dialog's result (QDialog::Accepted or Rejected).
int RunModal(QDialog& dialog);
// The chosen command id, 0 for none and when the parent was destroyed while the menu was open.
uint32_t RunPopupMenu(const CMenuModel& menu, QPoint screenPos, QWidget* parent);

// Empty functions restore the real ones.
void SetModalRunner(std::function<int(QDialog&)> runner);
void SetPopupMenuRunner(std::function<uint32_t(const CMenuModel&, QPoint)> runner);

}  // namespace mainwnd
