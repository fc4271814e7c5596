/*
 * Builds the two popup menus of automatic values and opens them under a button. Each entry's
 * command id is a base id plus the entry's index in its value table, so AutoFSCommand and
 * AutoEQCommand must map a value back to that same id for the mark to land on it. A popup first
 * marks the current value, then places the menu.
 */
#include "search/windows/AutoValueMenus.h"

#include <QAction>

#include "transfers/AutoSearchValues.h"
#include "ui/windows/QtText.h"

namespace {

// The id is stored as the action's data, where CheckOnlyCommand looks for it. The menu is the
// connection's context, so the handler goes when the menu does.
void AddEntry(QMenu* menu, int id, const std::string& text,
              const std::function<void(int)>& onCommand) {
    QAction* action = menu->addAction(ui::ToQString(text));
    action->setData(id);
    action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
}

}  // namespace

QMenu* MakeAutoFSMenu(QWidget* parent, const std::string& never,
                      const std::function<std::string(int minutes)>& label,
                      const std::function<void(int id)>& onCommand) {
    auto* menu = new QMenu(parent);
    for (size_t i = 0; i < std::size(kAutoFindMinutes); ++i) {
        const int m = static_cast<int>(kAutoFindMinutes[i]);
        AddEntry(menu, kCmdAutoFS + static_cast<int>(i), m == 0 ? never : label(m), onCommand);
    }
    return menu;
}

QMenu* MakeAutoEQMenu(QWidget* parent, const std::string& never,
                      const std::function<void(int id)>& onCommand) {
    auto* menu = new QMenu(parent);
    for (size_t i = 0; i < std::size(kAutoEnterQueueValues); ++i) {
        const int n = static_cast<int>(kAutoEnterQueueValues[i]);
        AddEntry(menu, kCmdAutoEQ + static_cast<int>(i), n == 0 ? never : std::to_string(n),
                 onCommand);
    }
    return menu;
}

void PopupAutoFSMenu(QMenu* menu, QWidget* button, uint32_t minutes) {
    CheckOnlyCommand(menu, AutoFSCommand(minutes));
    PopupBelow(menu, button, true);
}

void PopupAutoEQMenu(QMenu* menu, QWidget* button, uint32_t count) {
    CheckOnlyCommand(menu, AutoEQCommand(count));
    PopupBelow(menu, button, true);
}

// An action without data reads as 0, so id 0 must match nothing, or such entries would be marked.
void CheckOnlyCommand(QMenu* menu, int id) {
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            CheckOnlyCommand(sub, id);
            continue;
        }
        a->setChecked(a->data().toInt() == id && id != 0);
    }
}

void PopupBelow(QMenu* menu, QWidget* button, bool rightAligned) {
    QPoint at = button->mapToGlobal(QPoint(rightAligned ? button->width() : 0, button->height()));
    // With a button 180 wide and a menu 120 wide, the menu starts 60 right of the button's left
    // edge.
    if (rightAligned) at.rx() -= menu->sizeHint().width();
    menu->popup(at);
}
