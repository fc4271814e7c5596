#pragma once
#include <cstdint>

#include "core/ItemInterfaces.h"

// What every network (the share announcers, uploads) takes for an item's share flags: its
// PROP_FLAGS, or 0 while it lies in a folder the user has not confirmed (PROP_UNCONFIRMED).
// Such a file is neither announced, nor served, nor found, until its folder is confirmed.
uint32_t NetworkShareFlags(IItemProperties& item);

// The item answers PROP_UNCONFIRMED with a nonzero value.
bool IsUnconfirmed(IItemProperties& item);
