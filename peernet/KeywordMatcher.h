#pragma once
// One keyword query of the peer network, parsed once and matched against many file names. The
// query data is the request's: minimum connection class, file-type code, then the texts each
// ended by NUL. Parsing copies into buffers of fixed size, so a matcher made once serves every
// request without allocating.
//
// A term matches at the start of a word and must end a word, one trailing letter or digit
// allowed ("love" finds "loves", not "glove" nor "lovely"); "~term" drops both tests, "-term"
// rejects a name holding it, a double-quoted phrase keeps its blanks. The terms of one text
// must appear in their order; each text starts again at the beginning of the name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Lower-cases the way names and queries are compared: only 'A'..'Z' change, and a byte of 0x80
// or more keeps the byte after it as it is (the second half of a double-byte character).
void LowerCaseForMatch(char* text, size_t n);
inline void LowerCaseForMatch(std::string& text) {
    LowerCaseForMatch(text.data(), text.size());
}

// ASCII letters and digits: what words are made of.
constexpr bool IsWordByte(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bits of a lower-cased match name that a term's hit cannot do without: the first two, three
// and four bytes of every word start, and all byte pairs. A name whose bits lack a query's bits
// cannot match, so most names are passed over without looking at their text; the word-start
// bits come first, as they rule out the most.
struct WordStartBits {
    uint64_t low = 0;
    uint64_t high = 0;
};
struct NameSignature {
    WordStartBits wordStarts;
    uint64_t pairs = 0;
};
NameSignature SignatureOf(std::string_view matchName);

class CKeywordMatcher {
  public:
    static constexpr size_t kMaxData = 3900;
    static constexpr size_t kMaxTexts = 8;
    static constexpr size_t kMaxTerms = kMaxData / 2 + 1;
    static constexpr uint8_t kExtensionListCode = 255;

    // Parses a request's data; false when the request is to be dropped: shorter than 2 bytes,
    // not ended by NUL, longer than kMaxData, or no term of 2 or more characters that is not a
    // stop word.
    bool Parse(const uint8_t* data, size_t length);

    uint8_t MinConnectionClass() const { return m_minClass; }
    uint8_t FileTypeCode() const { return m_fileType; }
    // The first term is the fixed no-match text: the query is answered by nothing.
    bool MatchesNothing() const { return m_matchesNothing; }

    // A necessary condition of Matches, from the name's signature alone.
    bool MayMatch(const NameSignature& s) const {
        return StartsMayMatch(s.wordStarts) && PairsMayMatch(s.pairs);
    }
    bool StartsMayMatch(const WordStartBits& w) const {
        return (w.low & m_need.wordStarts.low) == m_need.wordStarts.low &&
               (w.high & m_need.wordStarts.high) == m_need.wordStarts.high;
    }
    bool PairsMayMatch(uint64_t pairs) const { return (pairs & m_need.pairs) == m_need.pairs; }
    // The terms against a lower-cased match name (the path cut at its last '.').
    bool Matches(std::string_view name) const;
    // The file-type filter over a lower-cased extension and a bitrate in kbit/s.
    bool PassesFileType(std::string_view extension, uint32_t bitrate) const;
    // The file-type code lets every file through: no need to look at extensions.
    bool PassesEveryFileType() const { return m_everyFileType; }

    size_t TermCount() const { return m_termCount; }

  private:
    struct Term {
        uint16_t start;  // in m_text, after the marks
        uint16_t length;
        uint8_t text;  // index of the query text it came from
        bool exclusion;
        bool loose;
    };
    struct Word {
        uint16_t start;
        uint16_t length;
    };

    bool ParseTerms(size_t textStart, size_t textEnd, uint8_t textIndex);
    bool ExtensionListed(std::string_view extension) const;

    uint8_t m_minClass = 0;
    uint8_t m_fileType = 0;
    bool m_matchesNothing = false;
    bool m_everyFileType = true;
    bool m_hasUsefulTerm = false;
    NameSignature m_need;
    size_t m_termCount = 0;
    size_t m_extensionCount = 0;
    size_t m_used = 0;  // of m_text
    Term m_terms[kMaxTerms];
    Word m_extensions[kMaxTerms];
    char m_text[kMaxData];  // the terms' bytes, lower-cased, quotes removed
};

// The file-type filter of a search's code (byte 2 of the filter word) over a lower-cased
// extension and a bitrate in kbit/s; code 255 (the query's own extension list) passes here.
bool PassesFileTypeCode(uint8_t code, std::string_view extension, uint32_t bitrate);
// The codes that let every file through.
bool PassesEveryFile(uint8_t code);
