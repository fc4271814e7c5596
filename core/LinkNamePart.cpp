/*
 * Reads and writes an object's name through its link in the container, with Name fetching the
 * link's interface again whenever the link differs from the cached one.
 */
#include "core/LinkNamePart.h"

#include "core/ItemPtr.h"
#include "core/MembershipPart.h"
#include "core/PropertyIds.h"

IChildName* CLinkNamePart::Name(CMembershipPart& member) {
    IChildLink* link = member.Link();
    if (link != m_link) {
        m_link = link;
        m_name = QueryPtr<IChildName>(link).Get();  // the link's count is no count
    }
    return m_name;
}

ItemResult CLinkNamePart::GetText(CMembershipPart& member, uint32_t id, std::string* out) {
    if (id != PROP_NAME) return E_NOTIMPL;
    IChildName* name = Name(member);
    return name ? name->GetName(out) : E_FAIL;
}

ItemResult CLinkNamePart::StoreText(CMembershipPart& member, uint32_t id, std::string_view text,
                                    std::string* previous) {
    if (id != PROP_NAME) return E_NOTIMPL;
    IChildName* name = Name(member);
    if (!name) return E_FAIL;
    // The old name has to be read before SetName replaces it; a failed read does not stop the
    // renaming.
    std::string old;
    if (name->GetName(&old) < 0) old.clear();
    name->SetName(text);
    *previous = std::move(old);
    return S_OK;
}
