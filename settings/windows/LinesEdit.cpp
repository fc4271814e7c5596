/*
 * Emits the field's whole text when focus leaves, except for popups.
 */
#include "settings/windows/LinesEdit.h"

#include <QFocusEvent>

void CLinesEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason) Q_EMIT Committed(toPlainText());
}
