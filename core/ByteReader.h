#pragma once
// Reads integers, texts and byte runs from bytes that came from outside (a datagram, a proxy's
// reply, a file). Every read is bounded by the span: a read that does not fit returns zero or
// empty, moves nothing and sets a failure flag that stays, so a parser reads freely and checks
// Ok() once at the end. Nothing outside the span is ever touched.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

class ByteReader {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    ByteReader(const uint8_t* data, size_t size) : m_bytes(data, size) {}
    // Text formats: the same bytes seen as chars.
    explicit ByteReader(std::string_view text)
        : m_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}

    bool Ok() const { return !m_failed; }
    bool Failed() const { return m_failed; }
    size_t Size() const { return m_bytes.size(); }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_bytes.size() - m_pos; }
    // At least n bytes are left; never fails.
    bool Has(size_t n) const { return !m_failed && Remaining() >= n; }
    bool AtEnd() const { return Remaining() == 0; }

    uint8_t U8();
    uint16_t U16Le();
    uint32_t U32Le();
    uint64_t U64Le();
    // Network (big-endian) order.
    uint16_t U16Be();
    uint32_t U32Be();
    uint64_t U64Be();

    // The next n bytes.
    std::span<const uint8_t> Bytes(size_t n);
    std::string_view Text(size_t n);
    // A length byte, then that many bytes of text.
    std::string_view CountedText8();
    // Text up to the next NUL within maxBytes (the NUL not counted); moves past the NUL. Fails
    // when there is none.
    std::string_view CText(size_t maxBytes = npos);
    void Skip(size_t n);
    // Moves to an absolute position inside the span (Size() included).
    void Seek(size_t position);

    // Looks ahead without moving or failing: the byte at offset from here, 0 beyond the end.
    uint8_t Peek(size_t offset = 0) const;
    // Offset from here of the first byte equal to b (or matching pred) among the next
    // `within` bytes; npos when none.
    size_t Find(uint8_t b, size_t within = npos) const;
    template <class Pred>
    size_t FindIf(Pred pred, size_t within = npos) const {
        if (m_failed) return npos;
        size_t n = within < Remaining() ? within : Remaining();
        for (size_t i = 0; i < n; ++i)
            if (pred(m_bytes[m_pos + i])) return i;
        return npos;
    }
    // Offset from here of the last byte equal to b; npos when none.
    size_t FindLast(uint8_t b) const;

    // Text while pred holds, at most maxBytes; never fails.
    template <class Pred>
    std::string_view TextWhile(Pred pred, size_t maxBytes = npos) {
        size_t n = FindIf([&](uint8_t c) { return !pred(c); }, maxBytes);
        if (m_failed) return {};
        if (n == npos) n = maxBytes < Remaining() ? maxBytes : Remaining();
        return Text(n);
    }
    template <class Pred>
    void SkipWhile(Pred pred, size_t maxBytes = npos) {
        TextWhile(pred, maxBytes);
    }

  private:
    // The next n bytes and past them, or nullptr and failed.
    const uint8_t* Take(size_t n);
    template <class T>
    T Little();
    template <class T>
    T Big();

    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_failed = false;
};
