#pragma once
// How far one step of a number field's arrows moves while the arrow is held: a table of (seconds
// held, increment) pairs in rising time.
#include <cstdint>
#include <span>

struct SpinAcceleration {
    uint32_t seconds;
    int32_t increment;
};

// The increment of the last pair whose time has come; the first pair's before any has (a single
// click moves by it); 1 for an empty table.
int32_t AcceleratedIncrement(std::span<const SpinAcceleration> table, uint64_t heldMs);
