#pragma once
// The block transform of RFC 1321 on its own: one 64-byte block folded into a four-word state,
// with no padding and no length. The cookies of the peer network are made with it.
#include <array>
#include <cstddef>
#include <cstdint>

using Md5State = std::array<uint32_t, 4>;

constexpr size_t kMd5BlockSize = 64;
inline constexpr Md5State kMd5InitialState = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Runs the transform over block (words read little-endian) and adds the result into state.
void Md5Transform(Md5State& state, const uint8_t block[kMd5BlockSize]);
