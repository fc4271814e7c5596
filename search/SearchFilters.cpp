/*
 * Turns filter numbers into labels and into the test a result has to pass, and turns a file
 * extension back into a filter number. The fixed file-type filters are handled one by one in
 * switches, while 13 to 54 and 60 to 143 are looked up in kBitrateRuns, which label and test
 * share. A number therefore has to keep its meaning in the label, the test and the extension
 * lookup alike.
 */
#include "search/SearchFilters.h"

#include <initializer_list>

#include "core/LanguageTable.h"
#include "core/Util.h"

namespace {

// Filters 13..152 in steps of 14 bitrates: the language text of each run.
struct BitrateRun {
    // The lowest filter number of the run, which reaches up to first + 13.
    uint32_t first;
    int text;
};
// The order carries meaning: FileTypeFilterAccepts takes the file type and the kind of comparison
// from a run's position here. The numbers 55 to 59 between the third and fourth run belong to
// fixed filters.
constexpr BitrateRun kBitrateRuns[] = {{13, 1960}, {27, 1961},  {41, 1962},  {60, 1963}, {74, 1964},
                                       {88, 1965}, {102, 1966}, {116, 1967}, {130, 1968}};

// Compares whole names without regard to ASCII case, so "MP3" fits "mp3" but "mp3x" does not.
bool IsOneOf(std::string_view ext, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (CompareAsciiNoCase(ext, name) == 0) return true;
    return false;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string FormatFileTypeFilterLabel(uint32_t filter) {
    switch (filter) {
        case 0:
            return LangText(1985);
        case 1:
            return LangText(1984);
        case 2:
            return LangText(1990);
        case 3:
            return LangText(1976);
        case 4:
            return LangText(1977);
        case 5:
            return LangText(1979);
        case 6:
            return LangText(1978);
        case 12:
            return LangText(1983);
        case 55:
            return LangText(1981);
        case 56:
            return LangText(1982);
        case 57:
            return LangText(1991);
        case 58:
            return LangText(1980);
        case 59:
            return LangText(1992);
        default:
            break;
    }
    for (const BitrateRun& run : kBitrateRuns) {
        // Filter 35 falls in the run from 27, is step 8 of it and is labelled with 128 kbps.
        if (filter >= run.first && filter < run.first + 14)
            return std::string(LangText(run.text)) + " " +
                   std::to_string(kFilterBitrates[filter - run.first]) + " kbps";
    }
    return {};
}

std::string FormatConnectionFilterLabel(uint32_t filter) {
    static constexpr const char* kNames[] = {"14.4K",     "28.8K", "33.6K", "56K", "64K ISDN",
                                             "128K ISDN", "Cable", "DSL",   "T1",  "T3"};
    // Checked first because filter - 1 indexes ten names: 10 reads the last, "T3", while 0 and 11
    // get the general text.
    if (filter < 1 || filter > 10) return LangText(1986);
    return std::string(LangText(1988)) + kNames[filter - 1] + LangText(1987);
}

bool FileTypeFilterAccepts(uint32_t filter, std::string_view path, uint32_t size,
                           uint32_t bitrate) {
    if (filter == 0) return true;
    // A path ending in "." has an empty extension, which passes filter 1 and the unused numbers
    // but none of the others.
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ext = path.substr(dot + 1);
    const bool mp3 = IsOneOf(ext, {"mp3"});
    const bool ogg = IsOneOf(ext, {"ogg"});
    switch (filter) {
        case 1:
            return !mp3;
        case 2:
            return mp3;
        case 3:
            return IsOneOf(ext, {"avi", "asf", "mpg", "mpeg"});
        case 4:
            return IsOneOf(ext, {"jpg", "png", "gif", "jpeg"});
        case 5:
            return IsOneOf(ext, {"htm", "html"});
        case 6:
            return IsOneOf(ext, {"txt", "rtf"});
        case 12:
            return IsOneOf(ext, {"wav", "au", "aif", "midi", "mpc"});
        case 55:
            return IsOneOf(ext, {"ktz"}) && size < 32768;
        case 56:
            return IsOneOf(ext, {"clr"}) && size < 9000;
        case 57:
            return mp3 || ogg;
        case 58:
            // The length test comes first so that the three characters may be read. Only the start
            // is checked, so "r00" and "R123" both pass.
            return IsOneOf(ext, {"zip", "iso", "exe", "rar"}) ||
                   (ext.size() >= 3 && AsciiLower(ext[0]) == 'r' && IsDigit(ext[1]) &&
                    IsDigit(ext[2]));
        case 59:
            return ogg;
        default:
            break;
    }
    // The bitrate runs: MP3 at 13, 27, 41; MP3/OGG at 60, 74, 88; OGG at 102, 116, 130; each
    // run of 14 is at least, equal to, at best.
    for (const BitrateRun& run : kBitrateRuns) {
        if (filter < run.first || filter >= run.first + 14) continue;
        // The position gives type and comparison. Filter 80 lies in the run from 74, position 4:
        // MP3 or OGG, with a bitrate equal to step 6, 96 kbps.
        const size_t index = static_cast<size_t>(&run - kBitrateRuns);
        const bool typeOk = index < 3 ? mp3 : index < 6 ? (mp3 || ogg) : ogg;
        const uint32_t b = kFilterBitrates[filter - run.first];
        switch (index % 3) {
            case 0:
                return typeOk && bitrate >= b;
            case 1:
                return typeOk && bitrate == b;
            default:
                return typeOk && bitrate <= b;
        }
    }
    return true;  // the unused numbers: anything with an extension
}

// Answers with fixed filters that stand for one kind of file; 1, 57 and the bitrate runs are never
// returned. The sizes that 55 and 56 also demand are not known here.
uint32_t FileTypeFilterOfExtension(std::string_view ext) {
    if (IsOneOf(ext, {"mp3"})) return 2;
    if (IsOneOf(ext, {"ogg"})) return 59;
    if (IsOneOf(ext, {"avi", "asf", "mpg", "mpeg"})) return 3;
    if (IsOneOf(ext, {"jpg", "png", "jpeg", "gif"})) return 4;
    if (IsOneOf(ext, {"htm", "html"})) return 5;
    if (IsOneOf(ext, {"txt", "rtf"})) return 6;
    // The range is compared as text: "r05" sorts after "r00" and before "r99".
    if (IsOneOf(ext, {"exe", "iso", "zip", "rar"}) ||
        (CompareAsciiNoCase(ext, "r00") >= 0 && CompareAsciiNoCase(ext, "r99") <= 0))
        return 58;
    if (IsOneOf(ext, {"ktz"})) return 55;
    if (IsOneOf(ext, {"clr"})) return 56;
    if (IsOneOf(ext, {"wav", "au", "aif", "midi", "mpc"})) return 12;
    return 0;
}
