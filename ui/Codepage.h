#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// Text below the window layer is bytes: UTF-8 when valid, otherwise taken as Windows-1252.

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The character at pos (pos < text.size()): in UTF-8 mode one well-formed sequence, else one
// byte. A byte that does not start a well-formed sequence counts as one Windows-1252 character
// even in UTF-8 mode, so every walk makes progress.
char32_t DecodeCharAt(std::string_view text, size_t pos, bool utf8, size_t* length);

char32_t Cp1252ToUnicode(uint8_t byte);
}  // namespace ui
