#include "search/windows/AutoValueMenus.h"

#include <QAction>
#include <algorithm>

#include "ui/windows/QtText.h"

namespace {

constexpr int kAutoFSMinutes[] = {0, 10, 15, 20, 25, 30, 40, 50, 60};
constexpr int kAutoEQCounts[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 15,
                                 20, 25, 30, 35, 40, 45, 50, 60, 70, 80, 90, 100};

template <size_t N>
std::optional<uint32_t> ValueFor(const int (&values)[N], int first, int id) {
    if (id < first || id >= first + static_cast<int>(N)) return std::nullopt;
    return static_cast<uint32_t>(values[id - first]);
}

template <size_t N>
int CommandFor(const int (&values)[N], int first, uint32_t value) {
    for (size_t i = 0; i < N; ++i)
        if (static_cast<uint32_t>(values[i]) == value) return first + static_cast<int>(i);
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
    return ValueFor(kAutoFSMinutes, kCmdAutoFS, id);
}

std::optional<uint32_t> AutoEQForCommand(int id) {
    return ValueFor(kAutoEQCounts, kCmdAutoEQ, id);
}

QMenu* MakeAutoFSMenu(QWidget* parent, const std::string& never,
                      const std::function<std::string(int minutes)>& label,
                      const std::function<void(int id)>& onCommand) {
    auto* menu = new QMenu(parent);
    for (size_t i = 0; i < std::size(kAutoFSMinutes); ++i) {
        const int m = kAutoFSMinutes[i];
        AddEntry(menu, kCmdAutoFS + static_cast<int>(i), m == 0 ? never : label(m), onCommand);
    }
    return menu;
}

QMenu* MakeAutoEQMenu(QWidget* parent, const std::string& never,
                      const std::function<void(int id)>& onCommand) {
    auto* menu = new QMenu(parent);
    for (size_t i = 0; i < std::size(kAutoEQCounts); ++i) {
        const int n = kAutoEQCounts[i];
        AddEntry(menu, kCmdAutoEQ + static_cast<int>(i), n == 0 ? never : std::to_string(n),
                 onCommand);
    }
    return menu;
}

void PopupAutoFSMenu(QMenu* menu, QWidget* button, uint32_t minutes) {
    CheckOnlyCommand(menu, CommandFor(kAutoFSMinutes, kCmdAutoFS, minutes));
    PopupBelow(menu, button, true);
}

void PopupAutoEQMenu(QMenu* menu, QWidget* button, uint32_t count) {
    CheckOnlyCommand(menu, CommandFor(kAutoEQCounts, kCmdAutoEQ, count));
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
