#pragma once
// The 60-byte font description kept in the settings as 120 hexadecimal digits: height, width,
// escapement, orientation and weight as 32-bit little-endian numbers, then italic, underline,
// strike-out, character set, three precision bytes and pitch, then a 32-byte face name. A
// negative height is the character height in pixels.
#include <QFont>
#include <array>
#include <cstdint>
#include <optional>

using FontDescription = std::array<uint8_t, 60>;

// None when the description names no face or no size.
std::optional<QFont> FontFromDescription(const FontDescription& description);
FontDescription DescriptionOfFont(const QFont& font);
