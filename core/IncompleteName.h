#pragma once
// Incomplete-file names: a download lives in the incoming folder under a name that carries
// everything a resume needs, so that the scanner, the media reader and the transfers read one
// format with one parser. The file-name part of the path becomes
//   "__INCOMPLETE___" base-name hex-tail extension
// where the tail is 40 lower-case hex digits (four hash words, the size's low 32 bits) or, for
// ".mp3" and ".ogg" in any case, 60 (then bitrate, sample rate and duration). Sizes of 4 GiB or
// more take a second form: 48 digits (the 16 hash bytes in order, size low word, size high word)
// and the letter 'z'. Names beginning "__FRAGMENTS___" are recognised and refused.
// Paths separate folders by '/' or '\' alike: local paths and the paths peers share.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ContentHash.h"

inline constexpr std::string_view kIncompleteMarker = "__INCOMPLETE___";
inline constexpr std::string_view kFragmentsMarker = "__FRAGMENTS___";

// What ParseIncompleteName found. plainPath and prefixLength are always set; the hash and the
// size only when it returns true for an incomplete name, and the media numbers only when the
// tail has 60 digits (hasMediaNumbers); otherwise those fields keep what the caller put there.
struct IncompleteNameParts {
    std::string plainPath;
    ContentHash hash{};
    uint64_t size = 0;
    uint32_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;
    bool hasMediaNumbers = false;
    // 0 for a plain name, 15 for an incomplete name (also when its tail fails), 14 for a
    // fragment name.
    int prefixLength = 0;
};

// True for a usable name: a plain name, or an incomplete name whose tail parses (prefixLength
// 15). False for an incomplete name with a broken tail and for a fragment name; plainPath then
// holds the path unchanged. A file name of 48 characters or fewer is always plain.
bool ParseIncompleteName(std::string_view path, IncompleteNameParts& parts);

// The text after the path's last '/' or '\', or the whole path without one.
std::string GetPathFileName(std::string_view path);
// Longest file name the filesystems take.
inline constexpr size_t kMaxLocalNameBytes = 255;
// What an incomplete name adds to a plain one at most: the marker, a media tail and a later
// "(999)" that makes it unique.
inline constexpr size_t kIncompleteNameReserve = 15 + 60 + 5;

// The plain file name for a remote file, the one way a peer's text becomes a file name: its
// last component (after '\' or '/'); "", "." and ".." become "_"; bytes below 0x20 and 0x7F are
// dropped; a name that is not valid UTF-8 is read as Windows-1252 and converted; the hidden
// format characters (direction overrides, zero-width characters) are dropped; the result is
// cut on a character boundary (the extension kept when it is short) so that
// kIncompleteNameReserve more bytes still fit in kMaxLocalNameBytes.
std::string LocalNameForRemote(std::string_view remoteFile);

// The path up to and including its last '/' or '\', or "" without one.
std::string GetPathDirectory(std::string_view path);
// The text after the path's last '.', or "" when it has none or the last '.' lies in a folder
// name (before the last '/' or '\').
std::string GetPathExtension(std::string_view path);

// The writer: the path unchanged when available equals size (a complete file keeps its name),
// else the file-name part rewritten as "__INCOMPLETE___" + base name + tail + extension, the
// tail 40 digits (four hash words, the size) or, for ".mp3" and ".ogg" in any case, 60 (then
// bitrate's low 16 bits, sample rate, duration). A size of 4 GiB or more takes the long form,
// so that a restart reads the true size.
std::string MakeIncompleteName(std::string_view path, const ContentHash& hash, uint64_t size,
                               uint64_t available, uint32_t bitrate, uint32_t sampleRate,
                               uint32_t duration);
// The plain path of an incomplete-file name (directory, base name, extension); any other path
// unchanged. The three names are one function: results are values, so a caller may hold as
// many as it likes.
std::string CleanIncompleteName(std::string_view path);
inline std::string CleanIncompleteName2(std::string_view path) {
    return CleanIncompleteName(path);
}
inline std::string CleanIncompleteName3(std::string_view path) {
    return CleanIncompleteName(path);
}
