/*
 * Stores changes of library objects and carries the news of them up the tree. A set runs the
 * class's store step and, if the value differs, one of the Announce methods, which tells the
 * object itself, its container and its own subscribers in that order. A container that receives
 * such a notice tells the watchers of its subtree and hands the notice on through its own link, so
 * a change deep down climbs container by container. Attaching, detaching and the first pass of a
 * new subscriber use the same route, the last with old equal to new.
 */
#include "library/LibraryItem.h"

#include <utility>

#include "core/AttachedPropertyPart.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"

namespace {
// The object whose present values go to its own new property subscriber alone: above it nobody
// hears announcements with equal values, so they need not climb the tree (a row subscribing to
// each of many files). Its own reactions still run: they announce its derived values.
const CLibraryItem* g_replayingToOwnSinks = nullptr;
}  // namespace

CLibraryItem::CLibraryItem() : m_propertySinks(SinkKind::ItemProperties, this) {}

CLibraryItem::~CLibraryItem() = default;

ItemResult CLibraryItem::SetValue(uint32_t id, uint32_t value) {
    CSelfHold<CMembershipPart> hold(*this);
    // Done before storing and comparing: setting 5 on an attached object becomes 1 against 1 and
    // announces nothing.
    if (id == PROP_ATTACHED) value = value != 0 ? 1 : 0;  // a truth value
    return RunSetRule<uint32_t>(
        value, [&](uint32_t* previous) { return StoreValue(id, value, previous); },
        [&](uint32_t previous) { AnnounceValue(id, previous, value); });
}

ItemResult CLibraryItem::SetText(uint32_t id, std::string_view text) {
    CSelfHold<CMembershipPart> hold(*this);
    return RunSetRule<std::string>(
        text, [&](std::string* previous) { return StoreText(id, text, previous); },
        [&](const std::string& previous) { AnnounceText(id, previous, text); });
}

ItemResult CLibraryItem::SetValueByKey(std::string_view key, uint32_t value) {
    CSelfHold<CMembershipPart> hold(*this);
    return RunSetRule<uint32_t>(
        value, [&](uint32_t* previous) { return StoreKeyedValue(key, value, previous); },
        [&](uint32_t previous) { AnnounceKeyedValue(key, previous, value); });
}

ItemResult CLibraryItem::SetTextByKey(std::string_view key, std::string_view text) {
    CSelfHold<CMembershipPart> hold(*this);
    return RunSetRule<std::string>(
        text, [&](std::string* previous) { return StoreKeyedText(key, text, previous); },
        [&](const std::string& previous) { AnnounceKeyedText(key, previous, text); });
}

// Texts and keys are copied first: the caller's views may point into storage that a reaction
// further down replaces (a renamed link's name, a member's text).
void CLibraryItem::AnnounceValue(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    // The reactions and sinks called below may let go of this object, and its members are still
    // used between those calls.
    CSelfHold<CMembershipPart> hold(*this);
    OnOwnValueChanged(id, oldValue, newValue);
    // Both conditions are needed. During a replay an announcement of 3 to 3 stays here, while a
    // real change from 3 to 4 made by a reaction still climbs to the container.
    if (!(g_replayingToOwnSinks == this && oldValue == newValue))
        m_relay.RelayValue(*this, id, oldValue, newValue);
    // Comes last, so by the time a property sink hears of the change, the container's reactions to
    // it have already run.
    m_propertySinks.FireValueChanged(id, oldValue, newValue);
}

void CLibraryItem::AnnounceText(uint32_t id, std::string_view oldText, std::string_view newText) {
    CSelfHold<CMembershipPart> hold(*this);
    const std::string oldCopy(oldText), newCopy(newText);
    OnOwnTextChanged(id, oldCopy, newCopy);
    if (!(g_replayingToOwnSinks == this && oldCopy == newCopy))
        m_relay.RelayText(*this, id, oldCopy, newCopy);
    m_propertySinks.FireTextChanged(id, oldCopy, newCopy);
}

