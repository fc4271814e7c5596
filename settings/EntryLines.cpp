/*
 * Turns a stored list of blank-separated words into text with one entry a line, and checks such
 * text on its way back. CommitEntryLines hands the lines to CheckEntryLines and touches the
 * settings only when a stored form came back, so one bad line leaves the whole old list in force.
 * The problem texts are built here from language slots.
 */
#include "settings/EntryLines.h"

#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/NetText.h"

namespace {

constexpr int kTextLine = 8118;
constexpr int kTextLoopback = 8130;
constexpr int kTextNoSingleHost = 8131;

// How much of a bad line the problem quotes.
constexpr size_t kQuotedBytes = 40;

// The '\r' counts as a blank, so lines ending in "\r\n" leave no carriage return on the entry.
std::string_view Trimmed(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

std::string LineProblem(size_t number, std::string_view entry, int slot) {
    std::string quoted = CutText(entry, kQuotedBytes);
    if (quoted.size() < entry.size()) quoted += "...";
    return std::string(LangText(kTextLine)) + " " + std::to_string(number) + ", \"" + quoted +
           "\": " + LangText(slot);
}

}  // namespace

std::string EntryLines(std::string_view stored) {
    std::string lines;
    for (std::string_view entry : SplitWords(stored)) {
        if (!lines.empty()) lines += '\n';
        lines += entry;
    }
    return lines;
}

EntryLinesCheck CheckEntryLines(std::string_view lines, const EntryLinesRules& rules) {
    std::string stored;
    size_t count = 0;
    size_t number = 0;
    // With <= the piece after the last newline is visited even when empty; at then passes the size
    // and the loop ends. "a\n\nb" is numbered 1, 2, 3: the blank line counts, so the number in a
    // problem matches what the user sees.
    for (size_t at = 0; at <= lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string_view::npos) end = lines.size();
        ++number;
        const std::string_view entry = Trimmed(lines.substr(at, end - at));
        at = end + 1;
        if (entry.empty()) continue;
        // Any separator of the stored words inside a line would split its entry in two there.
        if (entry.find_first_of(" \t\r") != std::string_view::npos)
            return {std::nullopt, LineProblem(number, entry, rules.blankSlot)};
        if (const int slot = rules.entryProblem(entry); slot != 0)
            return {std::nullopt, LineProblem(number, entry, slot)};
        // Only non-blank lines that passed the checks count; one too many refuses the whole list,
        // with no line number.
        if (++count > rules.maxEntries) return {std::nullopt, LangText(rules.tooManySlot)};
        if (!stored.empty()) stored += ' ';
        stored += entry;
    }
    return {std::move(stored), {}};
}

bool CommitEntryLines(std::string_view lines, const EntryLinesRules& rules,
                      CSettingsStore& settings, const StringSetting& setting, bool& changed,
                      std::string& problem) {
    changed = false;
    EntryLinesCheck check = CheckEntryLines(lines, rules);
    // Tests for a missing value, not an empty one: clearing all lines gives an empty string, which
    // is a valid list.
    if (!check.stored) {
        problem = std::move(check.problem);
        return false;
    }
    problem.clear();
    if (*check.stored == settings.Get(setting)) return true;
    settings.Set(setting, *check.stored);
    changed = true;
    return true;
}

int TypedTargetProblem(std::string_view host) {
    switch (CheckTypedTarget(host)) {
        case TargetFault::Loopback:
            return kTextLoopback;
        case TargetFault::NoSingleHost:
            return kTextNoSingleHost;
        case TargetFault::None:
            break;
    }
    return 0;
}
