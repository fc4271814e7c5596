#pragma once
// Appends integers, texts and byte runs to a buffer the caller owns: the counterpart of
// ByteReader for messages and files we send or save. ByteWriter fills a std::vector<uint8_t>,
// TextWriter a std::string (text file formats).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

template <class Buffer>
class BasicByteWriter {
  public:
    explicit BasicByteWriter(Buffer& out) : m_out(out) {}

    size_t Size() const { return m_out.size(); }

    void U8(uint8_t v) { Put(v); }
    void U16Le(uint16_t v) { Little(v, 2); }
    void U32Le(uint32_t v) { Little(v, 4); }
    void U64Le(uint64_t v) { Little(v, 8); }
    // Network (big-endian) order.
    void U16Be(uint16_t v) { Big(v, 2); }
    void U32Be(uint32_t v) { Big(v, 4); }
    void U64Be(uint64_t v) { Big(v, 8); }

    void Bytes(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) Put(b);
    }
    void Text(std::string_view text) {
        for (char c : text) Put(static_cast<uint8_t>(c));
    }
    // A length byte, then the text; false (nothing written) when it is longer than 255 bytes.
    bool CountedText8(std::string_view text) {
        if (text.size() > 0xFF) return false;
        U8(static_cast<uint8_t>(text.size()));
        Text(text);
        return true;
    }
    // The text and a NUL; a NUL inside ends it early, as it would for the reader.
    void CText(std::string_view text) {
        Text(text.substr(0, text.find('\0')));
        Put(0);
    }

  private:
    void Put(uint8_t b) { m_out.push_back(static_cast<typename Buffer::value_type>(b)); }
    void Little(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) Put(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Big(uint64_t v, int n) {
        for (int i = n; i-- > 0;) Put(static_cast<uint8_t>(v >> (8 * i)));
    }

    Buffer& m_out;
};

using ByteWriter = BasicByteWriter<std::vector<uint8_t>>;
using TextWriter = BasicByteWriter<std::string>;
