/*
 * Checks the text helpers for durations, digit grouping, bitrate cells, extensions and display
 * names against literal expected strings. One table holds each call's result beside the wanted
 * text, and a single loop compares them. Helpers that edit their argument in place go through
 * small wrappers so that they fit in a table row. The incomplete names are assembled from a shared
 * marker and hex tails.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/LibraryText.h"

namespace {

// Takes the digits by value because GroupDigits rewrites its argument; the copy lets a row pass a
// literal.
std::string Grouped(std::string digits, char separator) {
    GroupDigits(digits, separator);
    return digits;
}

// Returns the edited copy, so rows for refused names can expect exactly the text they passed in.
std::string Cleaned(std::string name) {
    CleanDisplayName(name);
    return name;
}

// These strings are initialised from top to bottom, so kTail40 must stay above kTail60, which is
// built from it.
const std::string kMarker = "__INCOMPLETE___";
// Four hash words and the size: the tail of every incomplete name.
const std::string kTail40 = "0123456789abcdef0123456789abcdef0012d687";
// Bit rate, sample rate and duration follow for MP3 and Ogg names.
const std::string kTail60 = kTail40 + "0080" + "0000ac44" + "000000b4";
// 32 hash digits, then the size in 16 digits with its low half first: 0012d687 is 1234567. The
// 47-digit row uses "film" because the final "e" of "movie" is itself a hex digit and would make
// up the 48.
const std::string kTail48 = "00112233445566778899aabbccddeeff0012d68700000000";

// got is filled while the table is built, so every helper has run before the first comparison.
struct Case {
    const char* what;
    std::string got;
    std::string want;
};

}  // namespace

// The longest duration is 4294967295 s: 1193046 hours leave 1695 s, which is 28:15. In a bitrate
// cell the second byte is a base plus a step from 0 to 31, followed by the unclamped number: audio
// 128 gives 0xe0 + 12 = 0xec, and video 800 gives 0xc0 + 8 = 0xc8. The cell literals are split
// because a hex escape would otherwise swallow the digits after it.
TEST(LibraryText, Formats) {
    const Case cases[] = {
        {"duration 0", FormatMediaDuration(0), "0:00"},
        {"duration 7", FormatMediaDuration(7), "0:07"},
        {"duration 59", FormatMediaDuration(59), "0:59"},
        {"duration 60", FormatMediaDuration(60), "1:00"},
        {"duration 3599", FormatMediaDuration(3599), "59:59"},
        {"duration 3600", FormatMediaDuration(3600), "1:00:00"},
        {"duration 36061", FormatMediaDuration(36061), "10:01:01"},
        {"duration max", FormatMediaDuration(0xFFFFFFFFu), "1193046:28:15"},

        {"group empty", Grouped("", ' '), ""},
        {"group 3", Grouped("123", ','), "123"},
        {"group 4", Grouped("1234", ','), "1,234"},
        {"group 7 blank", Grouped("1234567", ' '), "1 234 567"},
        {"group 6", Grouped("123456", ' '), "123 456"},
        {"group 16 (past the core's limit)", Grouped("1234567890123456", ','),
         "1,234,567,890,123,456"},
        {"group 21", Grouped("123456789012345678901", ','), "123,456,789,012,345,678,901"},
        {"group 22 stays", Grouped("1234567890123456789012", ','), "1234567890123456789012"},
        {"group keeps 90", Grouped(std::string(95, '7'), ','), std::string(90, '7')},

        {"audio 0", FormatAudioBitrateCell(0),
         "\x05\xe0"
         "0"},
        {"audio 128", FormatAudioBitrateCell(128),
         "\x05\xec"
         "128"},
        {"audio 309", FormatAudioBitrateCell(309),
         "\x05\xfe"
         "309"},
        {"audio 310", FormatAudioBitrateCell(310),
         "\x05\xff"
         "310"},
        {"audio 500", FormatAudioBitrateCell(500),
         "\x05\xff"
         "500"},
        {"video 0", FormatVideoBitrateCell(0),
         "\x05\xc0"
         "0"},
        {"video 800", FormatVideoBitrateCell(800),
         "\x05\xc8"
         "800"},
        {"video 3100", FormatVideoBitrateCell(3100),
         "\x05\xdf"
         "3100"},
        {"video huge", FormatVideoBitrateCell(4000000000u),
         "\x05\xdf"
         "4000000000"},

        {"ext capitals", GetExtensionLower("A.MP3"), "mp3"},
        {"ext dotted folder", GetExtensionLower("C:\\dir.x\\file"), ""},
        {"ext dotted local folder", GetExtensionLower("/home/u/dir.x/file"), ""},
        {"ext none", GetExtensionLower("README"), ""},
        {"ext last dot", GetExtensionLower("a.tar.GZ"), "gz"},
        {"ext trailing dot", GetExtensionLower("name."), ""},
        {"ext high bytes untouched", GetExtensionLower("x.\xc3\x89T"), "\xc3\x89t"},

        {"clean plain", Cleaned("song.mp3"), "song.mp3"},
        {"clean short marker", Cleaned(kMarker + "a.txt"), kMarker + "a.txt"},
        {"clean 40", Cleaned(kMarker + "report" + kTail40 + ".pdf"), "report.pdf"},
        {"clean 40 in a path", Cleaned("C:\\in\\" + kMarker + "report" + kTail40 + ".pdf"),
         "C:\\in\\report.pdf"},
        {"clean mp3 60", Cleaned(kMarker + "song" + kTail60 + ".mp3"), "song.mp3"},
        {"clean OGG 60", Cleaned(kMarker + "song" + kTail60 + ".OGG"), "song.OGG"},
        {"clean mp3 40 stays", Cleaned(kMarker + "song" + kTail40 + ".mp3"),
         kMarker + "song" + kTail40 + ".mp3"},
        {"clean no extension", Cleaned(kMarker + "archive" + kTail40), "archive"},
        {"clean hex base keeps its digits", Cleaned(kMarker + "cafe" + kTail40 + ".bin"),
         "cafe.bin"},
        {"clean 39 stays", Cleaned(kMarker + "report" + kTail40.substr(1) + ".pdf"),
         kMarker + "report" + kTail40.substr(1) + ".pdf"},
        {"clean capital hex stays", Cleaned(kMarker + "report" + std::string(40, 'A') + ".pdf"),
         kMarker + "report" + std::string(40, 'A') + ".pdf"},
        {"clean long size", Cleaned(kMarker + "movie" + kTail48 + "z.avi"), "movie.avi"},
        {"clean long size 47 stays", Cleaned(kMarker + "film" + kTail48.substr(1) + "z.avi"),
         kMarker + "film" + kTail48.substr(1) + "z.avi"},
        {"clean fragments stay", Cleaned("__FRAGMENTS___report" + kTail40 + ".pdf"),
         "__FRAGMENTS___report" + kTail40 + ".pdf"},
        {"clean trailing dot stays", Cleaned(kMarker + "report" + kTail40 + "."),
         kMarker + "report" + kTail40 + "."},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every failing row by its label.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}
