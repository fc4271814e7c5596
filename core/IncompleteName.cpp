/*
 * Writes and reads file names that carry the hash and size of an unfinished download, and turns
 * remote names into local ones. MakeIncompleteName puts the marker before the base name and a hex
 * tail after it; ParseIncompleteName works back from the end of the name to split them again, and
 * CleanIncompleteName keeps just the path from that. Digit widths and field order must change in
 * writer and parser together, or names already on disk stop parsing. LocalNameForRemote leaves
 * room for what the writer adds later.
 */
#include "core/IncompleteName.h"

#include <utility>

#include "core/Codepage.h"
#include "core/Util.h"

namespace {

// An extension up to this many bytes (its dot included) survives a cut of the base name.
constexpr size_t kKeptExtension = 16;
// The writer's shortest file name is 15 marker bytes plus 40 digits, 55 in all, so nothing this
// short can hold a full tail.
constexpr size_t kLongestPlainName = 48;
constexpr size_t kShortTail = 40;
constexpr size_t kMediaTail = 60;
constexpr size_t kLongSizeTail = 48;
// Not a hex digit, so a 40- or 60-digit tail can't be mistaken for the long form.
constexpr char kLongSizeEnd = 'z';

size_t FileNameStart(std::string_view path) {
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

// Lower-case digits only: the writer never produces capitals, so a capital marks a damaged name.
int HexValue(char c) {
    return HexDigitValue(c, true);
}

// The run of hex digits ending at end (exclusive), counted backwards, at most limit.
size_t HexRunBefore(std::string_view text, size_t end, size_t limit) {
    size_t n = 0;
    while (n < limit && n < end && HexValue(text[end - 1 - n]) >= 0) ++n;
    return n;
}

uint32_t HexNumber(std::string_view digits) {
    uint32_t v = 0;
    // Callers pass at most 8 digits, taken from a run HexRunBefore has checked; a bad digit's
    // negative value would set all the upper bits. "1f" gives 1 * 16 + 15 = 31.
    for (char c : digits) v = v << 4 | static_cast<uint32_t>(HexValue(c));
    return v;
}

// Zero-padded lower-case digits, the writer's half of HexNumber.
void AppendHex(std::string& text, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Highest digit first: four digits use shifts 12, 8, 4 and 0, so 320 becomes "0140".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += kDigits[(value >> shift) & 0xF];
}

bool IsMediaExtension(std::string_view ext) {
    return CompareAsciiNoCase(ext, "mp3") == 0 || CompareAsciiNoCase(ext, "ogg") == 0;
}

}  // namespace

std::string GetPathFileName(std::string_view path) {
    return std::string(path.substr(FileNameStart(path)));
}

std::string LocalNameForRemote(std::string_view remoteFile) {
    std::string name = GetPathFileName(remoteFile);
    std::erase_if(name, [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; });
    if (!IsValidUtf8(name)) name = Cp1252ToUtf8(name);
    // A right-to-left override or a zero-width character would show another name (and another
    // extension) than the one the file has.
    name = WithoutHiddenFormatCharacters(name);
    // Tested after the removals, because they can create these names: two dots with a control byte
    // between them have become ".." by now.
    if (name.empty() || name == "." || name == "..") return "_";

    // 255 - 80 leaves 175 bytes.
    constexpr size_t kMaxName = kMaxLocalNameBytes - kIncompleteNameReserve;
    if (name.size() <= kMaxName) return name;
    const size_t dot = name.rfind('.');
    // A dot at position 0 starts a hidden file's name, not an extension. For a 200-byte name
    // ending in ".mp3" the base is cut to at most 171 bytes, and the 4 of the extension bring it
    // back to 175.
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtension) {
        const std::string ext = name.substr(dot);
        return CutText(std::string_view(name).substr(0, dot), kMaxName - ext.size()) + ext;
    }
    return CutText(name, kMaxName);
}

std::string GetPathDirectory(std::string_view path) {
    return std::string(path.substr(0, FileNameStart(path)));
}

std::string GetPathExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < FileNameStart(path)) return {};
    return std::string(path.substr(dot + 1));
}

