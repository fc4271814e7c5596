#pragma once
#include <cstdint>

#include "core/ItemInterfaces.h"

class CMembershipPart;

// PROP_ATTACHED (2) of every member, read from and written to its own link. A store step of
// the object's set walk: it hands back the state it replaces, and the set walk notifies.
class CAttachedPropertyPart {
  public:
    // 1 when the object has a link and it is attached, else 0; other ids E_NOTIMPL.
    static ItemResult GetValue(CMembershipPart& member, uint32_t id, uint32_t* out);
    // Attaches (nonzero) or detaches (0) the link when the state differs; E_FAIL without a
    // link or when that fails.
    static ItemResult StoreValue(CMembershipPart& member, uint32_t id, uint32_t value,
                                 uint32_t* previous);
};
