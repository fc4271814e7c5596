/*
 * Draws check boxes in the application's style as small icons and ties the checked and the
 * unchecked one to their program icon numbers, which list rows use to ask for them.
 */
#include "ui/windows/ListIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "ui/ListViewIds.h"
#include "ui/windows/QtCanvas.h"

namespace ui {
namespace {

constexpr uint32_t kListIcons[] = {kIconMarked, kIconUnmarked};
constexpr int kIconSize = 16;

}  // namespace

QIcon CheckBoxIcon(bool checked, bool enabled) {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyle* style = QApplication::style();
    QStyleOptionButton option;
    // A style whose indicator is larger than 16 pixels is held to the pixmap's size.
    const int w = std::min(kIconSize, style->pixelMetric(QStyle::PM_IndicatorWidth));
    const int h = std::min(kIconSize, style->pixelMetric(QStyle::PM_IndicatorHeight));
    // An indicator 13 pixels wide starts at (16 - 13) / 2 = 1, so the odd pixel is left on the
    // right.
    option.rect = QRect((kIconSize - w) / 2, (kIconSize - h) / 2, w, h);
    option.state = (enabled ? QStyle::State_Enabled : QStyle::State_None) |
                   (checked ? QStyle::State_On : QStyle::State_Off);
    option.palette = QApplication::palette();
    if (!enabled) option.palette.setCurrentColorGroup(QPalette::Disabled);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
    return QIcon(pixmap);
}

std::span<const uint32_t> ListIconIds() {
    return kListIcons;
}

void RegisterListIcons() {
    SetProgramIcon(kIconMarked, [] { return CheckBoxIcon(true); });
    SetProgramIcon(kIconUnmarked, [] { return CheckBoxIcon(false); });
}

}  // namespace ui
