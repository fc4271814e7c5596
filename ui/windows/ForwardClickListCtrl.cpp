#include "ui/windows/ForwardClickListCtrl.h"

#include <QMouseEvent>

void CForwardClickListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (auto* target = dynamic_cast<IListButtonDownTarget*>(parentWidget());
            target &&
            target->OnListButtonDown(*this, event->modifiers(), event->position().toPoint()) != 0) {
            event->accept();
            return;
        }
    }
    CColumnListCtrl::mousePressEvent(event);
}
