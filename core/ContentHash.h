#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The system's own content hash reads only a sample of a file: blocks of this size on a grid,
// about ten of a large file, every fifth of a small one, folded in file order. This is its one
// implementation: the library hashes shared files with it, and a finished download is checked
// against its hash with it.
inline constexpr size_t kContentHashBlock = 131072;
// Block i (from 0) of a file of size bytes is sampled when i is a multiple of this.
uint64_t ContentHashStep(uint64_t size);
// Folds one block (length bytes, at most kContentHashBlock) into state; the state of a file
// starts as 16 zero bytes.
void FoldContentHashBlock(ContentHash& state, const uint8_t* block, size_t length);
// The sampled blocks of a file of size bytes, [start, end) each, in file order.
struct ContentHashBlock {
    uint64_t start = 0;
    uint64_t end = 0;
};
std::vector<ContentHashBlock> ContentHashBlocks(uint64_t size);
// Reads up to length bytes at offset into buffer: the count read, 0 at the end, negative for an
// error.
using ContentReader = std::function<long(uint64_t offset, uint8_t* buffer, size_t length)>;
// The hash of a file of size bytes read through read; nullopt after a read error and for an
// empty file (which has none).
std::optional<ContentHash> ComputeContentHash(uint64_t size, const ContentReader& read);
