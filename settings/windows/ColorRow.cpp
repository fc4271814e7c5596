/*
 * Lays out and paints labelled colour rows and lets the user change a stored colour. The overload
 * that takes a swatch width only computes the layout and hands over to the one that draws, so rows
 * with their own layout look the same. PickColor joins the chooser, the colour store, the calling
 * page and the broadcast to the other windows.
 */
#include "settings/windows/ColorRow.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "core/Globals.h"
#include "mainwnd/windows/PanelManager.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

QRect Shrunk(const QRect& r) {
    return r.adjusted(1, 1, -1, -1);
}

}  // namespace

ColorRowLayout LayOutColorRow(int swatchWidth, const QRect& rect) {
    const QRect inner = Shrunk(rect);
    ColorRowLayout layout;
    // Edges as the rectangle's own: right and bottom are exclusive.
    const int innerRight = inner.left() + inner.width();
    const int textLeft = inner.left() + 4;
    // For a 100 x 20 row at 0,0 and a swatch width of 30, the inner right edge is 99, so the text
    // runs from 5 to 61 and the frame from 61 to 92. The frame thus comes out one pixel wider than
    // swatchWidth.
    const int textRight = innerRight - (swatchWidth + 8);
    layout.text = QRect(textLeft, inner.top(), textRight - textLeft, inner.height());
    const int frameRight = rect.left() + rect.width() - 8;
    const int frameTop = inner.top() + 3;
    const int frameBottom = inner.top() + inner.height() - 3;
    layout.swatchFrame = QRect(textRight, frameTop, frameRight - textRight, frameBottom - frameTop);
    return layout;
}

void PaintColorRow(QPainter& painter, int swatchWidth, std::string_view label, uint32_t color,
                   const QRect& rect) {
    PaintColorRow(painter, label, color, rect, LayOutColorRow(swatchWidth, rect));
}

void PaintColorRow(QPainter& painter, std::string_view label, uint32_t color, const QRect& rect,
                   const ColorRowLayout& layout) {
    using ui::SysColor;
    using ui::SystemColor;
    ui::Draw3dRect(painter, rect, SystemColor(SysColor::BtnHighlight),
                   SystemColor(SysColor::DarkShadow));
    const QRect inner = Shrunk(rect);
    ui::Draw3dRect(painter, inner, SystemColor(SysColor::Light), SystemColor(SysColor::BtnShadow));

    painter.fillRect(layout.text, SystemColor(SysColor::BtnFace));
    painter.setPen(SystemColor(SysColor::BtnText));
    painter.drawText(layout.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ui::ToQString(label));

    const QRect frame = layout.swatchFrame;
    // The black fill must come first: the colour covers all but its outermost pixel, and that
    // remainder is the frame.
    painter.fillRect(frame, Qt::black);
    painter.fillRect(Shrunk(frame), ui::ToQColor(color));
}

void ReloadAllWindowColors() {
    // The cast gives null both without a master window and for one of another type; then nothing
    // is broadcast.
    if (auto* panels = dynamic_cast<CPanelManager*>(services().masterWnd))
        panels->BroadcastColorsChanged();
}

void PickColor(const std::string& key, QWidget* page) {
    CColorMaster* colors = services().colors;
    if (!colors) return;
    // The chooser runs the loop: the page may go while it is open.
    QPointer<QWidget> alive = page;
    const std::optional<uint32_t> chosen =
        ui::Prompts().ChooseColor(page, colors->GetColor(key, 0));
    // The closing flag is tested after the chooser returns, because closing may have begun while
    // it was open.
    if (!chosen || g_appClosing) return;
    // The store is changed before the repaint and the broadcast, since painting reads the colour
    // from there.
    colors->SetColor(key, *chosen);
    if (alive) alive->update();
    ReloadAllWindowColors();
}
