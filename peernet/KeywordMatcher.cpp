/*
 * Parses a keyword query into terms and tests file names and extensions against them. Parse copies
 * each text into m_text, and ParseTerms compacts it there and records terms as offsets, while
 * collecting in m_need the signature bits that a matching name must have. Names get their bits
 * from SignatureOf with the same hash functions, so a cheap bit test can come before Matches.
 * Names and extensions must be lower-cased beforehand, since comparisons are by exact bytes.
 */
#include "peernet/KeywordMatcher.h"

#include <cstring>

#include "peernet/ProtocolTables.h"

namespace {

// Terms that alone make no search: file-type words, their beginnings, and short words that
// would match nearly every name.
constexpr std::string_view kStopWords[] = {
    "ex",   "exe", "is",    "iso",  "zi",        "zip",      "ra",      "rar",   "og",   "ogg",
    "mp",   "mp3", "mp3s",  "live", "liv",       "wma",      "wm",      "the",   "th",   "music",
    "musi", "its", "wmv",   "asf",  "as",        "mpeg",     "mpe",     "mpg",   "avi",  "av",
    "mov",  "mo",  "jp",    "jpg",  "jpeg",      "jpe",      "gi",      "gif",   "tiff", "tif",
    "ti",   "ktz", "kt",    "clr",  "cl",        "bmp",      "bm",      "htm",   "ht",   "html",
    "mp2",  "mp1", "album", "albu", "documents", "document", "documen", "tulgo", "tulg", "http",
    "htt",  "ftp", "ft",    "txt",  "tx",        "doc",      "do",      "xls",   "xl",   "rtf",
    "rt",   "dr",  "at",    "an",   "it",        "he",       "in",      "on",    "of",   "to",
    "my",   "mr",
};

bool IsStopWord(std::string_view term) {
    for (std::string_view w : kStopWords)
        if (w == term) return true;
    return false;
}

// The signature bits of a byte pair, of three and of four bytes.
inline uint64_t PairBit(uint8_t a, uint8_t b) {
    // The top six bits of the product choose one of 64 bits. Different pairs may share a bit,
    // which only lets a name through to the full match; it never rules out a name that would
    // match.
    const uint32_t v = (uint32_t{a} << 8 | b) * 0x9E3779B1u;
    return uint64_t{1} << (v >> 26);
}

// At a word start: the pair's bit in the low word, the triple's in the high word, the four
// bytes' in either.
void AddWordStart(WordStartBits& bits, const uint8_t* b, size_t n) {
    // A short term sets just the bits its own bytes can prove. A name that holds the term at a
    // word start sets those too, because its first bytes there are the same.
    if (n < 2) return;
    bits.low |= PairBit(b[0], b[1]);
    if (n < 3) return;
    const uint32_t triple = (uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2]) * 0x85EBCA6Bu;
    bits.high |= uint64_t{1} << (triple >> 26);
    if (n < 4) return;
    // The hash's top bit picks the high or low word and the next six bits pick the position in it.
    const uint32_t quad =
        (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]) * 0xC2B2AE35u;
    (quad >> 31 ? bits.high : bits.low) |= uint64_t{1} << ((quad >> 25) & 63);
}

inline bool WordByteAt(std::string_view s, size_t i) {
    return i < s.size() && IsWordByte(static_cast<uint8_t>(s[i]));
}

// Kilobits per second of the bitrate steps the file-type codes refer to.
constexpr uint32_t kBitrateSteps[14] = {32,  40,  48,  56,  64,  80,  96,
                                        112, 128, 160, 192, 224, 256, 320};

bool AnyOf(std::string_view ext, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (ext == n) return true;
    return false;
}

// Codes in groups of 14, one per bitrate step: at least, exactly, at most.
bool PassesStep(uint8_t offset, uint32_t bitrate) {
    // The remainder picks the bitrate and the quotient the comparison. Code 36 arrives as offset
    // 23: 23 % 14 = 9 gives 160, and 23 / 14 = 1 asks for exactly that.
    const uint32_t step = kBitrateSteps[offset % 14];
    switch (offset / 14) {
        case 0:
            return bitrate >= step;
        case 1:
            return bitrate == step;
        default:
            return bitrate <= step;
    }
}

}  // namespace

void LowerCaseForMatch(char* text, size_t n) {
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x80) {
            // This may step past n when the text ends in such a byte; the loop condition then
            // stops it.
            i += 2;
            continue;
        }
        if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c + ('a' - 'A'));
        ++i;
    }
}

NameSignature SignatureOf(std::string_view name) {
    NameSignature s;
    const auto* b = reinterpret_cast<const uint8_t*>(name.data());
    for (size_t p = 0; p + 1 < name.size(); ++p) {
        s.pairs |= PairBit(b[p], b[p + 1]);
        // This must stay the same word-start test as in Matches. If it were stricter, names that
        // match would be passed over. A name of fewer than two bytes gets no bits.
        if (p == 0 || !IsWordByte(b[p - 1])) AddWordStart(s.wordStarts, b + p, name.size() - p);
    }
    return s;
}

