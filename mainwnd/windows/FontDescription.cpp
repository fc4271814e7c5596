#include "mainwnd/windows/FontDescription.h"

#include <QFontInfo>
#include <algorithm>
#include <cstring>
#include <string>

#include "ui/windows/QtText.h"

namespace {

constexpr size_t kHeight = 0;
constexpr size_t kWeight = 16;
constexpr size_t kItalic = 20;
constexpr size_t kUnderline = 21;
constexpr size_t kStrikeOut = 22;
constexpr size_t kFace = 28;
constexpr size_t kFaceSize = 32;

int32_t GetLE32(const FontDescription& d, size_t at) {
    return static_cast<int32_t>(uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 |
                                uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24);
}

void PutLE32(FontDescription& d, size_t at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::optional<QFont> FontFromDescription(const FontDescription& d) {
    size_t faceLength = 0;
    while (faceLength < kFaceSize && d[kFace + faceLength] != 0) ++faceLength;
    const std::string face(reinterpret_cast<const char*>(d.data() + kFace), faceLength);
    const int32_t height = GetLE32(d, kHeight);
    if (face.empty() || height == 0 || height < -1000 || height > 1000) return std::nullopt;

    QFont font(ui::ToQString(face));
    font.setPixelSize(height < 0 ? -height : height);
    const int32_t weight = GetLE32(d, kWeight);
    if (weight > 0 && weight <= 1000) font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(d[kItalic] != 0);
    font.setUnderline(d[kUnderline] != 0);
    font.setStrikeOut(d[kStrikeOut] != 0);
    return font;
}

FontDescription DescriptionOfFont(const QFont& font) {
    FontDescription d{};
    const QFontInfo info(font);
    PutLE32(d, kHeight, -info.pixelSize());
    PutLE32(d, kWeight, static_cast<int32_t>(font.weight()));
    d[kItalic] = font.italic() ? 1 : 0;
    d[kUnderline] = font.underline() ? 1 : 0;
    d[kStrikeOut] = font.strikeOut() ? 1 : 0;
    const std::string face = ui::ToBytes(font.family());
    // At most 31 bytes, cut where a character begins.
    size_t length = std::min(face.size(), kFaceSize - 1);
    if (length < face.size()) {
        while (length > 0 && (static_cast<unsigned char>(face[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(d.data() + kFace, face.data(), length);
    return d;
}
