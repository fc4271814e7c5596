#pragma once
// Radio groups that the setup wizard and the settings pages share, by the ids their controls
// carry: the connection type (1066 to 1078) and the location (1066 to 1073). A radio id of none
// means no radio of the group is selected.
#include <cstdint>
#include <optional>

class CSettingsStore;

// The connection type's radios in value order: 0 Unknown, 1 14.4K dial-up ... 10 T3 or faster.
inline constexpr int kConnectionTypeRadios[] = {1066, 1067, 1070, 1071, 1072, 1073,
                                                1074, 1075, 1076, 1077, 1078};
// The location's radios in value order: 0 North America ... 5 Africa.
inline constexpr int kLocationRadios[] = {1066, 1067, 1070, 1071, 1072, 1073};

// The radio that shows a stored "LocalConnectionType": 1 to 10 their radio, anything else 1066.
int ConnectionTypeRadio(int32_t value);
// Writes "LocalConnectionType" for the selected radio; nothing when none (or no radio of the
// group) is selected.
void SaveConnectionTypeRadios(std::optional<int> radio, CSettingsStore& settings);

// The radio that shows a stored "ZOLP_Location": 1 to 5 their radio, anything else 1066.
int LocationRadio(int32_t value);
// Writes "ZOLP_Location": the selected radio's value, 0 for 1066, none or any other id.
void SaveLocationRadios(std::optional<int> radio, CSettingsStore& settings);
