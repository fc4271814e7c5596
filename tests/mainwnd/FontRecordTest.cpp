// The font record of the settings: its byte layout as 120 hex digits, the face cut where a
// character begins, and the records start-up refuses.
#include <gtest/gtest.h>

#include <string>

#include "mainwnd/FontRecord.h"

namespace {

// Writes each byte high digit first and pads with zeros to 64 digits, the 32 bytes of the face
// field: "DejaVu Sans" gives 22 digits and 42 zeros. The face must not exceed 32 bytes, or the
// unsigned 64 - size wraps around.
std::string FaceHex(const std::string& face) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, because a plain char from 0x80 up may be negative and would then index before the
    // digit table.
    for (unsigned char c : face) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex + std::string(64 - hex.size(), '0');
}

TEST(FontRecordTest, TheKeyIsTheRecordsBytesInOrder) {
    const FontRecord record{13, 700, true, false, true, "DejaVu Sans"};
    const std::string key = FontRecordKey(record);
    // The size is stored as -13, low byte first, hence f3ffffff; 700 is 0x2bc, hence bc020000. The
    // three flags take one byte each. 8 + 24 + 8 + 16 + 64 digits make 120.
    EXPECT_EQ(key, "f3ffffff" + std::string(24, '0') + "bc020000" + "0100010000000000" +
                       FaceHex("DejaVu Sans"));
    EXPECT_EQ(FontRecordFromKey(key), record);
}

TEST(FontRecordTest, ALongFaceIsCutWhereACharacterBegins) {
    struct Case {
        std::string face;
        std::string kept;
    };
    const std::string thirty(30, 'a');
    // At most 31 bytes of a face survive. 28 letters and one three-byte character make exactly 31,
    // so the second such character is dropped whole.
    const Case cases[] = {
        {thirty + "b", thirty + "b"},
        {thirty + "bc", thirty + "b"},
        // A two-byte letter that would end past byte 31 goes as a whole.
        {thirty + "\xC3\xA9", thirty},
        {std::string(29, 'a') + "\xC3\xA9z", std::string(29, 'a') + "\xC3\xA9"},
        {std::string(28, 'a') + "\xE2\x82\xAC\xE2\x82\xAC", std::string(28, 'a') + "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        const std::optional<FontRecord> back =
            FontRecordFromKey(FontRecordKey(FontRecord{10, 400, false, false, false, c.face}));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->face, c.kept);
    }
}

TEST(FontRecordTest, RecordsWithoutAFaceOrASizeAreRefused) {
    const std::string good = FontRecordKey(FontRecord{12, 400, false, true, false, "Sans"});
    // The unchanged key has to decode, otherwise the refusals of its shortened and lengthened
    // forms would prove nothing.
    ASSERT_TRUE(FontRecordFromKey(good));
    EXPECT_TRUE(FontRecordFromKey(good)->underline);
    struct Case {
        const char* name;
        std::string key;
    };
    const Case cases[] = {
        {"no face", FontRecordKey(FontRecord{12, 400, false, false, false, ""})},
        {"no size", FontRecordKey(FontRecord{0, 400, false, false, false, "Sans"})},
        {"too tall", FontRecordKey(FontRecord{1001, 400, false, false, false, "Sans"})},
        {"one digit short", good.substr(1)},
        {"one digit more", good + "0"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FontRecordFromKey(c.key));
    }
    // A weight outside 1..1000 is no weight; a positive height reads as the same size.
    FontRecordBytes bytes = EncodeFontRecord(FontRecord{12, 5000, false, false, false, "Sans"});
    // The encoder wrote the height as -12, bytes f4 ff ff ff, so all four are replaced to make it
    // +12.
    bytes[0] = 12;
    bytes[1] = bytes[2] = bytes[3] = 0;
    const std::optional<FontRecord> odd = DecodeFontRecord(bytes);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->weight, 0);
    EXPECT_EQ(odd->pixelSize, 12);
}

}  // namespace