void CLibraryItem::AnnounceKeyedValue(std::string_view key, uint32_t oldValue, uint32_t newValue) {
    CSelfHold<CMembershipPart> hold(*this);
    const std::string keyCopy(key);
    OnOwnKeyedValueChanged(keyCopy, oldValue, newValue);
    // Passed up without the replay test of the two methods above: a keyed announcement climbs even
    // when old and new are equal.
    m_relay.RelayKeyedValue(*this, keyCopy, oldValue, newValue);
    m_propertySinks.FireValueAnnounce(keyCopy, oldValue, newValue);
}

void CLibraryItem::AnnounceKeyedText(std::string_view key, std::string_view oldText,
                                     std::string_view newText) {
    CSelfHold<CMembershipPart> hold(*this);
    const std::string keyCopy(key), oldCopy(oldText), newCopy(newText);
    OnOwnKeyedTextChanged(keyCopy, oldCopy, newCopy);
    m_relay.RelayKeyedText(*this, keyCopy, oldCopy, newCopy);
    m_propertySinks.FireTextAnnounce(keyCopy, oldCopy, newCopy);
}

// The fallback stands in only for a get that fails. A value of 0 that was answered is returned as
// 0.
uint32_t CLibraryItem::ValueOr(uint32_t id, uint32_t fallback) {
    uint32_t v = 0;
    return GetValue(id, &v) >= 0 ? v : fallback;
}

uint64_t CLibraryItem::Value64(uint32_t lowId, uint32_t highId) {
    return ReadValue64(this, lowId, highId);
}

uint32_t ReadValue(IItemProperties* p, uint32_t id) {
    uint32_t v = 0;
    return p && p->GetValue(id, &v) >= 0 ? v : 0;
}

uint64_t ReadValue64(IItemProperties* p, uint32_t lowId, uint32_t highId) {
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32. A
    // high half of 1 and a low half of 2 give 0x100000002.
    return uint64_t(ReadValue(p, highId)) << 32 | ReadValue(p, lowId);
}

bool CLibraryItem::IsAttached() const {
    IChildLink* link = Link();
    return link && link->IsAttached();
}

ItemResult CLibraryItem::GetNameStep(uint32_t id, std::string* out) {
    // E_NOTIMPL tells the calling walk that this step does not keep the id, so it can ask its next
    // part.
    if (id != PROP_NAME) return E_NOTIMPL;
    return m_name.GetText(*this, id, out);
}

ItemResult CLibraryItem::StoreNameStep(uint32_t id, std::string_view text, std::string* previous) {
    if (id != PROP_NAME) return E_NOTIMPL;
    return m_name.StoreText(*this, id, text, previous);
}

ItemResult CLibraryItem::GetAttachedStep(uint32_t id, uint32_t* out) {
    return CAttachedPropertyPart::GetValue(*this, id, out);
}

ItemResult CLibraryItem::GetUnconfirmedStep(uint32_t id, uint32_t* out) {
    // For PROP_UNCONFIRMED this step succeeds even without a container, so a walk that stops at
    // the first answer gets its 0 here.
    if (id != PROP_UNCONFIRMED) return E_NOTIMPL;
    // A detached member keeps its link and container, so a folder that is being dropped still
    // answers for the files it detaches.
    IChildLink* link = Link();
    ItemPtr<IItemProperties> parent =
        QueryPtr<IItemProperties>(link ? link->GetContainer() : nullptr);
    *out = parent && ReadValue(parent.Get(), PROP_UNCONFIRMED) != 0 ? 1 : 0;
    return S_OK;
}

ItemResult CLibraryItem::StoreAttachedStep(uint32_t id, uint32_t value, uint32_t* previous) {
    // Attaching or detaching has happened by the time this returns, so IsAttached below reads the
    // new state. Attaching a detached object hands back 1 as the previous value against a new 1,
    // and the set rule sees no change.
    ItemResult r = CAttachedPropertyPart::StoreValue(*this, id, value, previous);
    // Attaching and detaching announce PROP_ATTACHED themselves (the membership reactions):
    // the set must not announce it a second time, or every sum counts the member twice.
    if (r >= 0 && id == PROP_ATTACHED) *previous = IsAttached() ? 1 : 0;
    return r;
}

