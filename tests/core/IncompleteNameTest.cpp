/*
 * Checks the reading and writing of file names that carry a hash and a size between base name and
 * extension, behind a marker. The constants spell the tails out by hand, so parser and writer are
 * each tested against fixed text before a round trip feeds the writer's output to the parser.
 * Sizes below 4 GiB use a short tail with the hash printed as words; larger ones use a long tail
 * with the hash in byte order and a closing 'z'. The cleaning functions follow the parser: a path
 * whose name does not parse comes back unchanged.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "core/IncompleteName.h"

namespace {

// The short form prints the hash as four 32-bit words of eight digits, the lowest byte of a word
// coming first in memory, so bytes 00 01 02 03 read as 03020100.
const std::string kSongHashTail = "03020100070605040b0a09080f0e0d0c";  // hash bytes 00 .. 0f
// With media numbers the short tail has 60 digits: 32 of hash, 8 of size (0x2dc6c0 = 3000000), 4
// of bitrate (0x80 = 128), 8 of sample rate (0xac44 = 44100) and 8 of duration (0xb4 = 180).
const std::string kExample =
    "__INCOMPLETE___song" + kSongHashTail + "002dc6c0" + "0080" + "0000ac44" + "000000b4" + ".mp3";
const std::string k40 = kSongHashTail + "002dc6c0";                    // 40 digits: hash and size
const std::string kBytesInOrder = "000102030405060708090a0b0c0d0e0f";  // hash bytes 00 .. 0f
// The low half of the size is written before the high half, so these digits mean 2 * 2^32 + 16 =
// 0x200000010. The 'z' that closes the long form is added where the constant is used.
const std::string kLong48 =
    kBytesInOrder + "00000010" + "00000002";  // 16 bytes, then size 0x2'00000010

// Result and prefix together separate the outcomes: true with 15 is a parsed name, true with 0 a
// plain name, false with 15 a marker whose tail does not fit, and false with 14 a fragment name.
// In all but the first, plain is the whole input path.
struct Expected {
    bool result;
    int prefix;
    std::string plain;
    uint64_t size = 0;
    // A bitrate that is set also says that media numbers are expected at all; the other two are
    // then set with it.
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
    // Replaces the '2' of hash byte 02. 'A' is still a hex digit, so the name can fail only
    // because of its letter case.
    upper48[5] = 'A';
    // The tail is measured back from the extension, not forward from the marker: in "cafe" plus 40
    // digits only the last 40 belong to it, although "cafe" is hex too. The extension decides the
    // length wanted, so 40 digits that do for .txt are refused before .mp3, which needs 60. The
    // length limit counts the file name with marker and extension: 15 + 29 + 4 = 48 characters is
    // still plain, while 15 + 30 + 4 = 49 is parsed and fails for want of digits.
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
        // Fresh for each case, so that no value from an earlier name can satisfy the checks.
        IncompleteNameParts parts;
        parts.size = 77;  // left alone unless the tail parses
        EXPECT_EQ(ParseIncompleteName(c.path, parts), c.expected.result);
        EXPECT_EQ(parts.prefixLength, c.expected.prefix);
        EXPECT_EQ(parts.plainPath, c.expected.plain);
        // Plain, broken and fragment names must all leave the 77 in place; a true result alone
        // does not mean that a size was read.
        EXPECT_EQ(parts.size, c.expected.result && c.expected.prefix == 15 ? c.expected.size : 77);
        EXPECT_EQ(parts.hasMediaNumbers, c.expected.bitrate.has_value());
        if (c.expected.bitrate) {
            EXPECT_EQ(parts.bitrate, *c.expected.bitrate);
            EXPECT_EQ(parts.sampleRate, *c.expected.sampleRate);
            EXPECT_EQ(parts.duration, *c.expected.duration);
        }
    }
}

// The two forms spell the same hash differently, so both must give back the same bytes 0 to 15.
TEST(IncompleteName, HashWordsAndBytesOfBothForms) {
    IncompleteNameParts parts;
    ASSERT_TRUE(ParseIncompleteName(kExample, parts));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(parts.hash.bytes[i], i);
    // The text shows each word as a number: bytes 04 05 06 07 give 07060504, just as in the short
    // tail.
    EXPECT_EQ(parts.hash.WordsText(','), "03020100,07060504,0b0a0908,0f0e0d0c");

    IncompleteNameParts longForm;
    ASSERT_TRUE(
        ParseIncompleteName(std::string(kIncompleteMarker) + "m" + kLong48 + "z", longForm));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(longForm.hash.bytes[i], i);
}

// The last separator of either kind ends the folder part, and only a dot after it starts an
// extension, so "dir.x/file" has none. A trailing dot stays in the file name and gives an empty
// extension.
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

// Each byte equals its index, which makes a swapped or reversed byte visible in the expected
// digits.
ContentHash SongHash() {
    ContentHash hash{};
    for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(i);
    return hash;
}

TEST(IncompleteName, WritesTheNameOfEveryKind) {
    const ContentHash hash = SongHash();
    const std::string marker(kIncompleteMarker);
    // 4 + 8 + 8 digits, which bring the 40 of hash and size to 60. One operand has to be a
    // std::string because two literals cannot be added.
    const std::string media = "0080" + std::string("0000ac44") + "000000b4";
    struct WriteCase {
        const char* what;
        std::string path;
        uint64_t size, available;
        std::string expected;
    };
    // A name is marked only while available is below size; equal values, 0 and 0 included, give
    // the path back as it was. The form switches between 0xFFFFFFFF, which fills the eight digits,
    // and 0x100000000. 5 GiB is 0x140000000, written low half first as 40000000 and 00000001.
    const WriteCase cases[] = {
        {"the example", "song.mp3", 3000000, 0,
         "__INCOMPLETE___song03020100070605040b0a09080f0e0d0c002dc6c000800000ac44000000b4.mp3"},
        {"a folder with '/'", "/music/new/song.mp3", 3000000, 0, "/music/new/" + kExample},
        {"a folder with '\\'", "C:\\share\\song.mp3", 3000000, 0, "C:\\share\\" + kExample},
        {"a complete file keeps its name", "a.txt", 5, 5, "a.txt"},
        {"an empty download keeps its name", "a.txt", 0, 0, "a.txt"},
        {"a partial file", "a.txt", 5, 0, marker + "a" + kSongHashTail + "00000005.txt"},
        {"a partly available file", "a.txt", 5, 3, marker + "a" + kSongHashTail + "00000005.txt"},
        {"no dot: the tail at the end", "readme", 5, 0,
         marker + "readme" + kSongHashTail + "00000005"},
        {"a trailing dot stays after the tail", "notes.", 5, 0,
         marker + "notes" + kSongHashTail + "00000005."},
        {"only the last dot splits", "a.tar.gz", 5, 0,
         marker + "a.tar" + kSongHashTail + "00000005.gz"},
        {"a dot in a folder is no extension", "x.mp3/tune", 3000000, 0,
         "x.mp3/" + marker + "tune" + k40},
        {"a dot in a '\\' folder is no extension", "x.ogg\\tune", 3000000, 0,
         "x.ogg\\" + marker + "tune" + k40},
        {"capital MP3", "X.MP3", 3000000, 0, marker + "X" + k40 + media + ".MP3"},
        {"mixed-case Ogg", "d/Y.Ogg", 3000000, 0, "d/" + marker + "Y" + k40 + media + ".Ogg"},
        {"mp3x is no MP3", "s.mp3x", 3000000, 0, marker + "s" + k40 + ".mp3x"},
        {"mp is no MP3", "s.mp", 3000000, 0, marker + "s" + k40 + ".mp"},
        // Sizes of 4 GiB and more: the long form, hash bytes in order, no media numbers.
        {"the largest short size", "big.avi", 0xFFFFFFFF, 0,
         marker + "big" + kSongHashTail + "ffffffff.avi"},
        {"4 GiB", "big.avi", 0x100000000, 0,
         marker + "big" + kBytesInOrder + "0000000000000001z.avi"},
        {"5 GiB", "d/movie.avi", 5ULL << 30, 0,
         "d/" + marker + "movie" + kBytesInOrder + "4000000000000001z.avi"},
        {"5 GiB of MP3: no media numbers", "long.mp3", 5ULL << 30, 0,
         marker + "long" + kBytesInOrder + "4000000000000001z.mp3"},
        {"5 GiB without extension", "image", 5ULL << 30, 0,
         marker + "image" + kBytesInOrder + "4000000000000001z"},
        {"5 GiB with a trailing dot", "image.", 5ULL << 30, 0,
         marker + "image" + kBytesInOrder + "4000000000000001z."},
        {"the largest size", "x", UINT64_MAX, 0,
         marker + "x" + kBytesInOrder + "ffffffffffffffffz"},
        {"5 GiB, all of it there", "movie.avi", 5ULL << 30, 5ULL << 30, "movie.avi"},
        {"5 GiB, 4 GiB of it there", "movie.avi", 5ULL << 30, 4ULL << 30,
         marker + "movie" + kBytesInOrder + "4000000000000001z.avi"},
    };
    // The same media numbers go in for every case, so their absence from an expected name shows
    // that the extension or the size kept them out.
    for (const WriteCase& c : cases) {
        EXPECT_EQ(MakeIncompleteName(c.path, hash, c.size, c.available, 128, 44100, 180),
                  c.expected)
            << c.what;
    }
    // Only the bitrate's low 16 bits fit its four digits.
    EXPECT_EQ(
        MakeIncompleteName("b.mp3", hash, 1, 0, 0x12345, 0x10000, 0xFFFFFFFF),
        marker + "b" + kSongHashTail + "00000001" + "2345" + "00010000" + "ffffffff" + ".mp3");
}

// Nothing of the original path may be lost, even where the base name looks like part of the tail.
// An empty base name works as well: marker and tail alone make 15 + 40 = 55 characters, above the
// 48 that count as plain.
TEST(IncompleteName, WrittenNamesReadBack) {
    struct RoundTrip {
        std::string path;
        uint64_t size;
        uint32_t bitrate, sampleRate, duration;
        bool media;
    };
    // 0xFFFF is the largest bitrate that can come back, since its field has four digits. No size
    // is 0, because with 0 available such a file would count as complete and keep its plain name.
    const RoundTrip cases[] = {
        {"song.mp3", 3000000, 128, 44100, 180, true},
        {"/music/A Band - Tune.OGG", 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, true},
        {"C:\\share\\x.y\\clip.avi", 1, 0, 0, 0, false},
        {"cafe.txt", 12345, 0, 0, 0, false},   // the base name ends in hex digits
        {"dead", 77, 0, 0, 0, false},          // all hex, no dot
        {"beef.", 77, 0, 0, 0, false},         // all hex, trailing dot
        {"f00d.mp3", 9, 320, 48000, 1, true},  // hex base before a 60-digit tail
        {"dir/", 5, 0, 0, 0, false},           // an empty file name
        {"name with spaces.tar.gz", 4096, 0, 0, 0, false},
        {"ünïcode ♪.mp3", 1000, 192, 22050, 61, true},
        {"/in/movie.avi", 5ULL << 30, 0, 0, 0, false},
        {"/in/long.mp3", 5ULL << 30, 128, 44100, 180, false},  // no media numbers in the long form
        {"c0ffee", 0x100000000, 0, 0, 0, false},               // all hex before the long tail
        {"z.z", 0x123456789ab, 0, 0, 0, false},  // the long form's end letter around it
        {"max", UINT64_MAX, 0, 0, 0, false},
    };
    ContentHash hash{};
    // Runs from 0xF0 down to 0x87 (240 - 105 = 135), so the bytes are all different and have their
    // top bit set, and their digits include letters.
    for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(0xF0 - 7 * i);
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string written =
            MakeIncompleteName(c.path, hash, c.size, 0, c.bitrate, c.sampleRate, c.duration);
        IncompleteNameParts parts;
        // A failed assertion ends the whole test here, since the checks below would read parts
        // that were never filled.
        ASSERT_TRUE(ParseIncompleteName(written, parts));
        EXPECT_EQ(parts.prefixLength, 15);
        EXPECT_EQ(parts.plainPath, c.path);
        EXPECT_EQ(parts.hash.WordsText(' '), hash.WordsText(' '));
        EXPECT_EQ(parts.size, c.size);
        EXPECT_EQ(parts.hasMediaNumbers, c.media);
        // Numbers passed in for a long-form MP3 are not written, so there is nothing to compare
        // them with.
        if (c.media) {
            EXPECT_EQ(parts.bitrate, c.bitrate);
            EXPECT_EQ(parts.sampleRate, c.sampleRate);
            EXPECT_EQ(parts.duration, c.duration);
        }
        EXPECT_EQ(CleanIncompleteName(written), c.path);
    }
}

TEST(IncompleteName, CleaningLeavesOtherPathsAlone) {
    const std::string marker(kIncompleteMarker);
    // Carries the marker but fails to parse, so cleaning must keep the marker rather than cut off
    // part of the name.
    const std::string broken = "/in/" + marker + "song" + k40 + ".mp3";  // 40 digits for an MP3
    const std::string fragment = "/in/__FRAGMENTS___" + k40 + ".avi";
    const std::pair<std::string, std::string> cases[] = {
        {"/music/song.mp3", "/music/song.mp3"},
        {"", ""},
        {"C:\\share\\" + kExample, "C:\\share\\song.mp3"},
        {"/in/" + marker + "readme" + k40, "/in/readme"},
        {broken, broken},
        {fragment, fragment},
    };
    // All three functions have to agree on each path, whether it is cleaned or left alone.
    for (const auto& [path, clean] : cases) {
        EXPECT_EQ(CleanIncompleteName(path), clean) << path;
        EXPECT_EQ(CleanIncompleteName2(path), clean) << path;
        EXPECT_EQ(CleanIncompleteName3(path), clean) << path;
    }
}

}  // namespace
