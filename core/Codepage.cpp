/*
 * Checks and walks UTF-8 text, converts Windows-1252 to it, drops hidden format characters and
 * cuts text to a byte limit. Utf8SequenceAt is the one strict decoder; validation and filtering
 * step through the text by the length it returns and treat 0 as a malformed byte.
 */
#include "core/Codepage.h"

namespace {

// 0x80..0x9F; the five unassigned bytes keep their C1 control value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Windows-1252 reaches only the basic plane, so three bytes at most.
void AppendUtf8(std::string& out, char16_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

size_t Utf8SequenceAt(std::string_view text, size_t pos, char32_t* cp) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    size_t len;
    char32_t value;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        value = b0 & 0x1F;
        // The smallest value that needs this length; anything lower is an overlong form. C0 80
        // decodes to 0, below 0x80, and is refused.
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        value = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        value = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed, and the check keeps the loop below
    // inside the text.
    if (pos + len > text.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
        const uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return len;
}

bool IsValidUtf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Plain ASCII skips the decoder.
        if (static_cast<uint8_t>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp;
        const size_t len = Utf8SequenceAt(text, pos, &cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

char32_t Cp1252ToUnicode(uint8_t byte) {
    // Byte 0x80 gives U+20AC from the table; outside 0x80..0x9F the byte is the code point, so
    // 0xE9 gives U+00E9.
    if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
    return byte;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        AppendUtf8(out, static_cast<char16_t>(Cp1252ToUnicode(static_cast<uint8_t>(c))));
    return out;
}

bool IsHiddenFormatCharacter(char32_t cp) {
    return cp == 0x061C ||                    // Arabic letter mark
           (cp >= 0x200B && cp <= 0x200F) ||  // zero-width space, joiners, direction marks
           (cp >= 0x202A && cp <= 0x202E) ||  // embeddings and overrides
           cp == 0x2060 ||                    // word joiner
           (cp >= 0x2066 && cp <= 0x2069) ||  // isolates
           cp == 0xFEFF;                      // zero-width no-break space
}

std::string WithoutHiddenFormatCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const size_t len = Utf8SequenceAt(text, pos, &cp);
        if (len == 0) {
            // Copying one malformed byte and moving on by one lets decoding resume at the next
            // byte.
            out.push_back(text[pos++]);
            continue;
        }
        if (!IsHiddenFormatCharacter(cp)) out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

std::string CutText(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // The text is longer than maxBytes here, so text[cut] exists. For 61 C3 A9 and a limit of 2,
    // text[2] is a continuation byte, cut drops to 1, and only 61 is kept.
    size_t cut = maxBytes;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}
