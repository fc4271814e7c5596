#pragma once
// A finished download is checked against the content hash it was started with before it gets
// its final name. Until the check passes, the block store keeps the file's last bytes in memory
// (the file on disk stays one piece short of its size), so a file that may hold other content
// than its hash names is never taken for complete: not by the incoming folder's scan, not after
// a restart, not when the download is removed meanwhile.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ContentHash.h"

// The content as it stands: the incomplete file up to tailStart, the held bytes from there.
struct HeldContent {
    std::string path;
    uint64_t size = 0;
    uint64_t tailStart = 0;  // size when nothing is held
    std::vector<uint8_t> tail;
};

// Reads up to length bytes of the content at offset, the file's part through readFile (which
// answers like pread: the count, 0 at the end, negative for an error).
using FileReadAt = std::function<long(uint64_t offset, uint8_t* buffer, size_t length)>;
long ReadHeldContent(const HeldContent& content, uint64_t offset, uint8_t* buffer, size_t length,
                     const FileReadAt& readFile);

// The content hash of the content; nullopt with error (errno) set when the file cannot be read.
// Opens the file for reading on its own: it runs on a worker thread.
std::optional<ContentHash> HashHeldContent(const HeldContent& content, int& error);
