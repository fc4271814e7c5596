/*
 * Edits text whose limit is counted in bytes with CR LF line ends, while the widget holds LF
 * alone: Text adds the CRs and SetText drops them. A change of the text runs KeepLimit, which puts
 * back a shortened text when it is too long.
 */
#include "ui/windows/MessageEdit.h"

#include <QKeyEvent>
#include <QTextCursor>

#include "core/Codepage.h"
#include "ui/windows/QtText.h"

CMessageEdit::CMessageEdit(size_t maxBytes, QWidget* parent)
    : QPlainTextEdit(parent), m_maxBytes(maxBytes) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { KeepLimit(); });
}

std::string CMessageEdit::Text() const {
    const std::string plain = ui::ToBytes(toPlainText());
    std::string out;
    out.reserve(plain.size() + plain.size() / 16);
    for (char c : plain) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void CMessageEdit::SetText(std::string_view bytes) {
    std::string plain;
    plain.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        plain += bytes[i];
    }
    setPlainText(ui::ToQString(plain));
    moveCursor(QTextCursor::End);
}

// With a limit of 5, "abcd" and a line break count 6 bytes; the cut leaves "abcd" and a CR, which
// goes as well. SetText signals another change, and m_cutting stops that from starting a second
// cut.
void CMessageEdit::KeepLimit() {
    if (m_cutting) return;
    std::string text = Text();
    if (text.size() <= m_maxBytes) return;
    text = CutText(text, m_maxBytes);
    // A cut between CR and LF leaves half a line break.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    m_cutting = true;
    SetText(text);
    m_cutting = false;
}

void CMessageEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        // A read-only edit still consumes the key but sends no signal.
        if (!isReadOnly())
            QMetaObject::invokeMethod(
                this, [this] { emit SendRequested(); }, Qt::QueuedConnection);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
