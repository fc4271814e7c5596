#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// The message type a fuzz input names: its first byte picks one of the known types, or, with
// its top bit set, the next two bytes (little-endian) are the type. skip gets the bytes used;
// false when the input is too short to name one.
inline bool FuzzMessageType(const uint8_t* data, size_t size, std::span<const uint16_t> known,
                            uint16_t& type, size_t& skip) {
    if (size < 1) return false;
    if (data[0] & 0x80) {
        if (size < 3) return false;
        type = static_cast<uint16_t>(data[1] | data[2] << 8);
        skip = 3;
        return true;
    }
    type = known[data[0] % known.size()];
    skip = 1;
    return true;
}
