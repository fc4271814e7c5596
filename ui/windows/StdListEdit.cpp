#include "ui/windows/StdListEdit.h"

#include <QFocusEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <algorithm>
#include <string>

#include "ui/ColouredText.h"
#include "ui/ListViewIds.h"
#include "ui/windows/QtText.h"
#include "ui/windows/StdListView.h"

Rect CStdListEdit::NameCellEditRect(const Rect& cell) {
    const int32_t h = std::max(cell.Height(), 11);
    Rect r = cell;
    r.left = std::min(cell.left + 4 * ((h - 9) / 2) + 9, cell.right);
    return r;
}

CStdListEdit::CStdListEdit(CStdListView* view) : QLineEdit(view->viewport()), m_view(view) {
    setObjectName(QStringLiteral("edit%1").arg(kControlId));
    setFrame(false);
    hide();
    m_timer.setInterval(kCheckMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { CheckPlacement(); });
}

CStdListEdit::~CStdListEdit() {
    m_timer.stop();
    RegisterIdleClient(this, false);
}

bool CStdListEdit::BeginEdit(IObject* item, uint32_t columnId, uint32_t editTextId,
                             uint32_t commitTextId) {
    if (IsEditing()) Close(true);
    m_item = ItemPtr<IObject>::Share(item);
    m_cancelled = false;
    m_hadFocus = false;
    m_columnId = columnId;
    m_editTextId = editTextId;
    m_commitTextId = commitTextId;

    std::string initial;
    std::string column;
    if (ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item)) {
        if (props->GetText(editTextId, &initial) < 0) initial.clear();
        if (props->GetText(columnId, &column) < 0) column.clear();
    }
    const uint32_t align = SplitCellAlignment(column).format;
    setAlignment((align == kTextRight    ? Qt::AlignRight
                  : align == kTextCentre ? Qt::AlignHCenter
                                         : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    setGeometry(0, 0, 1, 1);
    setFont(m_view->font());
    setText(ui::ToQString(initial));
    RegisterIdleClient(this, true);

    // Painting the row places the editor over its cell.
    m_view->viewport()->repaint();
    show();
    setFocus(Qt::OtherFocusReason);
    update();
    m_timer.start();
    selectAll();
    return true;
}

void CStdListEdit::PlaceOverCell(IObject* item, uint32_t columnId, const Rect& cell) {
    if (!IsEditing() || item != m_item.Get() || columnId != m_columnId) return;
    m_notPlaced = false;
    const Rect r = columnId == kNameColumnId ? NameCellEditRect(cell) : cell;
    const QRect target(r.left, r.top, r.Width(), r.Height());
    if (geometry() != target) setGeometry(target);
    update();
}

void CStdListEdit::EndEdit(IObject* item) {
    if (!IsEditing() || item != m_item.Get()) return;
    Close(true);
}

void CStdListEdit::CheckPlacement() {
    if (!IsEditing() || !m_notPlaced || !m_view->viewport()->isVisible()) return;
    const uint64_t paints = m_paints;
    m_view->viewport()->repaint();
    // A window that is not on the screen yet paints nothing either.
    if (m_paints == paints) return;
    if (IsEditing() && m_notPlaced) Close(true);
}

void CStdListEdit::Close(bool cancel) {
    if (!IsEditing()) return;
    if (cancel) m_cancelled = true;
    m_timer.stop();
    RegisterIdleClient(this, false);
    ItemPtr<IObject> item = std::move(m_item);
    const bool write = !m_cancelled;
    const std::string text = ui::ToBytes(this->text());
    const bool hadFocus = hasFocus();
    hide();  // the focus change this makes finds no edit open any more
    if (hadFocus && m_view->isVisible()) m_view->setFocus(Qt::OtherFocusReason);
    if (!write) return;
    if (ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item.Get())) {
        props->SetText(m_commitTextId, text);
    }
}

void CStdListEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Close(false);
            return;
        case Qt::Key_Escape:
            Close(true);
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void CStdListEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    m_hadFocus = true;
}

void CStdListEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A menu or another popup takes the focus only for a while.
    if (IsEditing() && m_hadFocus && event->reason() != Qt::PopupFocusReason) Close(false);
}

void CStdListEdit::hideEvent(QHideEvent* event) {
    QLineEdit::hideEvent(event);
    // The view went out of sight with the edit open (a panel switched away, the window
    // minimised): that ends the edit as a click elsewhere does, with the text kept. The focus
    // may not even leave the editor (the window is not active), so this does not wait for it.
    if (IsEditing()) Close(false);
}
