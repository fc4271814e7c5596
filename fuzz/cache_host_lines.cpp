// The cache-host field's text as the peer-network page checks it, and a stored list as the host
// cache reads it. A stored form shown as lines checks back to itself, the host cache keeps every
// entry of it and never one whose ports it cannot read; the test servers' field likewise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/NetText.h"
#include "peernet/HostCache.h"
#include "settings/CacheHostLines.h"
#include "settings/ConnectionTest.h"
#include "settings/TestHostLines.h"

namespace {

struct FuzzScope {
    FuzzScope() {
        language.LoadDefaults();
        services().settings = &settings;
        services().language = &language;
    }
    CSettingsStore settings;
    CLanguageTable language;
};

void Require(bool holds) {
    if (!holds) std::abort();
}

// What the query makes of an entry the host cache keeps: the host before two ports it can read.
void CheckKeptEntry(std::string_view entry) {
    Require(!entry.empty() && entry.size() <= CHostCache::kMaxBootstrapEntryBytes);
    const size_t second = entry.rfind(':');
    Require(second != std::string_view::npos && second > 0);
    const size_t first = entry.rfind(':', second - 1);
    Require(first != std::string_view::npos && first > 0);
    Require(entry.substr(0, first).find(':') == std::string_view::npos);
    uint16_t port = 0;
    Require(ParsePort(entry.substr(first + 1, second - first - 1), port));
    Require(ParsePort(entry.substr(second + 1), port));
}

// A checked list: good lines give a stored form that checks back to itself, bad ones a problem.
template <class Check>
void CheckLines(std::string_view lines, Check check, size_t maxEntries) {
    const EntryLinesCheck result = check(lines);
    Require(result.stored.has_value() == result.problem.empty());
    if (!result.stored) return;
    const std::string& stored = *result.stored;
    const EntryLinesCheck again = check(EntryLines(stored));
    Require(again.stored && *again.stored == stored);
    Require(SplitWords(stored).size() <= maxEntries);
    Require(stored.find_first_of("\t\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzScope scope;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    CheckLines(text, CheckCacheHostLines, CHostCache::kMaxBootstrapEntries);
    if (const CacheHostCheck good = CheckCacheHostLines(text); good.stored) {
        // Nothing the field stores is dropped by the host cache unasked.
        for (std::string_view entry : SplitCacheHostEntries(*good.stored)) {
            Require(CheckCacheHostEntry(entry) == CacheHostEntryFault::None);
            Require(CheckTypedTarget(entry.substr(0, entry.find(':'))) == TargetFault::None);
        }
    }
    CheckLines(text, CheckTestHostLines, CConnectionTest::kMaxHosts);

    // The text as a stored list, however it came into the settings file.
    for (std::string_view entry : SplitCacheHostEntries(text))
        if (CheckCacheHostEntry(entry) == CacheHostEntryFault::None) CheckKeptEntry(entry);
    const std::string lines = CacheHostLines(text);
    Require(lines.size() <= text.size());
    return 0;
}