bool ParseIncompleteName(std::string_view path, IncompleteNameParts& parts) {
    const size_t nameStart = FileNameStart(path);
    const std::string_view name = path.substr(nameStart);
    parts.plainPath.assign(path);
    parts.prefixLength = 0;
    if (name.size() <= kLongestPlainName) return true;
    if (name.starts_with(kFragmentsMarker)) {
        parts.prefixLength = static_cast<int>(kFragmentsMarker.size());
        return false;
    }
    if (!name.starts_with(kIncompleteMarker)) return true;
    parts.prefixLength = static_cast<int>(kIncompleteMarker.size());

    // tailEnd: one past the tail's last digit. The marker holds no lower-case hex digit, so no
    // run counted backwards from there reaches into it.
    const std::string ext = GetPathExtension(name);
    size_t tailEnd = name.size() - ext.size();
    // Tells "name." from "name": both have an empty extension, but the first must get its dot
    // back.
    bool hasDot = false;
    if (name[tailEnd - 1] == '.') {
        hasDot = true;
        --tailEnd;
    }
    size_t tailLength;
    // The index stays inside the name: the marker has no dot, so tailEnd is at least 15 here.
    if (name[tailEnd - 1] == kLongSizeEnd) {
        --tailEnd;
        if (HexRunBefore(name, tailEnd, kMediaTail) < kLongSizeTail) return false;
        tailLength = kLongSizeTail;
        const std::string_view tail = name.substr(tailEnd - tailLength, tailLength);
        for (size_t i = 0; i < 16; ++i)
            parts.hash.bytes[i] = static_cast<uint8_t>(HexNumber(tail.substr(2 * i, 2)));
        // The low word comes first: 5 GiB is stored as "40000000" and then "00000001".
        parts.size = uint64_t{HexNumber(tail.substr(40, 8))} << 32 | HexNumber(tail.substr(32, 8));
    } else {
        // A base name may itself end in hex digits, so a longer run is normal and the tail is
        // measured from its end. Base "cafe" before 40 digits gives a run of 44, of which the last
        // 40 are the tail.
        const size_t run = HexRunBefore(name, tailEnd, kMediaTail);
        if (run < kShortTail) return false;
        const bool media = IsMediaExtension(ext);
        // The writer gives these extensions 60 digits in the short form, so fewer means a damaged
        // name.
        if (media && run < kMediaTail) return false;
        tailLength = media ? kMediaTail : kShortTail;
        const std::string_view tail = name.substr(tailEnd - tailLength, tailLength);
        // This form goes through the hash's words, the long one through its bytes; each must match
        // the accessor its writer branch uses.
        for (int k = 0; k < 4; ++k) parts.hash.SetWord(k, HexNumber(tail.substr(8 * k, 8)));
        parts.size = HexNumber(tail.substr(32, 8));
        if (media) {
            parts.bitrate = HexNumber(tail.substr(40, 4));
            parts.sampleRate = HexNumber(tail.substr(44, 8));
            parts.duration = HexNumber(tail.substr(52, 8));
            parts.hasMediaNumbers = true;
        }
    }
    const size_t baseStart = kIncompleteMarker.size();
    const size_t baseEnd = tailEnd - tailLength;
    parts.plainPath.assign(path.substr(0, nameStart));
    parts.plainPath.append(name.substr(baseStart, baseEnd - baseStart));
    if (hasDot) parts.plainPath += '.';
    parts.plainPath.append(ext);
    return true;
}

std::string MakeIncompleteName(std::string_view path, const ContentHash& hash, uint64_t size,
                               uint64_t available, uint32_t bitrate, uint32_t sampleRate,
                               uint32_t duration) {
    if (available == size) return std::string(path);
    const size_t nameStart = FileNameStart(path);
    const std::string_view name = path.substr(nameStart);
    const size_t dot = name.rfind('.');
    // Without a dot, npos as the length takes the whole name.
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot);

    std::string out(path.substr(0, nameStart));
    out.reserve(path.size() + kIncompleteMarker.size() + kMediaTail);
    out += kIncompleteMarker;
    out += base;
    if (size > UINT32_MAX) {
        // The short tail holds only 32 bits of size; the long form carries no media numbers.
        for (uint8_t byte : hash.bytes) AppendHex(out, byte, 2);
        AppendHex(out, static_cast<uint32_t>(size), 8);
        AppendHex(out, static_cast<uint32_t>(size >> 32), 8);
        out += kLongSizeEnd;
    } else {
        for (int k = 0; k < 4; ++k) AppendHex(out, hash.Word(k), 8);
        AppendHex(out, static_cast<uint32_t>(size), 8);
        // Here the extension includes its dot, unlike GetPathExtension's result. The empty test
        // must come first, since substr(1) throws on an empty view.
        if (!ext.empty() && IsMediaExtension(ext.substr(1))) {
            AppendHex(out, bitrate & 0xFFFF, 4);
            AppendHex(out, sampleRate, 8);
            AppendHex(out, duration, 8);
        }
    }
    out += ext;
    return out;
}

std::string CleanIncompleteName(std::string_view path) {
    IncompleteNameParts parts;
    // The result can be ignored, because plainPath is set to the unchanged path before any
    // refusal.
    ParseIncompleteName(path, parts);
    // A member of a local isn't moved implicitly, so std::move saves a copy.
    return std::move(parts.plainPath);
}
