/*
 * Translates between stored values and radio ids by position in the header's tables: a value is
 * the index of its radio.
 */
#include "settings/SettingsRadios.h"

#include "core/LocalConnectionType.h"
#include "core/SettingsStore.h"
#include "peernet/HostCache.h"

namespace {

// Searches the table because the ids have a gap: 1070 is value 2, not 4.
template <size_t N>
std::optional<int> ValueOf(const int (&radios)[N], std::optional<int> radio) {
    if (!radio) return std::nullopt;
    for (size_t v = 0; v < N; ++v)
        if (radios[v] == *radio) return static_cast<int>(v);
    return std::nullopt;
}

// The bound follows the table's length: among the six locations 5 gives 1073, while 6 falls back
// to 1066, as a negative value does.
template <size_t N>
int RadioOf(const int (&radios)[N], int32_t value) {
    if (value < 1 || value >= static_cast<int32_t>(N)) return radios[0];
    return radios[value];
}

}  // namespace

int ConnectionTypeRadio(int32_t value) {
    return RadioOf(kConnectionTypeRadios, value);
}

void SaveConnectionTypeRadios(std::optional<int> radio, CSettingsStore& settings) {
    if (std::optional<int> value = ValueOf(kConnectionTypeRadios, radio))
        settings.Set(kLocalConnectionType, *value);
}

int LocationRadio(int32_t value) {
    return RadioOf(kLocationRadios, value);
}

void SaveLocationRadios(std::optional<int> radio, CSettingsStore& settings) {
    settings.Set(CHostCache::kLocation, ValueOf(kLocationRadios, radio).value_or(0));
}
