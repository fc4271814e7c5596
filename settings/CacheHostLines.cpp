#include "settings/CacheHostLines.h"

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "peernet/HostCache.h"
#include "peernet/PeerNetControl.h"

namespace {

constexpr int kTextLine = 8118;
constexpr int kTextMissingField = 8119;
constexpr int kTextExtraField = 8120;
constexpr int kTextEmptyHost = 8121;
constexpr int kTextBadUdpPort = 8122;
constexpr int kTextBadTcpPort = 8123;
constexpr int kTextTooLong = 8124;
constexpr int kTextBlank = 8125;
constexpr int kTextTooMany = 8126;

// How much of a bad line the problem quotes.
constexpr size_t kQuotedBytes = 40;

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

std::string_view Trimmed(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

std::string LineProblem(size_t number, std::string_view entry, int slot) {
    std::string quoted(entry.substr(0, kQuotedBytes));
    if (entry.size() > kQuotedBytes) quoted += "...";
    return std::string(LangText(kTextLine)) + " " + std::to_string(number) + ", \"" + quoted +
           "\": " + LangText(slot);
}

}  // namespace

std::string CacheHostLines(std::string_view stored) {
    std::string lines;
    for (std::string_view entry : SplitCacheHostEntries(stored)) {
        if (!lines.empty()) lines += '\n';
        lines += entry;
    }
    return lines;
}

CacheHostCheck CheckCacheHostLines(std::string_view lines) {
    std::string stored;
    size_t count = 0;
    size_t number = 0;
    for (size_t at = 0; at <= lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string_view::npos) end = lines.size();
        ++number;
        const std::string_view entry = Trimmed(lines.substr(at, end - at));
        at = end + 1;
        if (entry.empty()) continue;
        if (entry.find_first_of(" \t") != std::string_view::npos)
            return {std::nullopt, LineProblem(number, entry, kTextBlank)};
        if (const CacheHostEntryFault fault = CheckCacheHostEntry(entry);
            fault != CacheHostEntryFault::None)
            return {std::nullopt, LineProblem(number, entry, FaultText(fault))};
        if (++count > CHostCache::kMaxBootstrapEntries)
            return {std::nullopt, LangText(kTextTooMany)};
        if (!stored.empty()) stored += ' ';
        stored += entry;
    }
    return {std::move(stored), {}};
}

bool CommitCacheHostLines(std::string_view lines, CSettingsStore& settings, IPeerNetControl* peer,
                          std::string& problem) {
    CacheHostCheck check = CheckCacheHostLines(lines);
    if (!check.stored) {
        problem = std::move(check.problem);
        return false;
    }
    problem.clear();
    if (*check.stored == settings.Get(CHostCache::kCacheHosts)) return true;
    settings.Set(CHostCache::kCacheHosts, *check.stored);
    if (peer) peer->ReloadCacheHosts();
    return true;
}
