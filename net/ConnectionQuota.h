#pragma once
// One direction of a connection as the bandwidth throttle sees it: its quota class and weight,
// which the throttle reads to share its budgets out, and the allowance it grants. The connection
// asks it how much may move and tells it what moved; the throttle's shares set the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "net/Throttle.h"

// `throttled` is set by the throttle's SetThrottleFlags: its budget step shares allowances only
// among the connections it flagged.
struct ConnectionQuota {
    bool throttled = false;
    QuotaClass quotaClass = QuotaClass::None;
    uint32_t weight = 100;
    uint32_t starvedWeight = 0;  // the throttle's share bookkeeping
    uint32_t allowance = 0;      // bytes that may still move while throttled
    int category = 0;            // bandwidth-monitor category, 0..9

    // How many of want bytes may move now.
    size_t Allowed(size_t want) const { return throttled && want > allowance ? allowance : want; }
    // Throttled with nothing left: the direction waits for the next share.
    bool Waiting() const { return throttled && allowance == 0; }
    void Spend(uint32_t bytes) { allowance -= std::min(bytes, allowance); }
};
