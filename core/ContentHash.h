#pragma once
#include <cstdint>
#include <string>

// The 16-byte hash that, with the size, names a file's content across users and networks; all
// zeros means "no hash" where a hash is exchanged (a file of 16 bytes or fewer has that hash).
// Texts and properties carry it as four 32-bit words, word k being bytes 4k..4k+3 little-endian.
struct ContentHash {
    uint8_t bytes[16];

    constexpr uint32_t Word(int k) const {
        const uint8_t* b = bytes + 4 * k;
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    constexpr void SetWord(int k, uint32_t word) {
        for (int i = 0; i < 4; ++i) bytes[4 * k + i] = static_cast<uint8_t>(word >> (8 * i));
    }
    // The four words as 8 lower-case hexadecimal digits each, joined by separator.
    std::string WordsText(char separator) const {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        for (int k = 0; k < 4; ++k) {
            if (k) text += separator;
            for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(Word(k) >> shift) & 0xF];
        }
        return text;
    }
};
