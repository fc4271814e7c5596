#include "mainwnd/windows/ModalRunner.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "ui/windows/QtMenu.h"

namespace mainwnd {
namespace {
std::function<int(QDialog&)> g_modal;
std::function<uint32_t(const CMenuModel&, QPoint)> g_menu;
}  // namespace

int RunModal(QDialog& dialog) {
    return g_modal ? g_modal(dialog) : dialog.exec();
}

uint32_t RunPopupMenu(const CMenuModel& menu, QPoint screenPos, QWidget* parent) {
    // The loop runs while the menu is open: a window that went meanwhile gets no command.
    const QPointer<QWidget> owner(parent);
    const uint32_t id = g_menu ? g_menu(menu, screenPos) : ui::RunMenu(menu, screenPos, parent);
    return parent && !owner ? 0 : id;
}

void SetModalRunner(std::function<int(QDialog&)> runner) {
    g_modal = std::move(runner);
}
void SetPopupMenuRunner(std::function<uint32_t(const CMenuModel&, QPoint)> runner) {
    g_menu = std::move(runner);
}

}  // namespace mainwnd
