#pragma once
// An input read as pieces that arrive one after another: each a 2-byte little-endian length, a
// byte of clock step and the bytes (the last cut to what is left).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct FuzzPiece {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t step = 0;  // the clock step after the piece, in the target's units

    std::string_view Text() const { return {reinterpret_cast<const char*>(data), size}; }
};

class FuzzPieces {
  public:
    // The pieces begin at offset at of the input.
    FuzzPieces(const uint8_t* data, size_t size, size_t at)
        : m_data(data), m_size(size), m_at(at) {}

    bool Next(FuzzPiece& piece) {
        if (m_at + 3 > m_size) return false;
        const size_t n = m_data[m_at] | size_t{m_data[m_at + 1]} << 8;
        piece.step = m_data[m_at + 2];
        m_at += 3;
        piece.data = m_data + m_at;
        piece.size = std::min(n, m_size - m_at);
        m_at += piece.size;
        return true;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at;
};
