#pragma once
// The one way a peer's text becomes a file in the incoming folder. The wire name stays as the
// peer sent it (requests repeat it byte for byte); only the name on disk is made safe here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ContentHash.h"

// Longest file name the filesystems take.
inline constexpr size_t kMaxLocalNameBytes = 255;
// What an incomplete name adds to a plain one at most: the marker, a media tail and a later
// "(999)" that makes it unique.
inline constexpr size_t kIncompleteNameReserve = 15 + 60 + 5;

// The plain file name for a remote file: its last component (after '\' or '/'); "", "." and ".."
// become "_"; bytes below 0x20 and 0x7F are dropped; a name that is not valid UTF-8 is read as
// Windows-1252 and converted; the hidden format characters (direction overrides, zero-width
// characters) are dropped; the result is cut on a character boundary (the extension kept
// when it is short) so that kIncompleteNameReserve more bytes still fit in kMaxLocalNameBytes.
std::string LocalNameForRemote(std::string_view remoteFile);

// True when path, with its folder resolved (symbolic links followed; the file itself may not
// exist yet), lies inside folder (resolved the same way).
bool PathInsideFolder(std::string_view folder, std::string_view path);

// The incomplete file of a new download: folder (ending in '/') + the incomplete name of the
// mapped remote file name (CleanIncompleteName3 first, so a remote incomplete file yields its
// plain name). A size of 0 keeps the plain name. Empty when the result would leave the folder.
std::string NewIncompletePath(std::string_view folder, std::string_view remoteFile,
                              const ContentHash& hash, uint64_t size, uint32_t bitrate,
                              uint32_t sampleRate, uint32_t duration);
