#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/ItemInterfaces.h"
#include "core/ItemObject.h"
#include "core/ItemPtr.h"
#include "core/WalkList.h"

class CChildCollection;
class CChildLink;

// One name of a container's name index and the links that bear it, oldest first.
using ChildNameEntry = std::pair<const std::string, std::vector<CChildLink*>>;

// The link a container keeps for one member, owned by the container's member list. It holds
// a reference on the container from AddChild until Unlink, and one on the member while it
// is attached. It has an identity of its own and keeps no count: it lives exactly as long
// as its entry in the list.
class CChildLink final : public CItemObject<CChildLink, CNotCounted, IChildLink, IChildLinkRelay,
                                            IChildLinkNotify, IChildName>,
                         public WalkListHook {
  public:
    CChildLink(CChildCollection* container, IChildNode* member);
    ~CChildLink();
    CChildLink(const CChildLink&) = delete;
    CChildLink& operator=(const CChildLink&) = delete;

    ItemResult MoveUp() override;
    ItemResult MoveDown() override;
    IChildLink* GetNext() override;
    // Takes the link out of its container and destroys it. It does not detach: members call
    // it once they are detached (CMembershipNode::SetLink, the member's destructor).
    ItemResult Unlink() override;
    ItemResult Attach() override;
    ItemResult Detach() override;
    bool IsAttached() override { return (m_container & kAttachedBit) != 0; }
    IObject* GetObject() override;
    IObject* GetContainer() override;
    ItemResult MoveFirst() override;
    ItemResult MoveLast() override;
    // The link of the next older member bearing the same name; null after the oldest or
    // for an unnamed member.
    IChildLink* NextNamed() override;

    ItemResult RelayKeyedText(IObject* member, std::string_view key, std::string_view oldText,
                              std::string_view newText) override;
    ItemResult RelayKeyedValue(IObject* member, std::string_view key, uint32_t oldValue,
                               uint32_t newValue) override;
    // A change of the member's PROP_NAME also renames the link, so the container finds the
    // member by its new name.
    ItemResult RelayText(IObject* member, uint32_t id, std::string_view oldText,
                         std::string_view newText) override;
    ItemResult RelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                          uint32_t newValue) override;

    ItemResult NotifyKeyedText(IObject* member, std::string_view key, std::string_view oldText,
                               std::string_view newText) override;
    ItemResult NotifyKeyedValue(IObject* member, std::string_view key, uint32_t oldValue,
                                uint32_t newValue) override;
    ItemResult NotifyText(IObject* member, uint32_t id, std::string_view oldText,
                          std::string_view newText) override;
    ItemResult NotifyValue(IObject* member, uint32_t id, uint32_t oldValue,
                           uint32_t newValue) override;

    ItemResult SetName(std::string_view name) override;
    ItemResult GetName(std::string* out) override;

    IChildNode* Member() const { return m_member; }
    CChildCollection* Container() const {
        return reinterpret_cast<CChildCollection*>(m_container & ~kAttachedBit);
    }
    bool HasName() const { return m_name != nullptr; }
    // The member node's interfaces, asked for on first use and kept; null while it does
    // not answer.
    IRefreshSink* RefreshSink();
    IParentEvents* ParentEvents();

  private:
    friend class CChildCollection;
    static constexpr uintptr_t kAttachedBit = 1;

    void SetAttached(bool attached) {
        m_container = attached ? (m_container | kAttachedBit) : (m_container & ~kAttachedBit);
    }
    template <class Fn>
    ItemResult ToContainer(Fn&& fn);

    IChildNode* m_member;
    uintptr_t m_container;  // the CChildCollection, its low bit the attached flag
    ItemPtr<IRefreshSink> m_refresh;
    ItemPtr<IParentEvents> m_parentEvents;
    ChildNameEntry* m_name = nullptr;  // the link's entry in the name index
};

// The library's parts call the link by this name.
using CMemberLink = CChildLink;
