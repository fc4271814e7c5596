#pragma once
#include <bit>
#include <cstdint>
#include <string_view>

// A binary-safe text in one machine word, for fields that almost always hold a few bytes
// (the format names of a library file): up to 7 bytes live in the word itself, a longer text
// in a block of its own. Any length is kept whole.
class CPackedText {
  public:
    CPackedText() = default;
    ~CPackedText() { Free(); }
    CPackedText(const CPackedText&) = delete;
    CPackedText& operator=(const CPackedText&) = delete;
    // The word moves; the source is left empty.
    CPackedText(CPackedText&& other) noexcept { Take(other); }
    CPackedText& operator=(CPackedText&& other) noexcept {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }

    std::string_view View() const;
    bool Empty() const { return View().empty(); }
    void Assign(std::string_view text);

    static constexpr size_t kInlineCapacity = 7;

  private:
    static_assert(std::endian::native == std::endian::little,
                  "the tag shares its byte with a heap pointer's low bits");
    static_assert(sizeof(void*) <= 8);

    // Byte 0 of an inline text is (length << 1) | 1, its bytes follow; a heap block (always
    // aligned, so its address has the low bit clear) holds a 32-bit length, then the bytes.
    bool IsInline() const { return (m_bytes[0] & 1) != 0; }
    void Free();
    void Take(CPackedText& other) noexcept {
        for (size_t i = 0; i < sizeof m_bytes; ++i) m_bytes[i] = other.m_bytes[i];
        other.m_bytes[0] = 1;
    }

    unsigned char* Block() const;

    alignas(8) unsigned char m_bytes[8] = {1};
};