// Joins "/music" and "a.mp3" to "/music/a.mp3", and "/" and "a.mp3" to "/a.mp3". A container that
// builds its own text this way asks its container in turn, so the calls run up the tree until one
// answers by itself.
ItemResult CLibraryItem::ParentTextAndName(uint32_t id, char separator, std::string* out) {
    IChildLink* link = Link();
    ItemPtr<IItemProperties> parent =
        QueryPtr<IItemProperties>(link ? link->GetContainer() : nullptr);
    if (!parent) return E_FAIL;
    // A failure of the container is returned as it came, before anything is appended. On success
    // its result is returned as well, not a fixed S_OK.
    const ItemResult r = parent->GetText(id, out);
    if (r < 0) return r;
    std::string name;
    ReadName(&name);
    // Below a folder that ends in the separator (the root folder "/"), one is enough.
    if (out->empty() || out->back() != separator) out->push_back(separator);
    out->append(name);
    return r;
}

// A class with stored ids of its own overrides this and has to keep this step in its walk, or
// PROP_ATTACHED can no longer be set.
ItemResult CLibraryItem::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    return StoreAttachedStep(id, value, previous);
}

ItemResult CLibraryItem::StoreText(uint32_t id, std::string_view text, std::string* previous) {
    return StoreNameStep(id, text, previous);
}

// A plain item keeps no keyed values or texts, so a set by key fails until a class overrides these
// two steps.
ItemResult CLibraryItem::StoreKeyedValue(std::string_view, uint32_t, uint32_t*) {
    return E_NOTIMPL;
}

ItemResult CLibraryItem::StoreKeyedText(std::string_view, std::string_view, std::string*) {
    return E_NOTIMPL;
}

ItemResult CLibraryItem::OnMembershipAttached() {
    CSelfHold<CMembershipPart> hold(*this);
    OnAttachReaction();
    // Announced directly, not through SetValue: the membership has already changed, and a set
    // would only try to attach again.
    AnnounceValue(PROP_ATTACHED, 0, 1);
    return S_OK;
}

ItemResult CLibraryItem::OnMembershipDetached() {
    CSelfHold<CMembershipPart> hold(*this);
    OnDetachReaction();
    // Closed before the announcement, so the members go while this object has not yet reported its
    // own detaching. An object that is no container has no collection here.
    if (CChildCollection* own = OwnCollection()) own->Close();
    AnnounceValue(PROP_ATTACHED, 1, 0);
    return S_OK;
}

// Old and new are the same on purpose: this reports the present state and is not a change. A class
// with more values to report overrides it.
void CLibraryItem::ReplayOwnValues() {
    uint32_t attached = IsAttached() ? 1 : 0;
    AnnounceValue(PROP_ATTACHED, attached, attached);
}

void CLibraryItem::PassOnValue(IObject* item, uint32_t id, uint32_t oldValue, uint32_t newValue) {
    m_relay.PassOnValue(*this, item, id, oldValue, newValue);
}

void CLibraryItem::PassOnText(IObject* item, uint32_t id, std::string_view oldText,
                              std::string_view newText) {
    m_relay.PassOnText(*this, item, id, oldText, newText);
}

void CLibraryItem::PassOnKeyedValue(IObject* item, std::string_view key, uint32_t oldValue,
                                    uint32_t newValue) {
    m_relay.PassOnKeyedValue(*this, item, key, oldValue, newValue);
}

void CLibraryItem::PassOnKeyedText(IObject* item, std::string_view key, std::string_view oldText,
                                   std::string_view newText) {
    m_relay.PassOnKeyedText(*this, item, key, oldText, newText);
}

CSinkList* CLibraryItem::SinkListAt(size_t index) {
    return index == 0 ? &m_propertySinks : nullptr;
}

void CLibraryItem::ReplayToOwnSinks() {
    // The former value is kept and put back because replays can nest: a reaction may start one on
    // a second object. Without that, the rest of the outer replay would climb the tree. The
    // pointer is a plain global, so replays must not run on two threads at once.
    const CLibraryItem* outer = std::exchange(g_replayingToOwnSinks, this);
    ReplayOwnValues();
    g_replayingToOwnSinks = outer;
}

void CLibraryItem::RunInitialPass(CSinkList& list, CSinkConnection&) {
    // The list is recognised by its address. Any other list gets no first pass from this class.
    if (&list == &m_propertySinks) ReplayToOwnSinks();
}

