/*
 * Ties one member to its container: it reorders or removes the entry in the container's list,
 * attaches and detaches the member, keeps its place in the name index and passes the member's
 * changes up to the container's handlers. The relay and notify calls all go through ToContainer. A
 * handler may drop the link while it runs, so methods that call out copy what they still need into
 * locals and hold the container first.
 */
#include "core/ChildLink.h"

#include <algorithm>

#include "core/ChildCollection.h"
#include "core/HeapObject.h"
#include "core/PropertyIds.h"

// The address is stored with its low bit clear, so a new link starts detached; this relies on the
// container's address being even.
CChildLink::CChildLink(CChildCollection* container, IChildNode* member)
    : m_member(member), m_container(reinterpret_cast<uintptr_t>(container)) {}

CChildLink::~CChildLink() = default;

ItemResult CChildLink::MoveUp() {
    CChildCollection* c = Container();
    // The first entry has no predecessor, so moving it up fails, as does moving a link without a
    // container.
    WalkListHook* prev = c ? c->m_members.Prev(this) : nullptr;
    if (!prev) return E_FAIL;
    c->m_members.MoveBefore(this, prev);
    return S_OK;
}

ItemResult CChildLink::MoveDown() {
    CChildCollection* c = Container();
    WalkListHook* next = c ? c->m_members.Next(this) : nullptr;
    if (!next) return E_FAIL;
    // Putting the next entry before this one swaps the two: in A, B, C, moving A down gives B, A,
    // C.
    c->m_members.MoveBefore(next, this);
    return S_OK;
}

ItemResult CChildLink::MoveFirst() {
    CChildCollection* c = Container();
    if (!c || !c->m_members.Prev(this)) return E_FAIL;
    c->m_members.MoveBefore(this, c->m_members.First());
    return S_OK;
}

ItemResult CChildLink::MoveLast() {
    CChildCollection* c = Container();
    // A link that is already last gets E_FAIL and the order stays as it was.
    if (!c || !c->m_members.Next(this)) return E_FAIL;
    c->m_members.MoveBefore(this, nullptr);
    return S_OK;
}

IChildLink* CChildLink::GetNext() {
    CChildCollection* c = Container();
    return c ? c->NextLink(this) : nullptr;
}

ItemResult CChildLink::Unlink() {
    CChildCollection* c = Container();
    // A link that is in no list is left alone and not destroyed, and the call still succeeds.
    if (!c || !InList()) return S_OK;
    c->m_members.Remove(this);  // moves every walk standing here past this entry
    // The index holds plain pointers to links, so this one has to leave it before the delete
    // below.
    if (m_name) c->EraseName(this);
    --c->m_count;
    // Fetched while the link is still alive; the reference taken for the link is given back only
    // after the link is gone.
    IObject* container = c->Identity();
    delete this;
    container->Release();  // may destroy the container
    return S_OK;
}

ItemResult CChildLink::Attach() {
    if (IsAttached()) return E_FAIL;
    // Set before any handler runs, so a nested Attach fails instead of taking a second reference
    // on the member.
    SetAttached(true);
    // The handlers may unlink this link; from here on only the locals are used.
    CChildCollection* c = Container();
    IChildNode* node = m_member;
    CSelfHold<CChildCollection> hold(*c);
    IObject* member = node->GetObject();
    // Detach gives this reference back.
    if (member) member->AddRef();
    c->OnMemberAttach(member);
    node->OnAttached();
    return S_OK;
}

ItemResult CChildLink::Detach() {
    if (!IsAttached()) return E_FAIL;
    SetAttached(false);
    CChildCollection* c = Container();
    IChildNode* node = m_member;
    // The Release at the end may unlink this link and drop its reference on the container, so the
    // hold keeps the container alive until the return.
    CSelfHold<CChildCollection> hold(*c);
    IObject* member = node->GetObject();
    // Both handlers run while the reference from Attach still keeps the member alive.
    c->OnMemberDetach(member);
    node->OnDetached();
    if (member) member->Release();  // may destroy the member, which unlinks this link
    return S_OK;
}

IObject* CChildLink::GetObject() {
    return m_member->GetObject();
}

IObject* CChildLink::GetContainer() {
    CChildCollection* c = Container();
    return c ? c->Identity() : nullptr;
}