bool PassesEveryFile(uint8_t code) {
    // 255 is left out on purpose, so that a query with its own extension list still has extensions
    // checked.
    return code == 0 || (code >= 7 && code <= 11) || (code >= 144 && code <= 254);
}

bool PassesFileTypeCode(uint8_t code, std::string_view ext, uint32_t bitrate) {
    if (PassesEveryFile(code)) return true;
    const bool mp3 = ext == "mp3";
    const bool ogg = ext == "ogg";
    // Each range holds 42 codes, three comparisons of 14 steps. The ranges are settled before the
    // switch, which handles the single codes between them.
    if (code >= 13 && code <= 54) return mp3 && PassesStep(code - 13, bitrate);
    if (code >= 60 && code <= 101) return (mp3 || ogg) && PassesStep(code - 60, bitrate);
    if (code >= 102 && code <= 143) return ogg && PassesStep(code - 102, bitrate);
    switch (code) {
        case 1:
            return !mp3;
        case 2:
            return mp3;
        case 3:
            return AnyOf(ext, {"asf", "avi", "mpg", "mpeg"});
        case 4:
            return AnyOf(ext, {"jpg", "gif", "png", "jpeg"});
        case 5:
            return AnyOf(ext, {"htm", "html"});
        case 6:
            return AnyOf(ext, {"txt", "rtf"});
        case 12:
            return AnyOf(ext, {"wav", "au", "aif", "mpc", "aiff", "midi"});
        case 55:
            return ext == "ktz";
        case 56:
            return ext == "clr";
        case 57:
            return mp3 || ogg;
        case 58:
            // Archives, and the numbered parts of a split archive (".r00").
            return AnyOf(ext, {"iso", "exe", "zip", "rar"}) ||
                   (ext.size() == 3 && ext[0] == 'r' && ext[1] >= '0' && ext[1] <= '9' &&
                    ext[2] >= '0' && ext[2] <= '9');
        case 59:
            return ogg;
        default:
            return true;  // 255: the query's own list, which the matcher holds
    }
}

bool CKeywordMatcher::Parse(const uint8_t* data, size_t length) {
    m_termCount = 0;
    m_extensionCount = 0;
    m_used = 0;
    m_need = {};
    m_matchesNothing = false;
    m_hasUsefulTerm = false;
    // The final NUL is what guarantees that the memchr below finds an end for each text.
    if (length < 2 || length > kMaxData || data[length - 1] != 0) return false;
    m_minClass = data[0];
    m_fileType = data[1];
    m_everyFileType = PassesEveryFile(m_fileType);

    size_t at = 2;
    for (uint8_t textIndex = 0; at < length && textIndex < kMaxTexts; ++textIndex) {
        const auto* nul = static_cast<const uint8_t*>(std::memchr(data + at, 0, length - at));
        const size_t end = static_cast<size_t>(nul - data);  // the data ends by NUL
        const size_t start = m_used;
        // The copy always fits: m_used grows by no more than the bytes already read from data,
        // which is at most kMaxData long.
        std::memcpy(m_text + start, data + at, end - at);
        m_used += end - at;
        LowerCaseForMatch(m_text + start, end - at);
        // With code 255 the first text gives extensions and no terms, so the query needs a further
        // text with a useful term to be accepted.
        if (textIndex == 0 && m_fileType == kExtensionListCode) {
            // Every byte that is not a letter or digit separates two extensions.
            for (size_t i = start; i < m_used;) {
                while (i < m_used && !IsWordByte(static_cast<uint8_t>(m_text[i]))) ++i;
                const size_t w = i;
                while (i < m_used && IsWordByte(static_cast<uint8_t>(m_text[i]))) ++i;
                if (i > w && m_extensionCount < kMaxTerms)
                    m_extensions[m_extensionCount++] = {static_cast<uint16_t>(w),
                                                        static_cast<uint16_t>(i - w)};
            }
        } else if (!ParseTerms(start, m_used, textIndex)) {
            // The term table is full: the terms read so far stay and the rest of the query is
            // ignored.
            break;
        }
        at = end + 1;
    }
    return m_hasUsefulTerm;
}

