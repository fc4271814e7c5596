/*
 * Holds the arithmetic between stored transfer and bandwidth settings and what the pages show.
 * Limits are computed wide and cut to the typed maximum before they become 32-bit field values.
 * The list functions come in pairs, one from a stored value to an item and one back, and a pair
 * must keep the same offset and length.
 */
#include "settings/TransferPages.h"

#include <algorithm>

#include "core/RiskyFileWarning.h"
#include "core/SettingsStore.h"
#include "net/BandwidthThrottle.h"
#include "search/SearchSettings.h"
#include "transfers/Download.h"
#include "transfers/DownloadSource.h"
#include "transfers/UploadConnection.h"

namespace {

constexpr int kIntervalItems = 20;
constexpr int kAveragingItems = 14;
constexpr int32_t kShortestAveraging = 2;
// A typed outgoing limit may be this much below the throttle's minimum.
constexpr uint64_t kTypedOutgoingSlack = 1000;

// The cut comes before the cast, so the result is never negative.
int32_t FieldValue(uint64_t value) {
    return static_cast<int32_t>(std::min<uint64_t>(value, kThrottleTypedMax));
}

}  // namespace

const std::array<TimedCleanup, 5> kTransferCleanups = {{
    {CDownloadSource::kPurgeIdle, CDownloadSource::kPurgeIdleSeconds},
    {CDownload::kAutoClearIncomplete, CDownload::kAutoClearIncompleteSeconds},
    {CDownload::kAutoClearComplete, CDownload::kAutoClearCompleteSeconds},
    {CUploadConnection::kAutoClearIncomplete, CUploadConnection::kAutoClearIncompleteSeconds},
    {CUploadConnection::kAutoClearComplete, CUploadConnection::kAutoClearCompleteSeconds},
}};

const std::array<IntSetting, 4> kTransferTimeouts = {{
    {"Transfer_PendingDownloadTimeout", 45},
    {"Transfer_RunningDownloadTimeout", 45},
    {"Transfer_PendingUploadTimeout", 45},
    {"Transfer_RunningUploadTimeout", 45},
}};

void ResetTransferDefaults(CSettingsStore& settings) {
    for (const TimedCleanup& c : kTransferCleanups) {
        settings.Set(c.seconds, c.seconds.def);
        settings.Set(c.enabled, c.enabled.def);
    }
    for (const IntSetting& t : kTransferTimeouts) settings.Set(t, t.def);
    settings.Set(kSearchSwitchToTransfers, true);
    settings.Set(kBrowseSwitchToTransfers, true);
    // The run setting is removed from the store rather than set to a default, while the permanent
    // one is written as 0.
    settings.Remove(kRunSuppressVirusWarning.key);
    settings.Set(kPermSuppressVirusWarning, 0);
    settings.Set(CDownload::kDefaultExpanded, false);
}

int KickdownSpecItem(int32_t stored) {
    // The cast drops the upper half and the sign: 65539 shows item 3, and -1 becomes 65535 and
    // shows item 10.
    const uint16_t low = static_cast<uint16_t>(stored);
    return low > 10 ? 10 : low;
}

ThrottleMinimums ThrottleShownMinimums(bool primary, uint32_t primaryLimit) {
    const CBandwidthThrottle::Limits least =
        CBandwidthThrottle::MinimumLimits(primary, primaryLimit);
    return {FieldValue(least.incoming), FieldValue(least.outgoing)};
}

ThrottleMinimums ThrottleTypedMinimums(bool primary, uint32_t primaryLimit) {
    const CBandwidthThrottle::Limits least =
        CBandwidthThrottle::MinimumLimits(primary, primaryLimit);
    // The slack comes off before the cut to the typed maximum; a throttle minimum of 2000 gives
    // 1000 here.
    return {FieldValue(least.incoming), FieldValue(least.outgoing - kTypedOutgoingSlack)};
}

int32_t ShownThrottleLimit(int32_t stored, int32_t shownMinimum) {
    // A negative stored number is an unsigned limit beyond the maximum.
    const uint32_t limit = static_cast<uint32_t>(stored);
    // The maximum is applied first and the minimum last. A stored -1 is read as 4294967295 and
    // shown as 100000000; a stored 500 with a minimum of 2000 is shown as 2000.
    return std::max(FieldValue(limit), shownMinimum);
}

void RaiseStoredThrottleLimits(CSettingsStore& settings, bool primary, uint32_t primaryLimit) {
    const ThrottleMinimums shown = ThrottleShownMinimums(primary, primaryLimit);
    settings.Set(
        CBandwidthThrottle::kIncomingLimit,
        ShownThrottleLimit(settings.Get(CBandwidthThrottle::kIncomingLimit), shown.incoming));
    settings.Set(
        CBandwidthThrottle::kOutgoingLimit,
        ShownThrottleLimit(settings.Get(CBandwidthThrottle::kOutgoingLimit), shown.outgoing));
}

int ThrottleIntervalItem(int32_t counterLimit) {
    // Limits 0 and 1 share the first item, so a stored 0 comes back from CounterLimitOfItem as 1.
    if (counterLimit == 0 || counterLimit == 1) return 0;
    if (counterLimit >= 2 && counterLimit <= kIntervalItems) return counterLimit - 1;
    return 3;
}

int32_t CounterLimitOfItem(int item) {
    // An item of -1, as a list without a selection gives, counts as the first and yields 1; items
    // past the end yield 20.
    return std::clamp(item, 0, kIntervalItems - 1) + 1;
}

int AveragingItem(int32_t seconds) {
    if (seconds >= kShortestAveraging && seconds < kShortestAveraging + kAveragingItems)
        return seconds - kShortestAveraging;
    // Item 2 turns back into 4 seconds in AveragingSecondsOfItem.
    return 2;
}

int32_t AveragingSecondsOfItem(int item) {
    return std::clamp(item, 0, kAveragingItems - 1) + kShortestAveraging;
}
