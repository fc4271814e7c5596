/*
 * Scrambles and unscrambles with plain arithmetic. The 16 header bytes serve as the starting key,
 * and each payload byte then changes the key byte it used, so bytes must be handled in order from
 * the first. Both directions feed the scrambled byte to NextKey, which keeps their keys in step.
 */
#include "support/ScrambleReference.h"

namespace testsupport {
namespace {

// 167 is odd, so the mapping is one-to-one over 0 to 255; 1 gives 167 ^ 0x5A = 253.
uint8_t Substitute(unsigned k) {
    return static_cast<uint8_t>(((k * 167) % 256) ^ 0x5A);
}

uint8_t NextKey(uint8_t k, uint8_t scrambled) {
    unsigned x = (k + scrambled + 1) % 256;
    // Swaps the two hex digits: 0x12 becomes 0x21.
    x = (x * 16 + x / 16) % 256;
    return Substitute(x);
}

// Lowest byte first: bytes 1, 2, 0, 0 give 513.
uint32_t Word(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v * 256 + static_cast<uint8_t>(s[at + i]);
    return v;
}

void AppendWord(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string ReferenceScramble(uint32_t check, uint32_t w0, uint32_t w1, uint32_t w2,
                              const std::string& payload) {
    std::string out;
    AppendWord(out, w0);
    AppendWord(out, w1);
    AppendWord(out, w2);
    AppendWord(out, check + (w0 ^ w1 ^ w2));
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(out[i]);
    for (size_t n = 0; n < payload.size(); ++n) {
        uint8_t b = static_cast<uint8_t>(payload[n]);
        uint8_t& k = key[n % 16];
        uint8_t c =
            (n % 3 == 0) ? static_cast<uint8_t>((b + k) % 256) : static_cast<uint8_t>(b ^ k);
        k = NextKey(k, c);
        out += static_cast<char>(c);
    }
    return out;
}

std::optional<std::string> ReferenceUnscramble(const std::string& file, uint32_t check) {
    // Exactly 16 bytes is a valid file with an empty payload, which differs from nullopt.
    if (file.size() < 16) return std::nullopt;
    if (Word(file, 12) != check + (Word(file, 0) ^ Word(file, 4) ^ Word(file, 8)))
        return std::nullopt;
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(file[i]);
    std::string out;
    for (size_t n = 0; 16 + n < file.size(); ++n) {
        uint8_t c = static_cast<uint8_t>(file[16 + n]);
        uint8_t& k = key[n % 16];
        // Adding 256 keeps the difference from going negative: c = 3 and k = 5 give 254, and
        // scrambling turns 254 + 5 back into 3.
        uint8_t b =
            (n % 3 == 0) ? static_cast<uint8_t>((c + 256 - k) % 256) : static_cast<uint8_t>(c ^ k);
        k = NextKey(k, c);
        out += static_cast<char>(b);
    }
    return out;
}

}  // namespace testsupport
