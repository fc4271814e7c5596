#pragma once
#include <cstdint>
#include <string>

// The emergency cut of a download's damaged end: a regular file longer than `longerThan` bytes
// loses its last `cut` bytes; a shorter one is left as it is. The file is never created, a
// symbolic link is never followed, and a file another program holds locked is left alone.
// 0 when done (or nothing was to be done), else the errno of what failed.
inline constexpr uint64_t kTrimLongerThan = 20000;
inline constexpr uint64_t kTrimBytes = 10000;
int TrimFileTail(const std::string& path, uint64_t longerThan = kTrimLongerThan,
                 uint64_t cut = kTrimBytes);
