/*
 * Presents the attached state of a member's link as a property, calling Attach or Detach only when
 * a store changes that state.
 */
#include "core/AttachedPropertyPart.h"

#include "core/MembershipPart.h"
#include "core/PropertyIds.h"

ItemResult CAttachedPropertyPart::GetValue(CMembershipPart& member, uint32_t id, uint32_t* out) {
    if (id != PROP_ATTACHED) return E_NOTIMPL;
    IChildLink* link = member.Link();
    *out = (link && link->IsAttached()) ? 1 : 0;
    return S_OK;
}

ItemResult CAttachedPropertyPart::StoreValue(CMembershipPart& member, uint32_t id, uint32_t value,
                                             uint32_t* previous) {
    if (id != PROP_ATTACHED) return E_NOTIMPL;
    IChildLink* link = member.Link();
    bool current = link && link->IsAttached();
    // Any nonzero value means attached, so storing 5 on an attached link does nothing and reports
    // 1 as previous. On failure previous is not written.
    if (current && value == 0) {
        if (link->Detach() < 0) return E_FAIL;
    } else if (!current && value != 0) {
        if (!link || link->Attach() < 0) return E_FAIL;
    }
    *previous = current ? 1 : 0;
    return S_OK;
}
