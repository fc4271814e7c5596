/*
 * Takes the window code's edge and face colours from the application palette and paints two kinds
 * of frame decoration with plain fills and lines. The palette is read afresh on each SystemColor
 * call, so a changed palette shows at the next paint without any cache to reset.
 */
#include "ui/windows/SystemColors.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace ui {

QColor SystemColor(SysColor which) {
    const QPalette palette = QApplication::palette();
    switch (which) {
        case SysColor::BtnFace:
            return palette.color(QPalette::Button);
        case SysColor::BtnHighlight:
            return palette.color(QPalette::Light);
        case SysColor::BtnShadow:
            return palette.color(QPalette::Dark);
        case SysColor::BtnText:
            return palette.color(QPalette::ButtonText);
        case SysColor::DarkShadow:
            return palette.color(QPalette::Shadow);
        case SysColor::Light:
            return palette.color(QPalette::Midlight);
    }
    return palette.color(QPalette::ButtonText);
}

void Draw3dRect(QPainter& painter, const QRect& r, const QColor& topLeft,
                const QColor& bottomRight) {
    painter.fillRect(r.left(), r.top(), r.width() - 1, 1, topLeft);
    painter.fillRect(r.left(), r.top(), 1, r.height() - 1, topLeft);
    // These two run the full height and width while the first two stop one pixel short, so no
    // pixel is filled twice.
    painter.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
}

void DrawSizeGrip(QPainter& painter, int width, int height) {
    const QColor light = SystemColor(SysColor::BtnHighlight);
    const QColor shadow = SystemColor(SysColor::BtnShadow);
    painter.save();
    for (int ridge = 0; ridge < 3; ++ridge) {
        // Ridges repeat every 4 pixels: for offset 4 the light line starts at width - 8, the
        // shadows at width - 7 and width - 6, and width - 5 stays unpainted.
        const int off = ridge * 4;
        painter.setPen(light);
        painter.drawLine(width - 12 + off, height - 1, width - 1, height - 12 + off);
        painter.setPen(shadow);
        painter.drawLine(width - 11 + off, height - 1, width - 1, height - 11 + off);
        painter.drawLine(width - 10 + off, height - 1, width - 1, height - 10 + off);
    }
    painter.restore();
}

}  // namespace ui
