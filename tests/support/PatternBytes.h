#pragma once
// The bytes of the test files that uploads serve: every offset has its own byte, so a slice
// read from the wrong place shows. Header only, for the fuzz targets too.
#include <cstdint>
#include <string>

namespace testsupport {

inline char PatternByte(uint64_t i) {
    return static_cast<char>((i * 13 + 5) ^ (i >> 7));
}

// The bytes at offsets [from, to).
inline std::string PatternBytes(uint64_t from, uint64_t to) {
    std::string bytes;
    for (uint64_t i = from; i < to; ++i) bytes.push_back(PatternByte(i));
    return bytes;
}

}  // namespace testsupport
