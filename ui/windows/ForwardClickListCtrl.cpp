/*
 * Offers a left-button press to the parent widget before the list sees it. One flag remembers that
 * the parent took the press, so the drag and release that follow are withheld too.
 */
#include "ui/windows/ForwardClickListCtrl.h"

#include <QMouseEvent>

void CForwardClickListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_swallowed = false;
        if (auto* target = dynamic_cast<IListButtonDownTarget*>(parentWidget());
            target &&
            target->OnListButtonDown(*this, event->modifiers(), event->position().toPoint()) != 0) {
            m_swallowed = true;
            event->accept();
            return;
        }
    }
    CColumnListCtrl::mousePressEvent(event);
}

void CForwardClickListCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (m_swallowed && (event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    // Reached with the flag still set when the button is no longer down, so a missed release
    // cannot block later moves.
    m_swallowed = false;
    CColumnListCtrl::mouseMoveEvent(event);
}

void CForwardClickListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (m_swallowed && event->button() == Qt::LeftButton) {
        m_swallowed = false;
        event->accept();
        return;
    }
    CColumnListCtrl::mouseReleaseEvent(event);
}