CLibraryContainer::CLibraryContainer()
    : m_subtreeSinks(SinkKind::Subtree, this), m_memberSinks(SinkKind::Members, this) {}

CLibraryContainer::~CLibraryContainer() = default;

void CLibraryContainer::OnMemberAttach(IObject* member) {
    m_memberSinks.FireMemberAttached(member);
}

void CLibraryContainer::OnMemberDetach(IObject* member) {
    m_memberSinks.FireMemberDetached(member);
}

template <class Fire, class PassOn>
ItemResult CLibraryContainer::Notice(Fire&& fire, PassOn&& passOn) {
    CSelfHold<CMembershipPart> hold(*this);
    if (FanOutBeforePassOn()) {
        fire();
        passOn();
    } else {
        passOn();
        fire();
    }
    return S_OK;
}

// Keyed changes go straight to the sinks and upwards; the notice hooks of the class exist only for
// changes by id.
ItemResult CLibraryContainer::OnMemberNotifyKeyedText(IObject* item, std::string_view key,
                                                      std::string_view oldText,
                                                      std::string_view newText) {
    return Notice([&] { m_subtreeSinks.FireItemTextAnnounce(item, key, oldText, newText); },
                  [&] { PassOnKeyedText(item, key, oldText, newText); });
}

ItemResult CLibraryContainer::OnMemberNotifyKeyedValue(IObject* item, std::string_view key,
                                                       uint32_t oldValue, uint32_t newValue) {
    return Notice([&] { m_subtreeSinks.FireItemValueAnnounce(item, key, oldValue, newValue); },
                  [&] { PassOnKeyedValue(item, key, oldValue, newValue); });
}

ItemResult CLibraryContainer::OnMemberNotifyText(IObject* item, uint32_t id,
                                                 std::string_view oldText,
                                                 std::string_view newText) {
    // Notice takes a hold of its own, but the class's notice part runs before it and needs the
    // object kept as well.
    CSelfHold<CMembershipPart> hold(*this);
    OnMemberNoticeText(item, id, oldText, newText);
    return Notice([&] { m_subtreeSinks.FireItemTextChanged(item, id, oldText, newText); },
                  [&] { PassOnText(item, id, oldText, newText); });
}

ItemResult CLibraryContainer::OnMemberNotifyValue(IObject* item, uint32_t id, uint32_t oldValue,
                                                  uint32_t newValue) {
    CSelfHold<CMembershipPart> hold(*this);
    OnMemberNoticeValue(item, id, oldValue, newValue);
    return Notice([&] { m_subtreeSinks.FireItemValueChanged(item, id, oldValue, newValue); },
                  [&] { PassOnValue(item, id, oldValue, newValue); });
}

CSinkList* CLibraryContainer::SinkListAt(size_t index) {
    switch (index) {
        case 0:
            return &m_memberSinks;
        case 1:
            return &PropertySinks();
        case 2:
            return &m_subtreeSinks;
        default:
            return nullptr;
    }
}

void CLibraryContainer::RunInitialPass(CSinkList& list, CSinkConnection& connection) {
    // Only the member list is replayed straight to the new connection. The other two passes make
    // objects announce their values, which then travel the ordinary route.
    if (&list == &m_memberSinks) {
        m_memberSinks.ReplayAttachedMembers(connection, *this);
    } else if (&list == &m_subtreeSinks) {
        // Leaves g_replayingToOwnSinks alone: these announcements have equal values too, but must
        // climb from the objects below to reach the subtree sinks here.
        BroadcastRefresh();
    } else {
        ReplayToOwnSinks();
    }
}

ItemResult CScanMarkPart::Get(uint32_t id, uint32_t* out) const {
    // Any other id leaves out untouched, so a walk can go on to its next part with the same
    // pointer.
    if (id != PROP_SCAN_MARK) return E_NOTIMPL;
    *out = mark;
    return S_OK;
}

ItemResult CScanMarkPart::Store(uint32_t id, uint32_t value, uint32_t* previous) {
    if (id != PROP_SCAN_MARK) return E_NOTIMPL;
    *previous = mark;
    // Overwritten only after the old mark has been handed back, since the set rule compares the
    // two to decide whether to announce.
    mark = value;
    return S_OK;
}
