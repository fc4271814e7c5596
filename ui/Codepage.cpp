/*
 * Decodes one character by trying a UTF-8 sequence first, then falling back to a one-byte
 * Windows-1252 lookup when none is found.
 */
#include "ui/Codepage.h"

namespace ui {

char32_t DecodeCharAt(std::string_view text, size_t pos, bool utf8, size_t* length) {
    if (utf8) {
        char32_t cp;
        const size_t len = Utf8SequenceAt(text, pos, &cp);
        if (len > 0) {
            *length = len;
            return cp;
        }
    }
    *length = 1;
    return Cp1252ToUnicode(static_cast<uint8_t>(text[pos]));
}

}  // namespace ui
