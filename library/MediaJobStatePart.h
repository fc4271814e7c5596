#pragma once
#include <cstdint>

#include "core/ResultCodes.h"

// A library file's place in the media-information worker's queue: PROP_INFO_QUEUED while it
// waits, PROP_INFO_ACTIVE while it is read. The folders above add them up.
struct CMediaJobStatePart {
    uint32_t queued = 0;
    uint32_t active = 0;
    ItemResult Get(uint32_t id, uint32_t* out) const;
    ItemResult Store(uint32_t id, uint32_t value, uint32_t* previous);
};
