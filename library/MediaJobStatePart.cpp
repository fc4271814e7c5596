/*
 * Maps two property ids to two plain fields; any other id gives E_NOTIMPL and writes nothing.
 */
#include "library/MediaJobStatePart.h"

#include "core/LibraryIds.h"

ItemResult CMediaJobStatePart::Get(uint32_t id, uint32_t* out) const {
    if (id == PROP_INFO_QUEUED) {
        *out = queued;
    } else if (id == PROP_INFO_ACTIVE) {
        *out = active;
    } else {
        return E_NOTIMPL;
    }
    return S_OK;
}

ItemResult CMediaJobStatePart::Store(uint32_t id, uint32_t value, uint32_t* previous) {
    uint32_t* field = id == PROP_INFO_QUEUED ? &queued : id == PROP_INFO_ACTIVE ? &active : nullptr;
    // Store hands back the old value, so a caller can work out the change.
    if (!field) return E_NOTIMPL;
    *previous = *field;
    *field = value;
    return S_OK;
}
