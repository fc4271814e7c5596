#pragma once
// Text below the window layer is bytes: UTF-8 when valid, otherwise taken as Windows-1252.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence at pos (pos < text.size()) with its value in cp,
// or 0 when none starts there.
size_t Utf8SequenceAt(std::string_view text, size_t pos, char32_t* cp);

// The five bytes Windows-1252 leaves unassigned keep their C1 control value.
char32_t Cp1252ToUnicode(uint8_t byte);

// Every byte read as Windows-1252, written as UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// Characters that show nothing themselves but change how the text around them looks: the
// direction marks, embeddings, overrides and isolates, and the zero-width ones. A name holding
// them can show another extension than the one it has.
bool IsHiddenFormatCharacter(char32_t cp);
// The text without those characters; bytes that are not well-formed UTF-8 stay as they are.
std::string WithoutHiddenFormatCharacters(std::string_view text);

// At most maxBytes of text, cut on a UTF-8 character boundary.
std::string CutText(std::string_view text, size_t maxBytes);
