#include "search/windows/AutoValueMenus.h"

#include <QAction>
#include <algorithm>

#include "transfers/AutoSearchValues.h"
#include "ui/windows/QtText.h"

namespace {

template <size_t N>
std::optional<uint32_t> ValueFor(const uint32_t (&values)[N], int first, int id) {
    if (id < first || id >= first + static_cast<int>(N)) return std::nullopt;
    return values[id - first];
}

template <size_t N>
int CommandFor(const uint32_t (&values)[N], int first, uint32_t value) {
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value) return first + static_cast<int>(i);
    return 0;
}

void AddEntry(QMenu* menu, int id, const std::string& text,
              const std::function<void(int)>& onCommand) {
    QAction* action = menu->addAction(ui::ToQString(text));
    action->setData(id);
    action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
}

}  // namespace

uint32_t ClampAutoFS(uint32_t minutes) {
    if (minutes == 0) return 0;
    return std::clamp<uint32_t>(minutes, 10, 60);
}

uint32_t ClampAutoEQ(uint32_t count) {
    return std::min<uint32_t>(count, 100);
}

std::string AutoFSValueText(uint32_t minutes) {
    return minutes == 0 ? "N" : std::to_string(ClampAutoFS(minutes)) + "m";
}

std::string AutoEQValueText(uint32_t count) {
    return count == 0 ? "N" : std::to_string(ClampAutoEQ(count));
}

std::optional<uint32_t> AutoFSForCommand(int id) {
    return ValueFor(kAutoFindMinutes, kCmdAutoFS, id);
}

std::optional<uint32_t> AutoEQForCommand(int id) {
    return ValueFor(kAutoEnterQueueValues, kCmdAutoEQ, id);
}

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
    CheckOnlyCommand(menu, CommandFor(kAutoFindMinutes, kCmdAutoFS, minutes));
    PopupBelow(menu, button, true);
}

void PopupAutoEQMenu(QMenu* menu, QWidget* button, uint32_t count) {
    CheckOnlyCommand(menu, CommandFor(kAutoEnterQueueValues, kCmdAutoEQ, count));
    PopupBelow(menu, button, true);
}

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
    if (rightAligned) at.rx() -= menu->sizeHint().width();
    menu->popup(at);
}
