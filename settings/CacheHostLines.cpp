/*
 * Fits the general entry-line functions to the cache host list. They split, check and store the
 * text, while kRules supplies what is particular to cache hosts: the test of one entry, the limit
 * on their number and the messages. Checking and committing pass the same rules, so a list that
 * the check refuses is not stored by the commit.
 */
#include "settings/CacheHostLines.h"

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "peernet/HostCache.h"
#include "peernet/PeerNetControl.h"

namespace {

constexpr int kTextMissingField = 8119;
constexpr int kTextExtraField = 8120;
constexpr int kTextEmptyHost = 8121;
constexpr int kTextBadUdpPort = 8122;
constexpr int kTextBadTcpPort = 8123;
constexpr int kTextTooLong = 8124;
constexpr int kTextBlank = 8125;
constexpr int kTextTooMany = 8126;

// MissingField shares the exit below the switch with None, which EntryProblem never passes in.
int FaultText(CacheHostEntryFault fault) {
    switch (fault) {
        case CacheHostEntryFault::TooLong:
            return kTextTooLong;
        case CacheHostEntryFault::ExtraField:
            return kTextExtraField;
        case CacheHostEntryFault::EmptyHost:
            return kTextEmptyHost;
        case CacheHostEntryFault::BadUdpPort:
            return kTextBadUdpPort;
        case CacheHostEntryFault::BadTcpPort:
            return kTextBadTcpPort;
        case CacheHostEntryFault::MissingField:
        case CacheHostEntryFault::None:
            break;
    }
    return kTextMissingField;
}

// The form is checked first, so the host can be cut at the first colon: "cache:6257:6699" gives
// "cache", which is then tested as a target.
int EntryProblem(std::string_view entry) {
    if (const CacheHostEntryFault fault = CheckCacheHostEntry(entry);
        fault != CacheHostEntryFault::None)
        return FaultText(fault);
    // A whole entry's host holds no ':'.
    return TypedTargetProblem(entry.substr(0, entry.find(':')));
}

constexpr EntryLinesRules kRules{.entryProblem = EntryProblem,
                                 .blankSlot = kTextBlank,
                                 .maxEntries = CHostCache::kMaxBootstrapEntries,
                                 .tooManySlot = kTextTooMany};

}  // namespace

std::string CacheHostLines(std::string_view stored) {
    return EntryLines(stored);
}

CacheHostCheck CheckCacheHostLines(std::string_view lines) {
    return CheckEntryLines(lines, kRules);
}

bool CommitCacheHostLines(std::string_view lines, CSettingsStore& settings, IPeerNetControl* peer,
                          std::string& problem) {
    bool changed = false;
    if (!CommitEntryLines(lines, kRules, settings, CHostCache::kCacheHosts, changed, problem))
        return false;
    // An unchanged list causes no reload, and peer may be null.
    if (changed && peer) peer->ReloadCacheHosts();
    return true;
}
