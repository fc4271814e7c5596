/*
 * Looks up a quick button's caption in the settings, with its language text as the default.
 */
#include "search/SearchSettings.h"

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"

std::string ReadQuickCaption(const CSettingsStore* settings, size_t button) {
    // A button above 2 throws std::out_of_range here, even without a store.
    const std::string def = LangText(kSearchQuickCaptionSlots.at(button));
    const StringSetting caption{kSearchQuickCaptionKeys.at(button), def.c_str()};
    return settings ? settings->Get(caption) : def;
}
