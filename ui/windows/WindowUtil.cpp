/*
 * Rescales dialogs to the program font and paints tab buttons, and also hands out activation
 * numbers and holds the frame allowance. ScaleDialogToFont gets base units for the old and new
 * fonts, then passes the dialog's size and its direct children's edges through ScaleX and ScaleY.
 * DrawTabButton paints the frame and face first, then writes the caption using the same rectangle
 * and shortening helpers that other code can call to predict the text.
 */
#include "ui/windows/WindowUtil.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QWidget>

#include "ui/windows/MasterWndHost.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

int g_frameExtraCx = 0;
int g_frameExtraCy = 0;

namespace ui {

// Integer divisions truncating toward zero, in this order: the result is what the same layout
// gives when designed in dialog units of the target font.
int ScaleX(int x, int fromX, int toX) {
    // With x 50, fromX 6 and toX 7: 200 / 6 gives 33, times 7 is 231, and 231 / 4 gives 57, where
    // a direct 50 * 7 / 6 would give 58.
    return fromX <= 0 ? x : ((x * 4 / fromX) * toX) / 4;
}
int ScaleY(int y, int fromY, int toY) {
    return fromY <= 0 ? y : ((y * 8 / fromY) * toY) / 8;
}

QRect TabButtonTextRect(const QRect& button, bool centred) {
    const int r = button.x() + button.width();
    const int b = button.y() + button.height();
    // QRect built from two points includes its bottom-right corner, hence the extra -1. A button
    // at x 0 of width 100 leaves text columns 20 to 97.
    return QRect(QPoint(centred ? button.x() : button.x() + 20, button.y() + 2),
                 QPoint(r - 2 - 1, b - 2 - 1));
}

QString FitTabCaption(const QFont& font, const std::string& caption, int width) {
    return QFontMetrics(font).elidedText(ToQString(caption), Qt::ElideRight, width);
}

}  // namespace ui

void ScaleDialogToFont(QWidget* dialog) {
    if (!dialog) return;
    // The dialog's own font is never changed here, so a second call would scale the already scaled
    // layout again.
    const FontBaseUnits from = ui::MeasureBaseUnits(dialog->font());
    const FontBaseUnits to =
        g_dialogBaseUnits.x > 0 ? g_dialogBaseUnits : ui::MeasureBaseUnits(ui::ProgramNormalFont());
    const auto sx = [&](int v) { return ui::ScaleX(v, from.x, to.x); };
    const auto sy = [&](int v) { return ui::ScaleY(v, from.y, to.y); };

    // Qt sizes are client sizes already: the frame stays as the window manager draws it.
    const QSize client = dialog->size();
    dialog->resize(sx(client.width()), sy(client.height()));

    const QFont font = ui::ProgramNormalFont();
    for (QObject* object : dialog->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow()) continue;
        const QRect r = child->geometry();
        const int left = sx(r.left());
        const int top = sy(r.top());
        // Edges are scaled rather than widths, so neighbours sharing an edge still meet after
        // rounding.
        const int right = sx(r.left() + r.width());
        const int bottom = sy(r.top() + r.height());
        child->setGeometry(left, top, right - left, bottom - top);
        child->setFont(font);
    }
}

void DrawTabButton(QPainter& painter, int x, int y, int width, int height,
                   const std::string& caption, const QIcon* icon, int state, bool centred) {
    using ui::SysColor;
    using ui::SystemColor;
    const QColor face = SystemColor(SysColor::BtnFace);
    const QColor light = SystemColor(SysColor::BtnHighlight);
    const QColor shadow = SystemColor(SysColor::BtnShadow);

    painter.save();
    painter.setBackground(face);
    // The top and left lines stop one pixel short, leaving the two shared corners to bottomRight.
    const auto frame3d = [&](int l, int t, int r, int b, const QColor& topLeft,
                             const QColor& bottomRight) {
        // r and b are exclusive, as for a rectangle.
        painter.fillRect(l, t, r - l - 1, 1, topLeft);
        painter.fillRect(l, t, 1, b - t - 1, topLeft);
        painter.fillRect(r - 1, t, 1, b - t, bottomRight);
        painter.fillRect(l, b - 1, r - l, 1, bottomRight);
    };
    const int r = x + width;
    const int b = y + height;
    if (state == 1) {
        frame3d(x, y, r, b, shadow, light);
        frame3d(x + 1, y + 1, r - 1, b - 1, light, face);
        painter.fillRect(x + 2, y + 2, width - 4, height - 4, light);
    } else {
        frame3d(x, y, r, b, light, shadow);
        painter.fillRect(x + 1, y + 1, width - 2, height - 2, face);
    }

    painter.setPen(state == 0 || state == 1 ? SystemColor(SysColor::BtnText) : shadow);
    const QRect textRect = ui::TabButtonTextRect(QRect(x, y, width, height), centred);
    const int align =
        Qt::AlignVCenter | Qt::TextSingleLine | (centred ? Qt::AlignHCenter : Qt::AlignLeft);
    // Measured with the painter's current font, the one that draws it.
    painter.drawText(textRect, align, ui::FitTabCaption(painter.font(), caption, textRect.width()));
    if (icon && !icon->isNull()) icon->paint(&painter, QRect(x + 2, y + 2, 16, 16));
    painter.restore();
}

namespace ui {

uint64_t NextActivationOrder() {
    // Numbering starts at 1, and the plain increment needs all calls on one thread.
    static uint64_t count = 0;
    return ++count;
}

}  // namespace ui
