#pragma once
// What the OpenNap and peer-network settings pages compute: the login texts as stored and the
// drop-down items of the peer network's search thread and bandwidth (the throttle limits the
// bandwidth choice raises are RaiseStoredThrottleLimits of TransferPages.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CSettingsStore;

// The default login and password hold at most this many characters.
inline constexpr size_t kOpenNapLoginChars = 32;
// Blanks become '_', double quotes apostrophes, then the first 32 characters without control
// characters.
std::string CleanOpenNapLogin(std::string_view typed);
// The first 32 characters, blanks made '_' and double quotes apostrophes.
std::string CleanOpenNapPassword(std::string_view typed);
// The commit of the two fields: a login that cleans to nothing is not stored (the field shows
// the stored one again); the password is stored as cleaned, and an empty one means what its
// label says: a random password at every login.
void StoreOpenNapLogins(std::string_view login, std::string_view password,
                        CSettingsStore& settings);

// The duty-cycle list: "90%" (item 0) down to "40%" (item 5). A stored value selects the item
// at or below it (90 and above item 0, below 50 item 5); an item stores its value, none or an
// unknown one 40.
int DutyCycleItem(int32_t stored);
int32_t DutyCycleOfItem(int item);
// The priority list: idle, lowest, below normal, normal (items 0-3). A stored 1-3 selects its
// item, anything else idle; items 0-2 store themselves, any other 3.
int SearchPriorityItem(int32_t stored);
int32_t SearchPriorityOfItem(int item);

// The bandwidth list: "7 KB/s OUT" (item 0) to "15 KB/s OUT" (item 8), 7000 + 1000 x item bytes
// a second. A limit selects the nearest item up to half a step above 15000, else none.
inline constexpr int kBandwidthItems = 9;
std::optional<int> BandwidthItem(uint32_t primaryLimit);
uint32_t BandwidthOfItem(int item);
