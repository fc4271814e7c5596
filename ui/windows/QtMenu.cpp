/*
 * Walks a CMenuModel in order, with a recursive call for each popup, and fills a QMenu from it.
 * RunMenu shows the result with a nested event loop and reads the command id back from the chosen
 * action.
 */
#include "ui/windows/QtMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>

#include "core/MenuModel.h"
#include "ui/windows/QtText.h"

namespace ui {
namespace {

void Fill(QMenu& menu, const CMenuModel& model) {
    QActionGroup* radios = nullptr;
    for (size_t i = 0; i < model.Count(); ++i) {
        const CMenuModel::Entry& entry = model.At(i);
        if (entry.separator) {
            menu.addSeparator();
            radios = nullptr;
            continue;
        }
        QAction* action;
        if (entry.popup) {
            // The parent menu owns the submenu, so deleting the top menu frees the whole tree.
            QMenu* sub = menu.addMenu(ToQString(entry.text));
            Fill(*sub, *entry.popup);
            action = sub->menuAction();
        } else {
            action = menu.addAction(ToQString(entry.text));
            action->setData(entry.id);
        }
        // A run of radio entries is one group.
        if (entry.flags & CMenuModel::kRadio) {
            // A separator or a plain entry resets radios, so the next radio entry opens a new
            // exclusive group.
            if (!radios) radios = new QActionGroup(&menu);
            radios->addAction(action);
        } else {
            radios = nullptr;
        }
        if (entry.flags & (CMenuModel::kChecked | CMenuModel::kRadio)) {
            action->setCheckable(true);
            action->setChecked(entry.flags & CMenuModel::kChecked);
        }
        if (entry.flags & CMenuModel::kGrey) action->setEnabled(false);
        if (entry.flags & CMenuModel::kDefault) menu.setDefaultAction(action);
    }
}

}  // namespace

std::unique_ptr<QMenu> BuildMenu(const CMenuModel& model, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    Fill(*menu, model);
    return menu;
}

uint32_t RunMenu(const CMenuModel& model, QPoint screenPos, QWidget* parent) {
    std::unique_ptr<QMenu> menu = BuildMenu(model, parent);
    // exec runs an event loop in which the parent can be deleted and take the menu with it; the
    // unique_ptr must then let go instead of deleting it twice.
    const QPointer<QMenu> alive(menu.get());
    QAction* chosen = menu->exec(screenPos);
    if (!alive) {
        // Deleted with its parent while it was open.
        (void)menu.release();
        return 0;
    }
    // A submenu's own action gets no id in Fill, so it counts as no choice.
    if (!chosen || !chosen->data().isValid()) return 0;
    return chosen->data().toUInt();
}

}  // namespace ui
