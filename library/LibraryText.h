#pragma once
// The library's own number and name formats for cells, the status line and file names.
#include <cstdint>
#include <string>
#include <string_view>

// "0:07", "59:59", "1:00:00".
std::string FormatMediaDuration(uint32_t seconds);

// A text of 4 to 21 characters gets the separator before every group of three counted from
// the right; other lengths stay as they are. Only the first 90 characters are kept. Cells use
// a blank, the library's status line ','. (The core's thousands separator stops at 15
// characters; the two differ on purpose.)
void GroupDigits(std::string& digits, char separator);

// Bit-rate numbers in a list cell, coloured by the palette: 0x05, the colour byte, the number.
// Audio uses entries 224..255 in steps of 10 kbps, video 192..223 in steps of 100 kbps; rates
// from 310 (audio) or 3100 (video) on take the last entry.
std::string FormatAudioBitrateCell(uint32_t kbps);
std::string FormatVideoBitrateCell(uint32_t kbps);

// The extension of a path or file name without its dot, ASCII lower-cased; empty when the
// file name has no dot.
std::string GetExtensionLower(std::string_view path);

// The name an incomplete download shows: the marker and the hex tail before the extension
// removed from the file name; any other name, and an incomplete name whose tail does not
// read, stays as it is.
void CleanDisplayName(std::string& name);

// The name a file gets when the user types text as its new name (text already holds no '/'):
// the typed base name over the old one, the old extension kept where the text has none or
// one at least 5 characters longer than it (that part is dropped), the typed extension
// otherwise. An incomplete download keeps its marker, its tail and its extension (they carry
// its resume); a fragment name, or an incomplete name whose tail does not read, stays as it is.
std::string MakeRenamedFileName(std::string_view old, std::string_view text);
