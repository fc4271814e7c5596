#pragma once
#include <cstdint>

// Result codes of the item object model; a negative value is a failure.
using ItemResult = int32_t;

constexpr ItemResult S_OK = 0;
// Done, stop asking the other parts (commands, clicks, menus, saving); for SortChildren:
// nothing to do.
constexpr ItemResult HANDLED = 1;
constexpr ItemResult E_NOTIMPL = static_cast<ItemResult>(0x80004001u);
constexpr ItemResult E_NOINTERFACE = static_cast<ItemResult>(0x80004002u);
constexpr ItemResult E_FAIL = static_cast<ItemResult>(0x80004005u);

// True when a walk over an object's parts must stop: the code is non-negative or E_FAIL.
constexpr bool IsFinalResult(ItemResult code) {
    return code >= 0 || code == E_FAIL;
}
