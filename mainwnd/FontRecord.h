#pragma once
// A program font as the settings keep it ("NormalFont", "LargeFont", "DynFont"): a 60-byte record
// written as 120 lowercase hexadecimal digits. The record's layout: the height, then four more
// 32-bit little-endian numbers of which the fifth (offset 16) is the weight, then the italic,
// underline and strike-out bytes (offsets 20 to 22), and from offset 28 a 32-byte face name ending
// in NUL. The height is stored negative: a character height in pixels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct FontRecord {
    // The character height in pixels.
    int32_t pixelSize = 0;
    // 100 thin, 400 normal, 700 bold, 900 black; 0 for none given.
    int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    // UTF-8, at most kMaxFaceBytes (longer is cut where a character begins).
    std::string face;

    static constexpr size_t kMaxFaceBytes = 31;
    bool operator==(const FontRecord&) const = default;
};

using FontRecordBytes = std::array<uint8_t, 60>;

FontRecordBytes EncodeFontRecord(const FontRecord& record);
// None when the record names no face, or no size or one beyond 1000 pixels.
std::optional<FontRecord> DecodeFontRecord(const FontRecordBytes& bytes);

// The settings text of a record.
std::string FontRecordKey(const FontRecord& record);
// None unless the text is 120 digits of a usable record.
std::optional<FontRecord> FontRecordFromKey(const std::string& text);
