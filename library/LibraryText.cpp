/*
 * Shapes library text for display and for renaming: digit groups, bitrate cells with a colour
 * byte, and file names. The name functions rely on ParseIncompleteName to separate the plain name
 * from the marking of an incomplete file.
 */
#include "library/LibraryText.h"

#include <algorithm>
#include <utility>

#include "core/IncompleteName.h"
#include "core/Util.h"

namespace {

constexpr size_t kGroupKeep = 90;
constexpr size_t kGroupShortest = 4;
constexpr size_t kGroupLongest = 21;

// The cell is a 0x05 byte, a colour byte and the digits. The cap limits only the colour: for
// audio, 128 gives 224 + 12 = 236, and from 310 up it stays at 255, the highest a byte can hold.
std::string BitrateCell(uint32_t kbps, uint32_t firstColour, uint32_t cap, uint32_t step) {
    std::string text = "\x05";
    text += static_cast<char>(firstColour + std::min(kbps, cap) / step);
    text += std::to_string(kbps);
    return text;
}

}  // namespace

std::string FormatMediaDuration(uint32_t seconds) {
    return FormatDuration(seconds);
}

void GroupDigits(std::string& digits, char separator) {
    if (digits.size() > kGroupKeep) digits.resize(kGroupKeep);
    if (digits.size() < kGroupShortest || digits.size() > kGroupLongest) return;
    // Works from the right so that earlier positions stay valid. "1234567" gets separators at 4
    // and then 1; "123456" stops after 3, with none in front.
    for (size_t pos = digits.size() - 3; pos > 0; pos = pos > 3 ? pos - 3 : 0) {
        digits.insert(pos, 1, separator);
    }
}

std::string FormatAudioBitrateCell(uint32_t kbps) {
    return BitrateCell(kbps, 224, 310, 10);
}

std::string FormatVideoBitrateCell(uint32_t kbps) {
    return BitrateCell(kbps, 192, 3100, 100);
}

std::string GetExtensionLower(std::string_view path) {
    std::string ext = GetPathExtension(path);
    for (char& c : ext) c = AsciiLower(c);
    return ext;
}

void CleanDisplayName(std::string& name) {
    // A name ending in a bare '.' has no extension, so its probe character is that dot and
    // no tail stands before it.
    if (!name.empty() && name.back() == '.') return;
    IncompleteNameParts parts;
    ParseIncompleteName(name, parts);
    name = std::move(parts.plainPath);
}

std::string MakeRenamedFileName(std::string_view old, std::string_view text) {
    const std::string oldExt = GetPathExtension(old);
    const std::string newExt = GetPathExtension(text);
    std::string_view base = text;
    if (!newExt.empty()) base = text.substr(0, text.size() - newExt.size() - 1);
    IncompleteNameParts parts;
    if (!ParseIncompleteName(old, parts)) return std::string(old);
    const bool incomplete = parts.prefixLength != 0;
    const std::string target = incomplete ? GetPathFileName(parts.plainPath) : std::string(old);
    // Counts the stem only, so the replace leaves any prefix, the old extension and its dot in
    // place.
    const size_t count = target.size() - oldExt.size() - (oldExt.empty() ? 0 : 1);
    std::string name(old);
    name.replace(static_cast<size_t>(parts.prefixLength), count, base);
    // An incomplete file keeps its extension. Otherwise "song.mp3" renamed to "tune.ogg" first
    // becomes "tune.mp3", then "tune.ogg"; an extension five or more characters longer than the
    // old one is dropped and the old one stays.
    if (!incomplete && !newExt.empty() && newExt.size() < oldExt.size() + 5 && newExt != oldExt) {
        name.resize(name.size() - oldExt.size());
        if (name.empty() || name.back() != '.') name += '.';
        name += newExt;
        if (name.back() == '.') name.pop_back();
    }
    return name;
}
