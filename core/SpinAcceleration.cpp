/*
 * Scans the whole table without stopping early, so of the rows already due the last one listed
 * wins.
 */
#include "core/SpinAcceleration.h"

int32_t AcceleratedIncrement(std::span<const SpinAcceleration> table, uint64_t heldMs) {
    if (table.empty()) return 1;
    int32_t increment = table.front().increment;
    for (const SpinAcceleration& step : table)
        if (heldMs >= uint64_t{step.seconds} * 1000) increment = step.increment;
    return increment;
}
