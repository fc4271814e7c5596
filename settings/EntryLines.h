#pragma once
// A list setting that a page edits one entry a line (the cache hosts, the connection test's
// servers): the stored entries, separated by blanks, shown a line each, and the lines checked
// one by one before anything is stored.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class CSettingsStore;
struct StringSetting;

// The stored form of the lines, or the problem of the first bad one.
struct EntryLinesCheck {
    std::optional<std::string> stored;
    std::string problem;  // "Line 2, "x:1": ..." when stored is none
};

struct EntryLinesRules {
    // The language slot of what is wrong with one entry (a word without blanks), 0 when good.
    int (*entryProblem)(std::string_view entry) = nullptr;
    int blankSlot = 0;  // a line that holds two words
    size_t maxEntries = 0;
    int tooManySlot = 0;  // more entries than that
};

// The stored entries, each on a line of its own.
std::string EntryLines(std::string_view stored);

// Blank lines and the blanks around an entry are passed over.
EntryLinesCheck CheckEntryLines(std::string_view lines, const EntryLinesRules& rules);

// A good list that differs from the stored one is stored; true with changed set then. False,
// with the problem, for a bad line; nothing is stored then.
bool CommitEntryLines(std::string_view lines, const EntryLinesRules& rules,
                      CSettingsStore& settings, const StringSetting& setting, bool& changed,
                      std::string& problem);

// The language slot of why a host the user typed for others to reach would never be dialled
// (loopback, or no single host), 0 when nothing is known against it.
int TypedTargetProblem(std::string_view host);
