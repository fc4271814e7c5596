/*
 * Converts between byte texts and QString, with ToQString as the shared decoder for language texts
 * and the clipboard.
 */
#include "ui/windows/QtText.h"

#include <QClipboard>
#include <QGuiApplication>

#include "core/LanguageTable.h"
#include "ui/Codepage.h"

namespace ui {

QString ToQString(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    // Each byte becomes one UTF-16 unit, so the reserve fits exactly; the uint8_t cast keeps bytes
    // from 0x80 up from becoming negative where char is signed.
    for (char c : bytes)
        out.append(QChar(static_cast<char16_t>(Cp1252ToUnicode(static_cast<uint8_t>(c)))));
    return out;
}

QString LangQText(int slot) {
    return ToQString(LangText(slot));
}

std::string ToBytes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

void CopyTextToClipboard(std::string_view bytes) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(ToQString(bytes));
}

}  // namespace ui
