#pragma once
// The cache hosts as the peer-network page edits them: one "host:UDP port:TCP port" a line,
// stored in "ZOLP_CacheHosts" in the form the host cache reads (the entries separated by
// blanks), checked line by line before anything is stored.
#include <string>
#include <string_view>

#include "settings/EntryLines.h"

class CSettingsStore;
class IPeerNetControl;

// The stored list as the page shows it: each entry on a line of its own.
std::string CacheHostLines(std::string_view stored);

// The stored form of the lines, or the problem of the first bad one. Blank lines and the blanks
// around an entry are passed over. A host that would never be dialled (loopback, or no single
// host) is refused as well: the host cache drops it unasked.
using CacheHostCheck = EntryLinesCheck;
CacheHostCheck CheckCacheHostLines(std::string_view lines);

// The commit of the page's field: a good list that differs from the stored one is stored and the
// peer network (when there is one) reads it at once. False, with the problem, for a bad line;
// nothing is stored then.
bool CommitCacheHostLines(std::string_view lines, CSettingsStore& settings, IPeerNetControl* peer,
                          std::string& problem);
