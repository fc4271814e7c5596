/*
 * Refuses an edit outright when the new text holds a control character or line break, or outgrows
 * a byte limit, so the field keeps what it had; an empty text passes.
 */
#include "ui/windows/PlainTextValidator.h"

#include <QLineEdit>

CPlainTextValidator::CPlainTextValidator(QObject* parent, size_t maxBytes)
    : QValidator(parent), m_maxBytes(maxBytes) {}

QValidator::State CPlainTextValidator::validate(QString& text, int&) const {
    for (QChar c : text) {
        switch (c.category()) {
            case QChar::Other_Control:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                return Invalid;
            default:
                break;
        }
    }
    // The length is counted after encoding: with a limit of 4, "éé" just fits and "ééé", at 6
    // bytes, does not.
    if (m_maxBytes != 0 && static_cast<size_t>(text.toUtf8().size()) > m_maxBytes) return Invalid;
    return Acceptable;
}

void CPlainTextValidator::Apply(QLineEdit* edit, size_t maxBytes) {
    edit->setValidator(new CPlainTextValidator(edit, maxBytes));
    if (maxBytes != 0) edit->setMaxLength(static_cast<int>(maxBytes));
}
