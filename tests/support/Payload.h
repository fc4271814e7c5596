#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteWriter.h"

namespace testsupport {

// Payloads written field by field, as a peer writes them.
class Payload {
  public:
    Payload() = default;
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;
    Payload& Text(std::string_view t) {
        m_w.CText(t);
        return *this;
    }
    Payload& Chars(size_t n, char c = 'a') { return Text(std::string(n, c)); }
    // n characters ending in ".mp3" (a name the index takes).
    Payload& FileName(size_t n) { return Text(std::string(n - 4, 'f') + ".mp3"); }
    Payload& U8(uint8_t v) {
        m_w.U8(v);
        return *this;
    }
    Payload& U16(uint16_t v) {
        m_w.U16Le(v);
        return *this;
    }
    Payload& U32(uint32_t v) {
        m_w.U32Le(v);
        return *this;
    }
    Payload& Zeros(size_t n) {
        for (size_t i = 0; i < n; ++i) m_w.U8(0);
        return *this;
    }
    Payload& Raw(std::string_view bytes) {
        m_w.Text(bytes);
        return *this;
    }
    // The 34-byte file record: hash, size, available, bitrate, sample rate, duration.
    Payload& Record(uint32_t size, uint32_t available, uint8_t hashByte = 7) {
        for (int i = 0; i < 16; ++i) m_w.U8(hashByte);
        m_w.U32Le(size);
        m_w.U32Le(available);
        m_w.U16Le(128);
        m_w.U32Le(44100);
        m_w.U32Le(200);
        return *this;
    }
    Payload& Cut(size_t n) {
        m_bytes.resize(m_bytes.size() - n);
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    operator const std::vector<uint8_t>&() const { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
    ByteWriter m_w{m_bytes};
};

}  // namespace testsupport
