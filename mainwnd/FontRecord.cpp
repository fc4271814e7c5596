/*
 * Converts a font record to a fixed byte layout and to a hex text key, and back. FontRecordKey
 * encodes and then writes hex; FontRecordFromKey checks the length, reads the bytes and leaves
 * validation to DecodeFontRecord. Both directions share the offsets below, so changing one makes
 * stored keys unreadable.
 */
#include "mainwnd/FontRecord.h"

#include <cstring>

#include "core/Codepage.h"
#include "core/Util.h"

namespace {

constexpr size_t kHeight = 0;
constexpr size_t kWeight = 16;
constexpr size_t kItalic = 20;
constexpr size_t kUnderline = 21;
constexpr size_t kStrikeOut = 22;
constexpr size_t kFace = 28;
constexpr size_t kFaceSize = 32;
constexpr int32_t kMaxPixels = 1000;

int32_t GetLE32(const FontRecordBytes& d, size_t at) {
    return static_cast<int32_t>(uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 |
                                uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24);
}

void PutLE32(FontRecordBytes& d, size_t at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The height is stored negated, low byte first: 12 pixels become -12, bytes F4 FF FF FF. Bytes
// without a field stay zero.
FontRecordBytes EncodeFontRecord(const FontRecord& record) {
    FontRecordBytes d{};
    PutLE32(d, kHeight, -record.pixelSize);
    PutLE32(d, kWeight, record.weight);
    d[kItalic] = record.italic ? 1 : 0;
    d[kUnderline] = record.underline ? 1 : 0;
    d[kStrikeOut] = record.strikeOut ? 1 : 0;
    const std::string face = CutText(record.face, FontRecord::kMaxFaceBytes);
    std::memcpy(d.data() + kFace, face.data(), face.size());
    return d;
}

// The scan stops after 32 bytes, so a face without a terminator is accepted. An empty face or a
// height of zero or beyond 1000 either way gives none; a weight outside 1 to 1000 merely becomes
// 0.
std::optional<FontRecord> DecodeFontRecord(const FontRecordBytes& d) {
    size_t faceLength = 0;
    while (faceLength < kFaceSize && d[kFace + faceLength] != 0) ++faceLength;
    const int32_t height = GetLE32(d, kHeight);
    if (faceLength == 0 || height == 0 || height < -kMaxPixels || height > kMaxPixels)
        return std::nullopt;
    FontRecord record;
    record.face.assign(reinterpret_cast<const char*>(d.data() + kFace), faceLength);
    record.pixelSize = height < 0 ? -height : height;
    const int32_t weight = GetLE32(d, kWeight);
    record.weight = weight > 0 && weight <= 1000 ? weight : 0;
    record.italic = d[kItalic] != 0;
    record.underline = d[kUnderline] != 0;
    record.strikeOut = d[kStrikeOut] != 0;
    return record;
}

std::string FontRecordKey(const FontRecord& record) {
    return BytesToHex60(EncodeFontRecord(record));
}

// Two digits per byte are required, so a text of another length is refused before conversion.
std::optional<FontRecord> FontRecordFromKey(const std::string& text) {
    if (text.size() != 2 * FontRecordBytes().size()) return std::nullopt;
    FontRecordBytes bytes{};
    HexToBytes60(text, bytes);
    return DecodeFontRecord(bytes);
}
