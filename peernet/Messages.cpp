/*
 * Moves single fields between a frame and the caller's variables, with numbers in little-endian
 * and each text ended by a NUL. A writer carries on after an over-long text and only remembers it
 * in m_ok; a reader keeps no flag of its own, so its Ok() is that of the ByteReader.
 */
#include "peernet/Messages.h"

#include <cstring>

namespace peermsg {

FieldWriter& FieldWriter::Text(std::string_view text, size_t limit) {
    // Without a NUL, find gives npos and the whole text stays. The cut comes first, so only the
    // bytes really written count against the limit.
    text = text.substr(0, text.find('\0'));
    if (m_holdLimits && text.size() > limit) m_ok = false;
    m_w.CText(text);
    return *this;
}

FieldWriter& FieldWriter::U8(uint8_t v) {
    m_w.U8(v);
    return *this;
}

FieldWriter& FieldWriter::U16(uint16_t v) {
    m_w.U16Le(v);
    return *this;
}

FieldWriter& FieldWriter::U32(uint32_t v) {
    m_w.U32Le(v);
    return *this;
}

FieldWriter& FieldWriter::Bytes(std::span<const uint8_t> bytes) {
    m_w.Bytes(bytes);
    return *this;
}

FieldReader& FieldReader::Text(std::string_view& text, size_t limit) {
    text = m_holdLimits ? m_r.CText(limit) : m_r.CText();
    return *this;
}

FieldReader& FieldReader::Note(std::string_view& text, size_t limit) {
    text = m_r.TextWhile([](uint8_t c) { return c != 0; }, limit);
    return *this;
}

FieldReader& FieldReader::Flag(bool& v) {
    v = m_r.U8() != 0;
    return *this;
}

FieldReader& FieldReader::U16(uint16_t& v) {
    v = m_r.U16Le();
    return *this;
}

FieldReader& FieldReader::U32(uint32_t& v) {
    v = m_r.U32Le();
    return *this;
}

FieldReader& FieldReader::Bytes(std::span<uint8_t> bytes) {
    std::span<const uint8_t> read = m_r.Bytes(bytes.size());
    // After a failed read the destination keeps its old bytes, since the span returned need not
    // hold bytes.size() of them.
    if (m_r.Ok()) std::memcpy(bytes.data(), read.data(), bytes.size());
    return *this;
}

FieldReader& FieldReader::Rest(std::span<const uint8_t>& bytes) {
    bytes = m_r.Bytes(m_r.Remaining());
    return *this;
}

}  // namespace peermsg
