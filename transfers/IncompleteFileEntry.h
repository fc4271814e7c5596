#pragma once
#include <cstdint>
#include <string>

#include "core/ContentHash.h"

// One incomplete file of the incoming folder as its name and its length describe it: what a
// restored download starts from.
struct IncompleteFileEntry {
    std::string filePath;
    // The name it gets when complete (folder, base name, extension).
    std::string plainPath;
    ContentHash hash{};
    uint64_t size = 0;
    // The file's current length.
    uint64_t length = 0;
    uint32_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;
};
