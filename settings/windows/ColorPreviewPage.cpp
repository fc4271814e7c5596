/*
 * Shows a page of colour cells described by a table and turns a left click on a cell into a colour
 * pick. Painting and hit testing both take a cell's place from EntryRect, so what is drawn and
 * what reacts to the mouse agree. The page holds no colours: painting asks the colour store again,
 * and PickColor writes there and then has the page repainted. The table is kept by reference and
 * must outlive the page.
 */
#include "settings/windows/ColorPreviewPage.h"

#include <QMouseEvent>
#include <QPainter>

#include "mainwnd/windows/DialogUnits.h"
#include "settings/windows/ColorRow.h"
#include "ui/ColorMaster.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

// The table gives edges while QRect wants a size, so left 10 and right 60 become a width of 50,
// still in dialog units until the conversion.
QRect PixelRect(const DialogRect& r) {
    return mainwnd::DialogUnitsRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
}

uint32_t StoredColor(const std::string& key) {
    // Without a colour store the cells are painted with 0, which is black.
    CColorMaster* colors = services().colors;
    return colors ? colors->GetColor(key, 0) : 0;
}

}  // namespace

CColorPreviewPage::CColorPreviewPage(const ColorPreviewPage& table, QWidget* parent)
    : CSettingsPage(parent), m_table(table) {
    setObjectName(ui::ToQString(table.pageKey));
    resize(ui::DialogUnitsX(kWidth), ui::DialogUnitsY(kHeight));
}

QRect CColorPreviewPage::EntryRect(const ColorPageEntry& entry) {
    return PixelRect(entry.rect);
}

std::optional<std::string> CColorPreviewPage::KeyAt(const QPoint& point) const {
    for (const ColorPageEntry& entry : m_table.entries)
        if (!entry.IsHeading() && EntryRect(entry).contains(point)) return entry.key;
    return std::nullopt;
}

void CColorPreviewPage::PaintFramedRow(QPainter& painter, const ColorPageEntry& entry,
                                       uint32_t color) const {
    // The label from 8 pixels inside the inner edge to the split, the swatch from the split to
    // 9 pixels short of the row's right end.
    const QRect rect = EntryRect(entry);
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    // The split and the right edge are x positions on the page, not offsets into the row, which is
    // why textLeft is subtracted to get the label's width.
    const int split = ui::DialogUnitsX(m_table.framedSplitX);
    const int right = ui::DialogUnitsX(entry.rect.right) - 9;
    const int textLeft = inner.left() + 8;
    // A row 24 pixels high has an inner height of 22, and 3 pixels off at both ends leave a swatch
    // frame of 16.
    const int frameTop = inner.top() + 3;
    const int frameBottom = inner.top() + inner.height() - 3;
    ColorRowLayout layout;
    layout.text = QRect(textLeft, inner.top(), split - textLeft, inner.height());
    layout.swatchFrame = QRect(split, frameTop, right - split, frameBottom - frameTop);
    PaintColorRow(painter, ColorEntryLabel(entry), color, rect, layout);
}

void CColorPreviewPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    for (const ColorPageEntry& entry : m_table.entries) {
        const QRect rect = EntryRect(entry);
        if (entry.IsHeading()) {
            painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
            painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                             ui::ToQString(ColorEntryLabel(entry)));
        } else if (m_table.look == ColorPageLook::FramedRows) {
            PaintFramedRow(painter, entry, StoredColor(entry.key));
        } else {
            PaintColorRow(painter, entry.swatchWidth, ColorEntryLabel(entry),
                          StoredColor(entry.key), rect);
        }
    }
}

void CColorPreviewPage::mousePressEvent(QMouseEvent* event) {
    const std::optional<std::string> key =
        event->button() == Qt::LeftButton ? KeyAt(event->position().toPoint()) : std::nullopt;
    if (!key) {
        CSettingsPage::mousePressEvent(event);
        return;
    }
    event->accept();
    // This stays the last step: the chooser's loop may outlive the page, so no member may be used
    // afterwards. The key is a local copy and does not depend on the page.
    PickColor(*key, this);
}

void CColorPreviewPage::Register() {
    // The tables are made when the first page is: the Settings window is not open at start.
    for (std::string_view key : ColorPreviewPageKeys()) {
        // The lambda captures a view, so the key's characters must live as long as the
        // registration, and FindColorPreviewPage has to know each key listed.
        RegisterSettingsPage(std::string(key), [key](QWidget* parent) {
            return new CColorPreviewPage(*FindColorPreviewPage(key), parent);
        });
    }
}
