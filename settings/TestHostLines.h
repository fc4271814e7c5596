#pragma once
// The connection test's servers as the peer-network page edits them: one host name or address a
// line, stored in "ConnectionTestHosts" separated by blanks, checked line by line before anything
// is stored (EntryLines shows the stored list). The setup wizard's test page reads the list when
// it opens.
#include <string>
#include <string_view>

#include "settings/EntryLines.h"

class CSettingsStore;

// The stored form of the lines, or the problem of the first bad one: a name with a port, a
// blank or a byte no host name holds, one longer than kMaxTestHostBytes, a host that would never
// be dialled (loopback, or no single host), more than CConnectionTest::kMaxHosts servers.
EntryLinesCheck CheckTestHostLines(std::string_view lines);
inline constexpr size_t kMaxTestHostBytes = 255;

// The commit of the page's field: a good list that differs from the stored one is stored. False,
// with the problem, for a bad line; nothing is stored then.
bool CommitTestHostLines(std::string_view lines, CSettingsStore& settings, std::string& problem);
