#pragma once
#include <cstdint>

// The 16-byte hash that names a file's content; all zeros means "no hash".
struct ContentHash {
    uint8_t bytes[16];
};
