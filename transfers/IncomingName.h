#pragma once
// How a peer's text becomes a file in the incoming folder. The wire name stays as the peer sent
// it (requests repeat it byte for byte); only the name on disk is made safe, by
// LocalNameForRemote (core/IncompleteName.h), which the risky-file warning judges too.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ContentHash.h"
#include "core/IncompleteName.h"

// True when path, with its folder resolved (symbolic links followed; the file itself may not
// exist yet), lies inside folder (resolved the same way).
bool PathInsideFolder(std::string_view folder, std::string_view path);

// The incomplete file of a new download: folder (ending in '/') + the incomplete name of the
// mapped remote file name (CleanIncompleteName3 first, so a remote incomplete file yields its
// plain name). A size of 0 keeps the plain name. Empty when the result would leave the folder.
std::string NewIncompletePath(std::string_view folder, std::string_view remoteFile,
                              const ContentHash& hash, uint64_t size, uint32_t bitrate,
                              uint32_t sampleRate, uint32_t duration);
