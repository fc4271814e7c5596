/*
 * Converts between what the network pages show and what the settings store, cleaning login texts
 * and mapping list items to numbers and back.
 */
#include "settings/NetworkPageValues.h"

#include "core/SettingsStore.h"
#include "opennap/OpenNapServer.h"
#include "settings/WizardSettings.h"

std::string CleanOpenNapLogin(std::string_view typed) {
    return CleanLoginText(typed, kOpenNapLoginChars, false);
}

std::string CleanOpenNapPassword(std::string_view typed) {
    return CleanLoginText(typed, kOpenNapLoginChars, true);
}

void StoreOpenNapLogins(std::string_view login, std::string_view password,
                        CSettingsStore& settings) {
    if (const std::string name = CleanOpenNapLogin(login); !name.empty())
        settings.Set(kOpenNapDefaultLogin, name);
    settings.Set(kOpenNapDefaultPassword, CleanOpenNapPassword(password));
}

int DutyCycleItem(int32_t stored) {
    if (stored >= 90) return 0;
    if (stored < 50) return 5;
    // Rounds down to a listed step: 89 gives 10 / 10 = 1 (80%), and 50 gives 49 / 10 = 4 (50%).
    return (99 - stored) / 10;
}

int32_t DutyCycleOfItem(int item) {
    return item >= 0 && item <= 4 ? 90 - 10 * item : 40;
}

int SearchPriorityItem(int32_t stored) {
    return stored >= 1 && stored <= 3 ? stored : 0;
}

int32_t SearchPriorityOfItem(int item) {
    return item >= 0 && item <= 2 ? item : 3;
}

std::optional<int> BandwidthItem(uint32_t primaryLimit) {
    // The first item within half a step wins: 8500 gives item 1, 8501 item 2, 15501 none. Limits
    // below 7000 give item 0.
    for (int item = 0; item < kBandwidthItems; ++item)
        if (primaryLimit <= BandwidthOfItem(item) + 500) return item;
    return std::nullopt;
}

uint32_t BandwidthOfItem(int item) {
    return 7000 + 1000 * static_cast<uint32_t>(item);
}
