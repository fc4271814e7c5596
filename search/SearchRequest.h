#pragma once
// Building a search request out of a window's query: the cut texts, the hash search, the
// ready-made queries for a known file and the two presets, and the spacing between searches.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/ContentHash.h"

// Each query text goes out as at most this many bytes, cut on a UTF-8 character boundary.
inline constexpr size_t kMaxQueryBytes = 64;
// "HASH>" and 32 hexadecimal digits.
inline constexpr size_t kHashTextLength = 37;
inline constexpr std::string_view kHashTextPrefix = "HASH>";

// The query as the window holds it when a search starts.
struct SearchQuery {
    std::string text1;
    std::string text2;
    uint32_t fileTypeFilter = 0;
    uint32_t connectionFilter = 0;
    std::string networkText;  // the network button's caption
};

// What goes out for a query (everything of a request but the id).
struct PreparedSearch {
    std::string title;  // "\"text1\" \"text2\"" of the cut texts
    std::string text1;  // cut
    std::string text2;  // cut; a hash search's size part removed
    bool empty = true;  // both cut texts empty: nothing is sent
    uint32_t hashSearchSize = 0;
    uint32_t fileTypeFilter = 0;    // clamped to 250
    uint32_t connectionFilter = 0;  // clamped to 10
    uint32_t filterWord = 0;        // PackSearchFilter of the two
    // No list: every network ("All Available Networks"); otherwise the one-name list.
    std::optional<std::string> networkList;
};

PreparedSearch PrepareSearch(const SearchQuery& query);

// Splits a cut second text: longer than 38 bytes and starting "HASH>" gives the size that
// follows "HASH>", the digits and "-" (0 when it has no digits or does not fit 32 bits), and the
// text cut to 37 bytes; anything else stays as it is with size 0.
uint32_t SplitHashSearchText(std::string& text2);

// "HASH>" + the four hash words as 8 hexadecimal digits each + "-" + the size.
std::string FormatHashSearchText(const ContentHash& hash, uint32_t size);

// The query and filter of a search for a known file: the incomplete-file name cleaned, the
// extension cut off, letters and apostrophes kept and every run of other characters one blank.
struct FileNameQuery {
    std::string text;
    uint32_t fileTypeFilter = 0;
};
FileNameQuery QueryForFileName(std::string_view fileName);

// The server-list preset's first text, "PUBLIC YYYYMMDD" of the UTC day of `now`, with its
// filter; the colour-scheme preset's.
inline constexpr uint32_t kServerListPresetFilter = 55;
inline constexpr uint32_t kColourSchemePresetFilter = 56;
inline constexpr std::string_view kColourSchemePresetText = "PUBLIC";
std::string ServerListPresetText(std::time_t now);

// At most one search starts per 5000 ms; an attempt inside that time waits as pending and runs
// at the first tick after it. Times are the replaceable clock's milliseconds.
class CSearchSpacing {
  public:
    static constexpr uint64_t kSpacingMs = 5000;
    // The last attempt is preset to 4000 ms before construction, so a search asked for at once
    // starts at the first tick 1001 ms or more later.
    explicit CSearchSpacing(uint64_t nowMs);

    // A start attempt: true when it may go out now; otherwise it is pending.
    bool Attempt(uint64_t nowMs);
    // The per-second tick: true (and the pending flag cleared) when a pending search is due.
    bool TickDue(uint64_t nowMs);
    void SetPending() { m_pending = true; }
    bool Pending() const { return m_pending; }

  private:
    uint64_t m_lastAttemptMs;
    bool m_pending = false;
};
