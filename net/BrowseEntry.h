#pragma once
// One shared file of a browsed user, as a network delivers it; ownership passes with the
// hand-over. The browse window keeps the entries it receives.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/SearchResult.h"

struct BrowseEntry {
    std::string path;           // as the remote reports it
    ContentHash contentHash{};  // all zero when the network has none
    uint32_t size = 0;
    uint32_t available = 0;
    uint16_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;
    bool selected = false;  // the browse window's copy of the row's selection

    std::string_view Name() const { return NameOfPath(path); }
};
