/*
 * Turns a window's query or a known file's name into the texts and filter numbers of a search, and
 * spaces the searches out in time. PrepareSearch cuts the texts first, builds the title from them
 * and only then splits a hash search, so the order of its steps shows in the result.
 * FormatHashSearchText writes the form that SplitHashSearchText takes apart. CSearchSpacing stands
 * apart and knows only times.
 */
#include "search/SearchRequest.h"

#include <algorithm>
#include <cstdio>

#include "core/Codepage.h"
#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "net/Network.h"
#include "search/SearchFilters.h"

namespace {
constexpr int kTextAllNetworks = 1935;
constexpr uint64_t kPresetLeadMs = 4000;
}  // namespace

PreparedSearch PrepareSearch(const SearchQuery& query) {
    PreparedSearch out;
    out.text1 = CutText(query.text1, kMaxQueryBytes);
    out.text2 = CutText(query.text2, kMaxQueryBytes);
    // Built before the hash split, so the title keeps the size part that text2 loses below.
    out.title = "\"" + out.text1 + "\" \"" + out.text2 + "\"";
    out.empty = out.text1.empty() && out.text2.empty();
    // Clamped before packing, so the narrowing to 16 bits loses nothing.
    out.fileTypeFilter = std::min(query.fileTypeFilter, kMaxFileTypeFilter);
    out.connectionFilter = std::min(query.connectionFilter, kMaxConnectionFilter);
    out.filterWord = PackSearchFilter(static_cast<uint16_t>(out.fileTypeFilter),
                                      static_cast<uint16_t>(out.connectionFilter));
    out.hashSearchSize = SplitHashSearchText(out.text2);
    // The caption itself is the choice, so it is compared with the text of the language in use.
    if (query.networkText != LangText(kTextAllNetworks))
        out.networkList = MakeNetworkList({query.networkText});
    return out;
}

uint32_t SplitHashSearchText(std::string& text2) {
    constexpr size_t kSizeAt = kHashTextLength + 1;  // after the digits and "-"
    if (text2.size() <= kSizeAt || !text2.starts_with(kHashTextPrefix)) return 0;
    uint64_t size = 0;
    size_t i = kSizeAt;
    for (; i < text2.size() && text2[i] >= '0' && text2[i] <= '9'; ++i) {
        size = size * 10 + static_cast<uint64_t>(text2[i] - '0');
        // Stopping here keeps a long row of digits from overflowing the 64-bit sum. The text is
        // cut all the same and the size becomes 0, which AddResult takes as no size test.
        if (size > UINT32_MAX) break;
    }
    text2.resize(kHashTextLength);
    return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

std::string FormatHashSearchText(const ContentHash& hash, uint32_t size) {
    // The longest text is 37 + 1 + 10 = 48 characters, which fits here and within kMaxQueryBytes.
    char text[64];
    std::snprintf(text, sizeof text, "HASH>%.8x%.8x%.8x%.8x-%u", hash.Word(0), hash.Word(1),
                  hash.Word(2), hash.Word(3), size);
    return text;
}

FileNameQuery QueryForFileName(std::string_view fileName) {
    std::string name = CleanIncompleteName(fileName);
    std::string ext;
    const size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".txt" is searched as "txt" with filter 0.
    if (dot != std::string::npos && dot != 0) {
        ext = name.substr(dot + 1);
        name.resize(dot);
    }
    FileNameQuery out;
    for (char c : name) {
        // Digits and the bytes of non-ASCII letters break words too: "01 - My_Song (2)" becomes
        // "My Song".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'')
            out.text += c;
        else if (!out.text.empty() && out.text.back() != ' ')
            out.text += ' ';
    }
    if (!out.text.empty() && out.text.back() == ' ') out.text.pop_back();
    out.fileTypeFilter = FileTypeFilterOfExtension(ext);
    return out;
}

std::string ServerListPresetText(std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[48];
    std::snprintf(text, sizeof text, "PUBLIC %.4d%.2d%.2d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday);
    return text;
}

// With a clock below 4000 the subtraction wraps, but the unsigned difference taken later is still
// right.
CSearchSpacing::CSearchSpacing(uint64_t nowMs) : m_lastAttemptMs(nowMs - kPresetLeadMs) {}

bool CSearchSpacing::Attempt(uint64_t nowMs) {
    const bool early = nowMs - m_lastAttemptMs < kSpacingMs;
    // An early attempt restarts the wait as well: after attempts at 0 and 3000, one at 6000 is
    // early again and falls due after 11000.
    m_lastAttemptMs = nowMs;
    m_pending = early;
    return !early;
}

bool CSearchSpacing::TickDue(uint64_t nowMs) {
    // At exactly 5000 ms an attempt may go out, while a pending search waits for a later tick.
    if (!m_pending || nowMs - m_lastAttemptMs <= kSpacingMs) return false;
    m_pending = false;
    return true;
}