IChildLink* CChildLink::NextNamed() {
    if (!m_name) return nullptr;
    const std::vector<CChildLink*>& links = m_name->second;
    // The links stand oldest first, so the one before is the next older: with A, B, C, C answers B
    // and A answers null.
    auto pos = std::find(links.begin(), links.end(), this);
    return (pos == links.end() || pos == links.begin()) ? nullptr : *(pos - 1);
}

ItemResult CChildLink::SetName(std::string_view name) {
    CChildCollection* c = Container();
    if (!c) return E_FAIL;
    // The old entry goes first, so the link is indexed under one name at a time.
    if (m_name) c->EraseName(this);
    m_name = c->InsertName(this, name);
    return S_OK;
}

ItemResult CChildLink::GetName(std::string* out) {
    if (!m_name) return E_FAIL;
    *out = m_name->first;
    return S_OK;
}

IRefreshSink* CChildLink::RefreshSink() {
    // A query that finds nothing leaves the pointer null, so the next call asks again.
    if (!m_refresh) m_refresh = QueryPtr<IRefreshSink>(m_member);
    return m_refresh.Get();
}

IParentEvents* CChildLink::ParentEvents() {
    if (!m_parentEvents) m_parentEvents = QueryPtr<IParentEvents>(m_member);
    return m_parentEvents.Get();
}

// The container's handler may drop the link (and with it the link's reference on the
// container), so the container is held while it runs.
template <class Fn>
ItemResult CChildLink::ToContainer(Fn&& fn) {
    // Without a container there is nobody to tell, and that counts as success.
    CChildCollection* c = Container();
    if (!c) return S_OK;
    CSelfHold<CChildCollection> hold(*c);
    return fn(*c);
}

ItemResult CChildLink::RelayKeyedText(IObject* member, std::string_view key,
                                      std::string_view oldText, std::string_view newText) {
    return ToContainer([&](CChildCollection& c) {
        return c.OnMemberRelayKeyedText(member, key, oldText, newText);
    });
}

ItemResult CChildLink::RelayKeyedValue(IObject* member, std::string_view key, uint32_t oldValue,
                                       uint32_t newValue) {
    return ToContainer([&](CChildCollection& c) {
        return c.OnMemberRelayKeyedValue(member, key, oldValue, newValue);
    });
}

ItemResult CChildLink::RelayText(IObject* member, uint32_t id, std::string_view oldText,
                                 std::string_view newText) {
    // The rename comes before the relay, so the container's handler already sees the new name. An
    // empty new name keeps the old one, and an unchanged name leaves the index alone.
    if (id == PROP_NAME && !newText.empty() && !(m_name && m_name->first == newText)) {
        SetName(newText);
    }
    return ToContainer(
        [&](CChildCollection& c) { return c.OnMemberRelayText(member, id, oldText, newText); });
}

ItemResult CChildLink::RelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                  uint32_t newValue) {
    return ToContainer(
        [&](CChildCollection& c) { return c.OnMemberRelayValue(member, id, oldValue, newValue); });
}

ItemResult CChildLink::NotifyKeyedText(IObject* member, std::string_view key,
                                       std::string_view oldText, std::string_view newText) {
    return ToContainer([&](CChildCollection& c) {
        return c.OnMemberNotifyKeyedText(member, key, oldText, newText);
    });
}

ItemResult CChildLink::NotifyKeyedValue(IObject* member, std::string_view key, uint32_t oldValue,
                                        uint32_t newValue) {
    return ToContainer([&](CChildCollection& c) {
        return c.OnMemberNotifyKeyedValue(member, key, oldValue, newValue);
    });
}

ItemResult CChildLink::NotifyText(IObject* member, uint32_t id, std::string_view oldText,
                                  std::string_view newText) {
    return ToContainer(
        [&](CChildCollection& c) { return c.OnMemberNotifyText(member, id, oldText, newText); });
}

ItemResult CChildLink::NotifyValue(IObject* member, uint32_t id, uint32_t oldValue,
                                   uint32_t newValue) {
    return ToContainer(
        [&](CChildCollection& c) { return c.OnMemberNotifyValue(member, id, oldValue, newValue); });
}
