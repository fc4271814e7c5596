#include "core/ContentHash.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace {

// The fold works on the 16 bytes as two 64-bit lanes, byte k of a lane at bits 8k.
uint64_t LoadLane(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

void StoreLane(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

// Eight byte-wise additions modulo 256, no carry between bytes.
uint64_t AddBytes(uint64_t a, uint64_t b) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & ~kLow7);
}

// Byte k becomes the XOR of bytes 0..k.
uint64_t PrefixXor(uint64_t v) {
    v ^= v << 8;
    v ^= v << 16;
    v ^= v << 32;
    return v;
}

}  // namespace

uint64_t ContentHashStep(uint64_t size) {
    return std::max<uint64_t>(size / kContentHashBlock / 10, 5);
}

void FoldContentHashBlock(ContentHash& state, const uint8_t* block, size_t length) {
    uint64_t lo = LoadLane(state.bytes);
    uint64_t hi = LoadLane(state.bytes + 8);
    uint64_t mix = 0xC9;
    // A chunk that ends exactly at the block's end is left out, like a partial one.
    for (size_t j = 0; 16 * (j + 1) < length; ++j) {
        const uint8_t* chunk = block + 16 * j;
        lo = PrefixXor(AddBytes(lo, LoadLane(chunk)) ^ mix);
        hi = PrefixXor(AddBytes(hi, LoadLane(chunk + 8))) ^ (lo >> 56) * 0x0101010101010101ULL;
        const uint64_t a = (j + (hi >> 56)) & 0xFF;
        mix = ((a << 1) | (a >> 7)) & 0xFF;
    }
    StoreLane(state.bytes, lo);
    StoreLane(state.bytes + 8, hi);
}

std::vector<ContentHashBlock> ContentHashBlocks(uint64_t size) {
    std::vector<ContentHashBlock> blocks;
    const uint64_t step = ContentHashStep(size);
    for (uint64_t at = 0; at < size; at += step * kContentHashBlock)
        blocks.push_back({at, std::min<uint64_t>(at + kContentHashBlock, size)});
    return blocks;
}

std::optional<ContentHash> ComputeContentHash(uint64_t size, const ContentReader& read) {
    if (size == 0) return std::nullopt;
    const std::unique_ptr<uint8_t[]> block(new uint8_t[kContentHashBlock]);
    ContentHash state{};
    for (const ContentHashBlock& b : ContentHashBlocks(size)) {
        const size_t want = static_cast<size_t>(b.end - b.start);
        size_t got = 0;
        while (got < want) {
            const long n = read(b.start + got, block.get() + got, want - got);
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (got == 0) break;
        FoldContentHashBlock(state, block.get(), got);
        if (got < want) break;
    }
    return state;
}
