#pragma once
// Crafted media bytes for the parser tests, and a block buffer whose bytes past the valid length
// are poisoned (with ASan), so a parser reading beyond them aborts the test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "library/MediaInfoReader.h"

#if defined(__SANITIZE_ADDRESS__)
#define TULGO_MEDIA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TULGO_MEDIA_ASAN 1
#endif
#endif
#ifdef TULGO_MEDIA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace mediatest {

using Bytes = std::vector<uint8_t>;

// One block of the scan: `valid` bytes followed by what an earlier block left in the buffer.
class Block {
  public:
    Block(const Bytes& valid, const Bytes& stale = {})
        : m_buf(CMediaInfoReader::kBlockSize, 0), m_length(valid.size()) {
        std::memcpy(m_buf.data(), valid.data(), valid.size());
        for (size_t i = valid.size(), j = 0; i < m_buf.size() && j < stale.size(); ++i, ++j)
            m_buf[i] = stale[j];
#ifdef TULGO_MEDIA_ASAN
        ASAN_POISON_MEMORY_REGION(m_buf.data() + m_length, m_buf.size() - m_length);
#endif
    }
    ~Block() {
#ifdef TULGO_MEDIA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(m_buf.data(), m_buf.size());
#endif
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    const uint8_t* Data() const {
        return m_buf.data();
    }
    size_t Length() const {
        return m_length;
    }

  private:
    Bytes m_buf;
    size_t m_length;
};

inline void Put(Bytes& b, std::string_view text) {
    size_t at = b.size();
    b.resize(at + text.size());
    if (!text.empty()) std::memcpy(b.data() + at, text.data(), text.size());
}
inline void PutLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutLe16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void PutBe32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutBe32At(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * (3 - i)));
}

// An MPEG audio frame header: second byte (0xFB MPEG-1 layer III, 0xFD MPEG-1 layer II, 0xF3
// MPEG-2 layer III, ...), bitrate index, sample-rate index, channel mode.
struct FrameKind {
    uint8_t second;
    uint8_t kbpsIndex;
    uint8_t rateIndex;
    uint8_t mode;
    size_t length;  // bytes of one frame (no pad bit), from the standards' formulas
};

// `count` frames of zeros behind their headers.
inline void PutFrames(Bytes& b, const FrameKind& k, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        size_t at = b.size();
        b.resize(at + k.length, 0);
        b[at] = 0xFF;
        b[at + 1] = k.second;
        b[at + 2] = uint8_t(k.kbpsIndex << 4 | k.rateIndex << 2);
        b[at + 3] = uint8_t(k.mode << 6);
    }
}

// An ID3v2.3 tag whose body of `size` bytes is `fill` repeated.
inline void PutId3(Bytes& b, uint32_t size, const Bytes& fill) {
    Put(b, "ID3");
    b.insert(b.end(), {3, 0, 0});
    for (int shift = 21; shift >= 0; shift -= 7) b.push_back(uint8_t((size >> shift) & 0x7F));
    for (uint32_t i = 0; i < size; ++i) b.push_back(fill[i % fill.size()]);
}

}  // namespace mediatest
