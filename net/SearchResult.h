#pragma once
// One search result as a network delivers it. Ownership passes with every hand-over; whoever
// ends up with the record frees it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/ContentHash.h"
#include "core/IncompleteName.h"

// The part of a path after its last "\", else after its last "/", else the whole path.
inline std::string_view NameOfPath(std::string_view path) {
    size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos) cut = path.rfind('/');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The text a name sorts by: an incomplete-file name turned back into the plain one. Only names
// carrying the marker need the copy into buffer.
inline std::string_view PlainSortName(std::string_view text, std::string& buffer) {
    if (text.find(kIncompleteMarker) == std::string_view::npos) return text;
    buffer = CleanIncompleteName(text);
    return buffer;
}

// The leading signed decimal of an availability text ("9003 3 of 3 available"), held to the int
// range: the text comes from another user.
inline int AvailabilityNumber(const std::string& text) {
    const long n = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(n, INT_MIN, INT_MAX));
}

struct SearchResult {
    std::string path;  // as the offering user shares it
    uint32_t availableSize = 0;
    ContentHash contentHash{};  // all zero when the network has none
    uint32_t size = 0;
    uint16_t bitrate = 0;
    uint32_t frequency = 0;
    uint32_t duration = 0;
    std::string user;
    uint16_t connectionClass = 0;
    uint32_t address = 0;  // network byte order
    std::string network;
    std::string availabilityText;

    std::string_view Name() const { return NameOfPath(path); }
};
