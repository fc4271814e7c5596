#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/IncompleteName.h"

namespace {

const std::string kSongHashTail = "03020100070605040b0a09080f0e0d0c";  // hash bytes 00 .. 0f
const std::string kExample =
    "__INCOMPLETE___song" + kSongHashTail + "002dc6c0" + "0080" + "0000ac44" + "000000b4" + ".mp3";
const std::string k40 = kSongHashTail + "002dc6c0";  // 40 digits: hash and size
const std::string kLong48 = "000102030405060708090a0b0c0d0e0f" + std::string("00000010") +
                            "00000002";  // 16 bytes, then size 0x2'00000010

struct Expected {
    bool result;
    int prefix;
    std::string plain;
    uint64_t size = 0;
    std::optional<uint32_t> bitrate{}, sampleRate{}, duration{};
};

struct Case {
    const char* what;
    std::string path;
    Expected expected;
};

TEST(IncompleteName, ParsesEveryForm) {
    const std::string marker(kIncompleteMarker);
    std::string upper48 = kLong48;
    upper48[5] = 'A';
    const Case cases[] = {
        {"the example", kExample, {true, 15, "song.mp3", 3000000, 128, 44100, 180}},
        {"the example in a folder",
         "/music/new/" + kExample,
         {true, 15, "/music/new/song.mp3", 3000000, 128, 44100, 180}},
        {"a share path",
         "C:\\share\\" + kExample,
         {true, 15, "C:\\share\\song.mp3", 3000000, 128, 44100, 180}},
        {"an upper-case extension still carries media numbers",
         marker + "X" + kSongHashTail + "002dc6c0" + "0080" + "0000ac44" + "000000b4" + ".OgG",
         {true, 15, "X.OgG", 3000000, 128, 44100, 180}},
        {"40 digits before .mp3",
         marker + "song" + k40 + ".mp3",
         {false, 15, marker + "song" + k40 + ".mp3"}},
        {"40 digits before .mp3x: not an MP3 name",
         marker + "song" + k40 + ".mp3x",
         {true, 15, "song.mp3x", 3000000}},
        {"the long-size form",
         marker + "movie" + kLong48 + "z.avi",
         {true, 15, "movie.avi", 0x200000010ULL}},
        {"the long-size form of an MP3 has no media numbers",
         marker + "a" + kLong48 + "z.mp3",
         {true, 15, "a.mp3", 0x200000010ULL}},
        {"the long-size form with an upper-case digit",
         marker + "movie" + upper48 + "z.avi",
         {false, 15, marker + "movie" + upper48 + "z.avi"}},
        {"the long-size form with 47 digits",
         marker + "m" + kLong48.substr(1) + "z.avi",
         {false, 15, marker + "m" + kLong48.substr(1) + "z.avi"}},
        {"a fragment name",
         "/in/__FRAGMENTS___" + k40 + ".avi",
         {false, 14, "/in/__FRAGMENTS___" + k40 + ".avi"}},
        {"a short fragment name is plain", "__FRAGMENTS___a.avi", {true, 0, "__FRAGMENTS___a.avi"}},
        {"48 characters are a plain name",
         marker + std::string(29, 'b') + ".txt",
         {true, 0, marker + std::string(29, 'b') + ".txt"}},
        {"49 characters are parsed",
         marker + std::string(30, 'b') + ".txt",
         {false, 15, marker + std::string(30, 'b') + ".txt"}},
        {"no extension", "d/" + marker + "readme" + k40, {true, 15, "d/readme", 3000000}},
        {"a trailing dot stays", marker + "notes" + k40 + ".", {true, 15, "notes.", 3000000}},
        {"hex digits of the base name stay in it",
         marker + "cafe" + k40 + ".txt",
         {true, 15, "cafe.txt", 3000000}},
        {"an upper-case digit in the tail",
         marker + "song" + k40.substr(0, 39) + "C.txt",
         {false, 15, marker + "song" + k40.substr(0, 39) + "C.txt"}},
        {"a dot in a folder is no extension",
         "x.mp3/" + marker + "tune" + k40,
         {true, 15, "x.mp3/tune", 3000000}},
        {"an ordinary long name",
         std::string(60, 'n') + ".mp3",
         {true, 0, std::string(60, 'n') + ".mp3"}},
        {"the marker must be exact",
         "__incomplete___song" + k40 + ".txt",
         {true, 0, "__incomplete___song" + k40 + ".txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IncompleteNameParts parts;
        parts.size = 77;  // left alone unless the tail parses
        EXPECT_EQ(ParseIncompleteName(c.path, parts), c.expected.result);
        EXPECT_EQ(parts.prefixLength, c.expected.prefix);
        EXPECT_EQ(parts.plainPath, c.expected.plain);
        EXPECT_EQ(parts.size, c.expected.result && c.expected.prefix == 15 ? c.expected.size : 77);
        EXPECT_EQ(parts.hasMediaNumbers, c.expected.bitrate.has_value());
        if (c.expected.bitrate) {
            EXPECT_EQ(parts.bitrate, *c.expected.bitrate);
            EXPECT_EQ(parts.sampleRate, *c.expected.sampleRate);
            EXPECT_EQ(parts.duration, *c.expected.duration);
        }
    }
}

TEST(IncompleteName, HashWordsAndBytesOfBothForms) {
    IncompleteNameParts parts;
    ASSERT_TRUE(ParseIncompleteName(kExample, parts));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(parts.hash.bytes[i], i);
    EXPECT_EQ(parts.hash.WordsText(','), "03020100,07060504,0b0a0908,0f0e0d0c");

    IncompleteNameParts longForm;
    ASSERT_TRUE(
        ParseIncompleteName(std::string(kIncompleteMarker) + "m" + kLong48 + "z", longForm));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(longForm.hash.bytes[i], i);
}

TEST(IncompleteName, PathHelpersSplitOnBothSeparators) {
    struct PathCase {
        std::string path, fileName, extension;
    };
    const PathCase cases[] = {
        {"C:\\dir.x\\file", "file", ""},
        {"/home/dir.x/file", "file", ""},
        {"file.", "file.", ""},
        {"file", "file", ""},
        {"/a/b.tar.gz", "b.tar.gz", "gz"},
        {"a\\b/c.d", "c.d", "d"},
        {"a/b\\c.d", "c.d", "d"},
        {"dir/", "", ""},
        {"", "", ""},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(GetPathFileName(c.path), c.fileName) << c.path;
        EXPECT_EQ(GetPathExtension(c.path), c.extension) << c.path;
    }
}

}  // namespace
