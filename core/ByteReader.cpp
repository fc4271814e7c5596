/*
 * Decodes bytes in place through one bounded step, Take, on which the integer, text and skip calls
 * rest. Returned spans and views point into the source bytes, so they are valid only as long as
 * those are.
 */
#include "core/ByteReader.h"

const uint8_t* ByteReader::Take(size_t n) {
    // Compares n with what is left instead of adding it to the position, so a huge n cannot wrap
    // around. The position never passes the size, which keeps Remaining() from wrapping too.
    if (m_failed || n > Remaining()) {
        m_failed = true;
        return nullptr;
    }
    const uint8_t* p = m_bytes.data() + m_pos;
    m_pos += n;
    return p;
}

template <class T>
T ByteReader::Little() {
    const uint8_t* p = Take(sizeof(T));
    if (!p) return 0;
    T v = 0;
    // Starts at the last byte, the highest one: 34 12 gives 0x12, then 0x1234. Big walks forward
    // and reads 12 34 as the same number.
    for (size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | p[i]);
    return v;
}

template <class T>
T ByteReader::Big() {
    const uint8_t* p = Take(sizeof(T));
    if (!p) return 0;
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | p[i]);
    return v;
}

uint8_t ByteReader::U8() {
    const uint8_t* p = Take(1);
    return p ? *p : 0;
}

uint16_t ByteReader::U16Le() {
    return Little<uint16_t>();
}
uint32_t ByteReader::U32Le() {
    return Little<uint32_t>();
}
uint64_t ByteReader::U64Le() {
    return Little<uint64_t>();
}
uint16_t ByteReader::U16Be() {
    return Big<uint16_t>();
}
uint32_t ByteReader::U32Be() {
    return Big<uint32_t>();
}
uint64_t ByteReader::U64Be() {
    return Big<uint64_t>();
}

std::span<const uint8_t> ByteReader::Bytes(size_t n) {
    const uint8_t* p = Take(n);
    return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
}

std::string_view ByteReader::Text(size_t n) {
    const uint8_t* p = Take(n);
    return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
}

std::string_view ByteReader::CountedText8() {
    // Works on a copy so that a failure leaves the position on the length byte: for 05 'a' 'b' the
    // length is readable but the text is not, and this reader has not moved.
    ByteReader ahead = *this;
    size_t n = ahead.U8();
    std::string_view text = ahead.Text(n);
    if (ahead.Failed()) {
        m_failed = true;
        return {};
    }
    *this = ahead;
    return text;
}

std::string_view ByteReader::CText(size_t maxBytes) {
    // One byte more than maxBytes is searched because the NUL may follow a text of full length:
    // with 3, "abc" has its NUL at offset 3. npos is passed as it is, since adding 1 would wrap to
    // 0.
    size_t nul = Find(0, maxBytes == npos ? npos : maxBytes + 1);
    if (nul == npos) {
        m_failed = true;
        return {};
    }
    std::string_view text = Text(nul);
    Skip(1);
    return text;
}

void ByteReader::Skip(size_t n) {
    Take(n);
}

void ByteReader::Seek(size_t position) {
    if (m_failed || position > m_bytes.size()) {
        m_failed = true;
        return;
    }
    m_pos = position;
}

uint8_t ByteReader::Peek(size_t offset) const {
    return !m_failed && offset < Remaining() ? m_bytes[m_pos + offset] : 0;
}

size_t ByteReader::Find(uint8_t b, size_t within) const {
    return FindIf([b](uint8_t c) { return c == b; }, within);
}

size_t ByteReader::FindLast(uint8_t b) const {
    if (m_failed) return npos;
    // Testing before the decrement lets the unsigned index reach 0 and stop there.
    for (size_t i = Remaining(); i-- > 0;)
        if (m_bytes[m_pos + i] == b) return i;
    return npos;
}
