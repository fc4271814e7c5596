#pragma once
#include <QString>
#include <string>
#include <string_view>

namespace ui {

// The one way between the program's byte texts and Qt: UTF-8 when the bytes are valid UTF-8,
// otherwise Windows-1252; back always as UTF-8.
QString ToQString(std::string_view bytes);
std::string ToBytes(const QString& text);
// The language table's text of a slot, as Qt shows it.
QString LangQText(int slot);

// Puts a byte text on the clipboard.
void CopyTextToClipboard(std::string_view bytes);

}  // namespace ui
