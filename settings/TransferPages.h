#pragma once
// What the file-transfer, queuing and bandwidth pages of the Settings window compute: the fields
// they keep in range, the defaults "Reset Defaults" restores, the list items of stored values
// and the minimums of the bandwidth limits.
#include <array>
#include <cstdint>

#include "core/Setting.h"
#include "core/SpinAcceleration.h"

class CSettingsStore;

// A clean-up after so many seconds, and whether it is on.
struct TimedCleanup {
    BoolSetting enabled;
    IntSetting seconds;
};
// In the page's order: purge inactive download sources, clear incomplete and complete
// downloads, clear incomplete and complete uploads.
extern const std::array<TimedCleanup, 5> kTransferCleanups;
// Kept and shown by the page only: pending and running download, pending and running upload
// time-outs.
extern const std::array<IntSetting, 4> kTransferTimeouts;
inline constexpr int32_t kCleanupSecondsMin = 5;
inline constexpr int32_t kCleanupSecondsMax = 5000;
inline constexpr int32_t kTransferTimeoutMin = 30;
inline constexpr int32_t kTransferTimeoutMax = 300;

// "Reset Defaults" of the file-transfer page: every clean-up and time-out at its default, both
// switch-to-transfers boxes on, new downloads collapsed, both risky-file suppressions off.
void ResetTransferDefaults(CSettingsStore& settings);

// The queuing page's numbers, 1 to 100.
inline constexpr int32_t kQueueValueMin = 1;
inline constexpr int32_t kQueueValueMax = 100;
// The item of the reported speed's list for a stored line type: the low 16 bits of the value,
// above 10 the last item.
int KickdownSpecItem(int32_t stored);

// The bandwidth limits in bytes per second: what a typed value may reach, and where the arrows
// stop.
inline constexpr int32_t kThrottleTypedMax = 100000000;
inline constexpr int32_t kThrottleStepMax = 10000000;
struct ThrottleMinimums {
    int32_t incoming;
    int32_t outgoing;
};
// The least limits the page shows: the throttle's own (CBandwidthThrottle::MinimumLimits; as a
// primary with the peer network's bandwidth R, (R + 2000) * 3 / 2 in and R + 2000 out, else
// 2000), at most the typed maximum.
ThrottleMinimums ThrottleShownMinimums(bool primary, uint32_t primaryLimit);
// The least limits a typed value or a step is raised to: the same, but 1000 less out (R + 1000,
// 1000 as a secondary); an outgoing limit between the two is stored as given and raised when the
// page shows again.
ThrottleMinimums ThrottleTypedMinimums(bool primary, uint32_t primaryLimit);
// A stored limit as the page shows it: at most the typed maximum, at least the shown minimum.
int32_t ShownThrottleLimit(int32_t stored, int32_t shownMinimum);
// Raises both stored throttle limits (15000 when missing) as the page shows them for the peer
// network's mode and limit, and stores them: what the bandwidth page does when it shows and the
// peer-network page's bandwidth choice.
void RaiseStoredThrottleLimits(CSettingsStore& settings, bool primary, uint32_t primaryLimit);
// The acceleration of the limits' arrows (seconds held, increment).
inline constexpr std::array<SpinAcceleration, 7> kThrottleArrowSteps = {
    {{1, 250}, {3, 500}, {5, 1000}, {8, 1500}, {8, 2000}, {11, 5000}, {13, 10000}}};

// The throttle interval's list: item n is (n + 1) * 50 ms, 20 items; a stored counter limit
// 0 or 1 shows item 0, 2 to 20 item value - 1, anything else item 3.
int ThrottleIntervalItem(int32_t counterLimit);
int32_t CounterLimitOfItem(int item);
// The bandwidth graph's averaging list: item n is n + 2 seconds, 14 items; anything outside 2 to
// 15 shows item 2 (4 seconds).
int AveragingItem(int32_t seconds);
int32_t AveragingSecondsOfItem(int item);
