#pragma once
// The launching page's edits of the launch table (CLaunchList's texts, six to an entry): the
// titles it lists, saving and deleting an entry by title, and the rewrite of the settings
// "LaunchSetting_0" to "LaunchSetting_99" from the table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/LaunchList.h"

class CSettingsStore;

// The titles of the complete entries, in table order.
std::vector<std::string> LaunchTitles(const std::vector<std::string>& texts);
// The first complete entry with exactly this title (case-sensitive).
std::optional<size_t> FindLaunchEntry(const std::vector<std::string>& texts,
                                      std::string_view title);
// Writes the entry over the first complete entry of its title, or else right after the last
// complete entry (growing the table with empty texts). False, with nothing changed, for an
// empty title or when a new entry would lie past the 100 texts that are kept.
bool SaveLaunchEntry(std::vector<std::string>& texts, const LaunchTool& entry);
// Removes the six texts of every complete entry with exactly this title; false when none had it.
bool DeleteLaunchEntries(std::vector<std::string>& texts, std::string_view title);
// Key n = text n for n = 0 to 99, and the keys past the table's end are removed.
void WriteLaunchSettings(const std::vector<std::string>& texts, CSettingsStore& settings);
