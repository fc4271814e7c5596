#pragma once
// The one search-id counter of the program: the search windows and the downloads' automatic
// source searches draw from it, so that a result's id names exactly one of them.
#include <cstdint>

// The current value, then one more; after 0xffffffff comes 1, so 0 is never an id.
uint32_t NextSearchId();
// Tests: the value the next draw returns (0 is taken as 1).
void SetNextSearchIdForTest(uint32_t next);
