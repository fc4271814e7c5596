#include <gtest/gtest.h>

#include <string>

#include "core/Codepage.h"

namespace {

TEST(Codepage, Utf8Validity) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},       // euro sign
        {"\xF0\x9F\x98\x80", true},   // outside the BMP
        {"caf\xE9", false},           // Windows-1252
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // stray continuation byte
        {std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Codepage, Cp1252BecomesUtf8) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x80", "\xE2\x82\xAC"},          // euro sign: three bytes
        {"\x99", "\xE2\x84\xA2"},          // trade mark
        {"\x9F", "\xC5\xB8"},              // Y with diaeresis
        {"\x81\x8D", "\xC2\x81\xC2\x8D"},  // unassigned bytes keep their value
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        {"\xC3\xA9", "\xC3\x83\xC2\xA9"},  // UTF-8 bytes are taken as two characters
    };
    for (const Case& c : cases) EXPECT_EQ(Cp1252ToUtf8(c.in), c.out) << c.in;
}

// Every byte converts to one well-formed sequence that decodes to its table value.
TEST(Codepage, EveryByteConvertsToOneCharacter) {
    for (int b = 0; b < 256; ++b) {
        const std::string utf8 = Cp1252ToUtf8(std::string(1, static_cast<char>(b)));
        ASSERT_TRUE(IsValidUtf8(utf8)) << b;
        char32_t cp = 0;
        EXPECT_EQ(Utf8SequenceAt(utf8, 0, &cp), utf8.size()) << b;
        EXPECT_EQ(cp, Cp1252ToUnicode(static_cast<uint8_t>(b))) << b;
    }
}

}  // namespace