// Splits one lower-cased text in place: the terms' bytes are written back over it, quotes
// removed, so a term never needs more room than the text it came from.
bool CKeywordMatcher::ParseTerms(size_t i, size_t end, uint8_t textIndex) {
    size_t out = i;
    while (i < end) {
        while (i < end && m_text[i] == ' ') ++i;
        if (i >= end) break;
        const size_t begin = out;
        bool phrase = false;
        // Only a quote at the start of a term opens a phrase. A phrase left unclosed runs to the
        // end of its text.
        if (m_text[i] == '"') {
            phrase = true;
            ++i;
        }
        for (; i < end; ++i) {
            const char c = m_text[i];
            if (c == '"') {
                phrase = false;  // a closing quote ends the phrase; others are dropped
                continue;
            }
            if (c == ' ' && !phrase) break;
            m_text[out++] = c;
        }
        size_t length = out - begin;
        // A pair of quotes with nothing between them makes no term.
        if (length == 0) continue;
        if (m_termCount == kMaxTerms) return false;

        std::string_view whole(m_text + begin, length);
        // Compared before the marks are taken off, and only for the query's first term.
        if (m_termCount == 0) m_matchesNothing = whole == kNoMatchQuery;
        if (length >= 2 && !IsStopWord(whole)) m_hasUsefulTerm = true;

        Term t{static_cast<uint16_t>(begin), static_cast<uint16_t>(length), textIndex, false,
               false};
        // The length test keeps a lone mark as an ordinary term, so no term becomes empty. The
        // marks are read in this order: "-~love" is a loose exclusion of "love", while "~-love"
        // loosely seeks "-love".
        if (t.length > 1 && m_text[t.start] == '-') {
            t.exclusion = true;
            ++t.start;
            --t.length;
        }
        if (t.length > 1 && m_text[t.start] == '~') {
            t.loose = true;
            ++t.start;
            --t.length;
        }
        // A term that begins with a double-byte character skips the word tests, and so must not
        // ask for word-start bits below.
        if (static_cast<uint8_t>(m_text[t.start]) >= 0x80) t.loose = true;
        // An exclusion adds no bits, as names without it are the ones wanted. A loose term adds
        // only its pairs, because it may hit in the middle of a word.
        if (!t.exclusion) {
            const auto* b = reinterpret_cast<const uint8_t*>(m_text + t.start);
            for (size_t k = 0; k + 1 < t.length; ++k) m_need.pairs |= PairBit(b[k], b[k + 1]);
            if (!t.loose) AddWordStart(m_need.wordStarts, b, t.length);
        }
        m_terms[m_termCount++] = t;
    }
    // The next text is appended right behind the compacted terms.
    m_used = out;
    return true;
}

// Walks the terms in order, with pos as the place in the name where the next search begins. Each
// required term must be found at or after pos and then moves it past the hit.
bool CKeywordMatcher::Matches(std::string_view name) const {
    if (m_matchesNothing) return false;
    size_t pos = 0;
    int text = -1;
    for (size_t i = 0; i < m_termCount; ++i) {
        const Term& t = m_terms[i];
        if (t.text != text) {
            text = t.text;
            pos = 0;  // each text is matched on its own
        }
        // Nothing is left of the name for a required term; an exclusion simply finds no hit there.
        if (!t.exclusion && pos >= name.size()) return false;
        const std::string_view term(m_text + t.start, t.length);
        size_t from = pos;
        size_t hit = std::string_view::npos;
        while (from < name.size()) {
            hit = name.find(term, from);
            if (hit == std::string_view::npos || t.loose) break;
            const size_t end = hit + term.size();
            const bool startsWord = hit == 0 || !WordByteAt(name, hit - 1);
            // At most one letter or digit may follow. After "love", "loves" has one and passes,
            // while "lovely" has two and fails.
            const bool endsWord = !WordByteAt(name, end) || !WordByteAt(name, end + 1);
            if (startsWord && endsWord) break;
            // Past the word the hit fell in, then look again.
            size_t next = hit;
            while (WordByteAt(name, next)) ++next;
            // For "love" in "glove love" the hit at 1 is inside a word, so the search resumes at 5
            // and finds the one at 6. When the hit is not on a letter or digit, the one-byte step
            // keeps the loop moving.
            from = next > hit ? next : hit + 1;
            hit = std::string_view::npos;
        }
        if (t.exclusion) {
            if (hit != std::string_view::npos) return false;
            // An exclusion leaves pos alone, so the next term is searched from the same place.
            continue;
        }
        if (hit == std::string_view::npos) return false;
        pos = hit + term.size();
        // After "love" in "loves you" pos goes from 4 to 5, so the next term is not sought inside
        // the word just used.
        if (WordByteAt(name, pos)) ++pos;  // the one trailing letter or digit
    }
    return true;
}

bool CKeywordMatcher::ExtensionListed(std::string_view extension) const {
    for (size_t i = 0; i < m_extensionCount; ++i)
        if (extension == std::string_view(m_text + m_extensions[i].start, m_extensions[i].length))
            return true;
    return false;
}

bool CKeywordMatcher::PassesFileType(std::string_view extension, uint32_t bitrate) const {
    // Answered here because PassesFileTypeCode holds no list and lets 255 through. An empty list
    // passes no file.
    if (m_fileType == kExtensionListCode) return ExtensionListed(extension);
    return PassesFileTypeCode(m_fileType, extension, bitrate);
}
