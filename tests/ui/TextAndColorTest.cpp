/*
 * Checks the conversions between plain bytes or integers and Qt types: text read as UTF-8 with
 * Windows-1252 as the fallback, stepping through text by character, and colours packed into an
 * integer. The tests share no state.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QString>
#include <string>

#include "ui/Codepage.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/QtText.h"

namespace {

TEST(TextTest, BytesBecomeQtTextAsUtf8OrWindows1252) {
    EXPECT_EQ(ui::ToQString("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(ui::ToQString("caf\xE9"), QString::fromUtf8("caf\xC3\xA9"));
    // In Windows-1252 these bytes are the euro sign, the trade mark sign and Y with diaeresis, all
    // above U+00FF.
    EXPECT_EQ(ui::ToQString("\x80\x99\x9F"), QString::fromUtf8("\xE2\x82\xAC\xE2\x84\xA2\xC5\xB8"));
    EXPECT_EQ(ui::ToQString("\x81\x8D"), QString(QChar(0x81)) + QChar(0x8D))
        << "unassigned bytes keep their value";
    // One invalid sequence makes the whole text Windows-1252.
    EXPECT_EQ(ui::ToQString("\xC3\xA9 \xE9"), QString::fromUtf8("\xC3\x83\xC2\xA9 \xC3\xA9"));
    EXPECT_EQ(ui::ToBytes(QString::fromUtf8("caf\xC3\xA9")), "caf\xC3\xA9");
    EXPECT_EQ(ui::ToBytes(ui::ToQString("caf\xE9")), "caf\xC3\xA9") << "back always as UTF-8";
}

TEST(TextTest, CharacterSteps) {
    size_t len = 0;
    EXPECT_EQ(ui::DecodeCharAt("\xC3\xA9x", 0, true, &len), U'\u00E9');
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(ui::DecodeCharAt("\xC3\xA9x", 0, false, &len), U'\u00C3');
    EXPECT_EQ(len, 1u);
    // 0xC3 announces a two-byte sequence, but x cannot continue it, so the byte stands alone and
    // the step is one.
    EXPECT_EQ(ui::DecodeCharAt("\xC3x", 0, true, &len), U'\u00C3') << "no sequence: one byte";
    EXPECT_EQ(len, 1u);
}

TEST(ColorRefTest, RedIsTheLowByte) {
    EXPECT_EQ(ui::ToQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ui::ToQColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(ui::ToQColor(0x00FFFF), QColor(255, 255, 0));
    // Red 0x12 stays in the low byte, green 0x34 moves up 8 bits and blue 0x56 up 16.
    EXPECT_EQ(ui::ToColorRef(QColor(0x12, 0x34, 0x56)), 0x563412u);
    EXPECT_EQ(ui::ToColorRef(ui::ToQColor(0xABCDEF)), 0xABCDEFu);
    EXPECT_EQ(ui::ToColorRef(ui::ToQColor(0x1FFFFF8)), 0xFFFFF8u)
        << "only the low 24 bits are a colour";
}

}  // namespace
