/*
 * Records entered lines and lets the arrow keys walk m_cursor through them; Enter emits Ok and
 * leaves the text in place.
 */
#include "ui/windows/ChatInputEdit.h"

#include <QKeyEvent>

CChatInputEdit::CChatInputEdit(QWidget* parent) : QLineEdit(parent), m_history(1) {}

void CChatInputEdit::ShowEntry(size_t index) {
    setText(m_history[index]);
    end(false);
}

void CChatInputEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const QString line = text();
            if (!line.isEmpty()) {
                m_history[0] = line;
                // The line moves to entry 1 and an empty draft takes entry 0; a 21st entry pushes
                // out the oldest.
                m_history.insert(m_history.begin(), QString());
                m_cursor = 0;
                if (m_history.size() > kHistory) m_history.resize(kHistory);
            }
            emit Ok();
            return;
        }
        case Qt::Key_Up:
            if (m_cursor + 1 >= m_history.size()) return;
            // Keeps the draft for Down to bring back; edits to recalled lines are not kept.
            if (m_cursor == 0) m_history[0] = text();
            ++m_cursor;
            ShowEntry(m_cursor);
            return;
        case Qt::Key_Down:
            if (m_cursor == 0 || m_cursor >= m_history.size()) return;
            --m_cursor;
            ShowEntry(m_cursor);
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}
