#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/ChildLink.h"
#include "core/HeapObject.h"
#include "core/ItemInterfaces.h"
#include "core/PartWalk.h"
#include "core/WalkList.h"

// The container side of membership, part of every container. It never points at its
// members: for each it keeps one CChildLink in its member list (the list owns the links),
// and a name index from link names to links.
//
// Walks over the members (close, broadcasts, sorting, the class's own ForEachMember) hold
// the container for their length and keep their own position, so a member may unlink
// itself or others while one runs.
class CChildCollection : public IChildLookup,
                         public IClosable,
                         public IContainer,
                         public IContainerSort {
  public:
    CChildCollection();
    CChildCollection(const CChildCollection&) = delete;
    CChildCollection& operator=(const CChildCollection&) = delete;

    virtual IObject* Identity() = 0;
    virtual void HoldSelf() = 0;
    virtual void UnholdSelf() = 0;

    ItemResult QueryStep(const InterfaceId& id, void** out) {
        return AnswerInterfaces<IChildLookup, IClosable, IContainer, IContainerSort>(this, id, out);
    }

    ItemResult AddChild(IChildNode* member, uint32_t flags) override;
    ItemResult SortChildren(IViewCompare* comparer, uint32_t force) override;
    // Detaches every member in list order; links stay in the list.
    ItemResult Close() override;
    ItemResult FindChild(std::string_view name, IObject** out) override;

    // The link of the member named so (the one named last of several), borrowed; null.
    CChildLink* FindLink(std::string_view name) const;
    size_t MemberCount() const { return m_count; }
    CChildLink* FirstLink() const;
    CChildLink* NextLink(const CChildLink* link) const;

    // Calls fn(CChildLink&) for every member in list order while fn answers true. The next
    // member is taken before fn runs; fn must not touch the link after it unlinked it.
    template <class Fn>
    void ForEachMember(Fn&& fn);

    // Broadcasts to the members' own nodes, attached or not: refresh, and the container's
    // own changes (IParentEvents). A member that does not answer is asked again next time.
    void BroadcastRefresh();
    void BroadcastKeyedText(std::string_view key, uint32_t newValue, uint32_t oldValue);
    void BroadcastText(uint32_t id, std::string_view oldText, std::string_view newText);
    void BroadcastValue(uint32_t id, uint32_t newValue, uint32_t oldValue);

  protected:
    ~CChildCollection();

    // Relinks a member's link before another's (null: at the end), for containers that keep
    // their members in an order of their own.
    void MoveMemberBefore(CChildLink* link, CChildLink* before) {
        m_members.MoveBefore(link, before);
    }

    // The container's own property walk, where PROP_PENDING lives; by default the object's
    // IItemProperties, when it has one.
    virtual IItemProperties* OwnProperties();

    // The container's handlers, run by its links.
    virtual void OnMemberAttach(IObject* /*member*/) {}
    virtual void OnMemberDetach(IObject* /*member*/) {}
    // A member's own change through IChildLinkRelay (the container's reactions).
    virtual ItemResult OnMemberRelayKeyedText(IObject*, std::string_view, std::string_view,
                                              std::string_view) {
        return S_OK;
    }
    virtual ItemResult OnMemberRelayKeyedValue(IObject*, std::string_view, uint32_t, uint32_t) {
        return S_OK;
    }
    virtual ItemResult OnMemberRelayText(IObject*, uint32_t, std::string_view, std::string_view) {
        return S_OK;
    }
    virtual ItemResult OnMemberRelayValue(IObject*, uint32_t, uint32_t, uint32_t) { return S_OK; }
    // The same change through IChildLinkNotify (the container's watchers, and further up).
    virtual ItemResult OnMemberNotifyKeyedText(IObject*, std::string_view, std::string_view,
                                               std::string_view) {
        return S_OK;
    }
    virtual ItemResult OnMemberNotifyKeyedValue(IObject*, std::string_view, uint32_t, uint32_t) {
        return S_OK;
    }
    virtual ItemResult OnMemberNotifyText(IObject*, uint32_t, std::string_view, std::string_view) {
        return S_OK;
    }
    virtual ItemResult OnMemberNotifyValue(IObject*, uint32_t, uint32_t, uint32_t) { return S_OK; }

  private:
    friend class CChildLink;

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Each name maps to the links that bear it, oldest first.
    using NameIndex =
        std::unordered_map<std::string, std::vector<CChildLink*>, NameHash, std::equal_to<>>;
    static_assert(std::is_same_v<NameIndex::value_type, ChildNameEntry>);

    ChildNameEntry* InsertName(CChildLink* link, std::string_view name);
    void EraseName(CChildLink* link);

    template <class Fn>
    void BroadcastParentEvent(Fn&& call);

    CWalkList m_members;
    std::unique_ptr<NameIndex> m_names;  // made with the first name
    size_t m_count = 0;
};

// The library's parts call the container side by this name.
using CMemberListPart = CChildCollection;

template <class Fn>
void CChildCollection::ForEachMember(Fn&& fn) {
    CSelfHold<CChildCollection> hold(*this);
    CWalkList::Position position(m_members);
    while (WalkListHook* e = position.Take()) {
        if (!fn(*static_cast<CChildLink*>(e))) break;
    }
}
