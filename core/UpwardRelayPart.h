#pragma once
#include <cstdint>
#include <string_view>

#include "core/ItemInterfaces.h"

class CMembershipPart;

// The upward step of an object's change notification: a change goes to the object's own
// link, first to its IChildLinkRelay (the container's reactions), then to its
// IChildLinkNotify (the container's watchers). Both are asked for once per link and kept
// (a link lives exactly as long as the membership, so the pointers carry no count).
// Each call answers E_FAIL when the object has no link or the link does not answer.
class CUpwardRelayPart {
  public:
    ItemResult RelayKeyedText(CMembershipPart& member, std::string_view key,
                              std::string_view oldText, std::string_view newText);
    ItemResult RelayKeyedValue(CMembershipPart& member, std::string_view key, uint32_t oldValue,
                               uint32_t newValue);
    ItemResult RelayText(CMembershipPart& member, uint32_t id, std::string_view oldText,
                         std::string_view newText);
    ItemResult RelayValue(CMembershipPart& member, uint32_t id, uint32_t oldValue,
                          uint32_t newValue);

    // A container passing a notice of one of its members' changes further up: only the
    // link's IChildLinkNotify is called, with the changed item as it came.
    ItemResult PassOnKeyedText(CMembershipPart& member, IObject* item, std::string_view key,
                               std::string_view oldText, std::string_view newText);
    ItemResult PassOnKeyedValue(CMembershipPart& member, IObject* item, std::string_view key,
                                uint32_t oldValue, uint32_t newValue);
    ItemResult PassOnText(CMembershipPart& member, IObject* item, uint32_t id,
                          std::string_view oldText, std::string_view newText);
    ItemResult PassOnValue(CMembershipPart& member, IObject* item, uint32_t id, uint32_t oldValue,
                           uint32_t newValue);

  private:
    // The pointers of link, asked for again only when the link changed (or lacked one); none
    // without a link (the top of a tree, which every notice below reaches).
    bool Fetch(IChildLink* link) {
        if (link == m_link && m_relay && m_notify) [[likely]]
            return true;
        if (!link) {
            m_link = nullptr;
            m_relay = nullptr;
            m_notify = nullptr;
            return false;
        }
        return Refetch(link);
    }
    bool Refetch(IChildLink* link);
    template <class ToRelay, class ToNotify>
    ItemResult Relay(CMembershipPart& member, ToRelay&& toRelay, ToNotify&& toNotify);
    template <class ToNotify>
    ItemResult PassOn(CMembershipPart& member, ToNotify&& toNotify);

    IChildLink* m_link = nullptr;  // the link the two pointers belong to
    IChildLinkRelay* m_relay = nullptr;
    IChildLinkNotify* m_notify = nullptr;
};
