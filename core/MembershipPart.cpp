#include "core/MembershipPart.h"

#include <cstddef>

#include "core/ChildCollection.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"

CMembershipPart* CMembershipNode::Owner() {
    // The node is always the m_node of a CMembershipPart; keeping no owner pointer keeps
    // every member object one word smaller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t offset = offsetof(CMembershipPart, m_node);
#pragma GCC diagnostic pop
    return reinterpret_cast<CMembershipPart*>(reinterpret_cast<char*>(this) - offset);
}

ItemResult CMembershipNode::SetLink(IChildLink* link) {
    if (m_link == link) return S_OK;
    CMembershipPart* owner = Owner();
    // A member that moves gives its old container back the reference it held: the old
    // link is detached (its watchers hear of it) before it is unlinked. Detaching may drop
    // the last reference on the object, so the object is held until the move is done.
    CSelfHold<CMembershipPart> hold(*owner);
    while (m_link && m_link != link) {
        IChildLink* old = m_link;
        if (old->IsAttached()) old->Detach();
        if (m_link != old) continue;  // the detach moved us already
        m_link = nullptr;
        old->Unlink();
    }
    m_link = link;
    owner->OnLinkChanged();
    return S_OK;
}

ItemResult CMembershipNode::OnAttached() {
    return Owner()->OnMembershipAttached();
}
ItemResult CMembershipNode::OnDetached() {
    return Owner()->OnMembershipDetached();
}
IObject* CMembershipNode::GetObject() {
    return Owner()->Identity();
}
ItemResult CMembershipNode::OnRefresh() {
    return Owner()->OnMembershipRefresh();
}

ItemResult CMembershipNode::OnParentKeyedTextChanged(std::string_view key, uint32_t newValue,
                                                     uint32_t oldValue) {
    return Owner()->ParentKeyedTextChanged(key, newValue, oldValue);
}
ItemResult CMembershipNode::OnParentTextChanged(uint32_t id, std::string_view oldText,
                                                std::string_view newText) {
    return Owner()->ParentTextChanged(id, oldText, newText);
}
ItemResult CMembershipNode::OnParentValueChanged(uint32_t id, uint32_t newValue,
                                                 uint32_t oldValue) {
    return Owner()->ParentValueChanged(id, newValue, oldValue);
}

CMembershipPart::~CMembershipPart() {
    // An attached link holds a reference on us, so by now the link is only linked.
    if (IChildLink* link = m_node.m_link) {
        m_node.m_link = nullptr;
        link->Unlink();
    }
}

ItemResult CMembershipPart::GetParent(IObject** out) {
    IChildLink* link = m_node.m_link;
    IObject* container = link ? link->GetContainer() : nullptr;
    HandOut(container, out);
    return container ? S_OK : E_FAIL;
}

IObject* CMembershipPart::NextSibling() {
    IChildLink* link = m_node.m_link;
    IChildLink* next = link ? link->GetNext() : nullptr;
    return next ? next->GetObject() : nullptr;
}

ItemResult CMembershipPart::OnMembershipDetached() {
    if (CChildCollection* own = OwnCollection()) own->Close();
    return S_OK;
}

ItemResult CMembershipPart::OnMembershipRefresh() {
    if (CChildCollection* own = OwnCollection()) own->BroadcastRefresh();
    AnnounceAttachedState();
    return S_OK;
}
