/*
 * Supplies the rules for a test server's line and leaves splitting, checking and storing to the
 * shared EntryLines functions. Check and commit use the same kRules, so both judge a line alike.
 */
#include "settings/TestHostLines.h"

#include "settings/ConnectionTest.h"

namespace {

constexpr int kTextBlank = 8132;
constexpr int kTextPort = 8133;
constexpr int kTextTooLong = 8134;
constexpr int kTextBadByte = 8135;
constexpr int kTextTooMany = 8136;

bool HostNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

int EntryProblem(std::string_view host) {
    if (host.size() > kMaxTestHostBytes) return kTextTooLong;
    // Tested before the bytes, because a colon is no host name byte either and would otherwise get
    // the general message instead of the one about ports.
    if (host.find(':') != std::string_view::npos) return kTextPort;
    for (char c : host)
        if (!HostNameByte(c)) return kTextBadByte;
    return TypedTargetProblem(host);
}

constexpr EntryLinesRules kRules{.entryProblem = EntryProblem,
                                 .blankSlot = kTextBlank,
                                 .maxEntries = CConnectionTest::kMaxHosts,
                                 .tooManySlot = kTextTooMany};

}  // namespace

EntryLinesCheck CheckTestHostLines(std::string_view lines) {
    return CheckEntryLines(lines, kRules);
}

bool CommitTestHostLines(std::string_view lines, CSettingsStore& settings, std::string& problem) {
    // CommitEntryLines reports a change here, which this page's caller is not told.
    bool changed = false;
    return CommitEntryLines(lines, kRules, settings, CConnectionTest::kTestHosts, changed, problem);
}
