/*
 * Edits the launch table as one flat vector of texts, where entry k starts at k * kPerEntry and
 * its first text is the title. Texts after the last complete entry are ignored by lookups. The
 * edits change only the vector; WriteLaunchSettings carries it into the settings.
 */
#include "settings/LaunchTable.h"

#include "core/SettingsStore.h"

namespace {

constexpr size_t kPerEntry = CLaunchList::kTextsPerTool;

size_t CompleteEntries(const std::vector<std::string>& texts) {
    return texts.size() / kPerEntry;
}

}  // namespace

std::vector<std::string> LaunchTitles(const std::vector<std::string>& texts) {
    std::vector<std::string> titles;
    for (size_t k = 0; k < CompleteEntries(texts); ++k) titles.push_back(texts[k * kPerEntry]);
    return titles;
}

std::optional<size_t> FindLaunchEntry(const std::vector<std::string>& texts,
                                      std::string_view title) {
    for (size_t k = 0; k < CompleteEntries(texts); ++k)
        if (texts[k * kPerEntry] == title) return k;
    return std::nullopt;
}

bool SaveLaunchEntry(std::vector<std::string>& texts, const LaunchTool& entry) {
    if (entry.title.empty()) return false;
    // An unknown title gets the index after the complete entries. With 14 texts k is 2: the
    // leftover texts 12 and 13 are overwritten and the table grows to 18. With 96 texts k is 16,
    // which would need 102, so it is refused.
    const size_t k = FindLaunchEntry(texts, entry.title).value_or(CompleteEntries(texts));
    if ((k + 1) * kPerEntry > CLaunchList::kMaxTexts) return false;
    if (texts.size() < (k + 1) * kPerEntry) texts.resize((k + 1) * kPerEntry);
    std::string* t = &texts[k * kPerEntry];
    t[0] = entry.title;
    t[1] = entry.extensions;
    t[2] = entry.action;
    t[3] = entry.command;
    t[4] = entry.parameters;
    t[5] = entry.folder;
    return true;
}

bool DeleteLaunchEntries(std::vector<std::string>& texts, std::string_view title) {
    bool deleted = false;
    // Going backwards keeps the indices still to be visited valid after an erase.
    for (size_t k = CompleteEntries(texts); k-- > 0;) {
        if (texts[k * kPerEntry] != title) continue;
        const auto first = texts.begin() + static_cast<std::ptrdiff_t>(k * kPerEntry);
        texts.erase(first, first + kPerEntry);
        deleted = true;
    }
    return deleted;
}

void WriteLaunchSettings(const std::vector<std::string>& texts, CSettingsStore& settings) {
    for (size_t n = 0; n < CLaunchList::kMaxTexts; ++n) {
        const KeyedSetting<StringSetting> key = kLaunchSetting(static_cast<int>(n));
        if (n < texts.size()) {
            settings.Set(key, texts[n]);
        } else {
            // Without this, keys of a formerly longer table would outlive a deletion.
            settings.Remove(key.Key());
        }
    }
}
