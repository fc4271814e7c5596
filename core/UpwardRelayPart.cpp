/*
 * Reports changes upwards over the link that a membership part currently has. The Relay methods
 * announce a change of the member itself: first through the link's IChildLinkRelay, then through
 * its IChildLinkNotify. The PassOn methods carry a change of an item named by the caller and use
 * the notify interface only. Both kinds ask the member for its link on each call and work with the
 * interface pointers that Refetch stores.
 */
#include "core/UpwardRelayPart.h"

#include "core/ItemPtr.h"
#include "core/MembershipPart.h"

// The result speaks only of the relay interface. m_notify may be null even after true, so users of
// it must test it themselves.
bool CUpwardRelayPart::Refetch(IChildLink* link) {
    m_link = link;
    // The link's count is no count: the pointers stay valid as long as the link.
    m_relay = QueryPtr<IChildLinkRelay>(link).Get();
    m_notify = QueryPtr<IChildLinkNotify>(link).Get();
    return m_relay != nullptr;
}

// E_FAIL does not mean that nothing was sent: toRelay has already run when the link changed
// meanwhile or offers no notify interface.
template <class ToRelay, class ToNotify>
ItemResult CUpwardRelayPart::Relay(CMembershipPart& member, ToRelay&& toRelay,
                                   ToNotify&& toNotify) {
    IChildLink* link = member.Link();
    if (!Fetch(link)) return E_FAIL;
    toRelay(m_relay);
    // The container's reactions may have moved the object or ended its membership; the
    // notice goes only to the link it still has.
    if (member.Link() != link || !m_notify) return E_FAIL;
    toNotify(m_notify);
    return S_OK;
}

ItemResult CUpwardRelayPart::RelayKeyedText(CMembershipPart& member, std::string_view key,
                                            std::string_view oldText, std::string_view newText) {
    // Read once before the relay, so both calls name the same item. The lambdas may capture by
    // reference because they run before Relay returns.
    IObject* self = member.Identity();
    return Relay(
        member, [&](IChildLinkRelay* r) { r->RelayKeyedText(self, key, oldText, newText); },
        [&](IChildLinkNotify* n) { n->NotifyKeyedText(self, key, oldText, newText); });
}

ItemResult CUpwardRelayPart::RelayKeyedValue(CMembershipPart& member, std::string_view key,
                                             uint32_t oldValue, uint32_t newValue) {
    IObject* self = member.Identity();
    return Relay(
        member, [&](IChildLinkRelay* r) { r->RelayKeyedValue(self, key, oldValue, newValue); },
        [&](IChildLinkNotify* n) { n->NotifyKeyedValue(self, key, oldValue, newValue); });
}

ItemResult CUpwardRelayPart::RelayText(CMembershipPart& member, uint32_t id,
                                       std::string_view oldText, std::string_view newText) {
    IObject* self = member.Identity();
    return Relay(
        member, [&](IChildLinkRelay* r) { r->RelayText(self, id, oldText, newText); },
        [&](IChildLinkNotify* n) { n->NotifyText(self, id, oldText, newText); });
}

// A change from 3 to 5 reaches the link as RelayValue(self, id, 3, 5) and then, if the member
// still has that link, as NotifyValue with the same arguments.
ItemResult CUpwardRelayPart::RelayValue(CMembershipPart& member, uint32_t id, uint32_t oldValue,
                                        uint32_t newValue) {
    IObject* self = member.Identity();
    return Relay(
        member, [&](IChildLinkRelay* r) { r->RelayValue(self, id, oldValue, newValue); },
        [&](IChildLinkNotify* n) { n->NotifyValue(self, id, oldValue, newValue); });
}

template <class ToNotify>
ItemResult CUpwardRelayPart::PassOn(CMembershipPart& member, ToNotify&& toNotify) {
    // The result is ignored on purpose: a link without the relay interface can still take notices,
    // so only m_notify decides.
    Fetch(member.Link());
    if (!m_notify) return E_FAIL;
    toNotify(m_notify);
    return S_OK;
}

// The item goes on unchanged, so the receiver sees the object that changed and not the member
// passing the notice on.
ItemResult CUpwardRelayPart::PassOnKeyedText(CMembershipPart& member, IObject* item,
                                             std::string_view key, std::string_view oldText,
                                             std::string_view newText) {
    return PassOn(member,
                  [&](IChildLinkNotify* n) { n->NotifyKeyedText(item, key, oldText, newText); });
}

ItemResult CUpwardRelayPart::PassOnKeyedValue(CMembershipPart& member, IObject* item,
                                              std::string_view key, uint32_t oldValue,
                                              uint32_t newValue) {
    return PassOn(member,
                  [&](IChildLinkNotify* n) { n->NotifyKeyedValue(item, key, oldValue, newValue); });
}

ItemResult CUpwardRelayPart::PassOnText(CMembershipPart& member, IObject* item, uint32_t id,
                                        std::string_view oldText, std::string_view newText) {
    return PassOn(member, [&](IChildLinkNotify* n) { n->NotifyText(item, id, oldText, newText); });
}

ItemResult CUpwardRelayPart::PassOnValue(CMembershipPart& member, IObject* item, uint32_t id,
                                         uint32_t oldValue, uint32_t newValue) {
    return PassOn(member,
                  [&](IChildLinkNotify* n) { n->NotifyValue(item, id, oldValue, newValue); });
}
