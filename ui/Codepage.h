#pragma once
#include <cstddef>
#include <string_view>

#include "core/Codepage.h"

namespace ui {

// Text below the window layer is bytes: UTF-8 when valid, otherwise taken as Windows-1252.
using ::Cp1252ToUnicode;
using ::IsValidUtf8;

// The character at pos (pos < text.size()): in UTF-8 mode one well-formed sequence, else one
// byte. A byte that does not start a well-formed sequence counts as one Windows-1252 character
// even in UTF-8 mode, so every walk makes progress.
char32_t DecodeCharAt(std::string_view text, size_t pos, bool utf8, size_t* length);

}  // namespace ui
