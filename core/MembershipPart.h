#pragma once
#include "core/ItemInterfaces.h"
#include "core/ItemObject.h"
#include "core/PartWalk.h"

class CMembershipPart;
class CChildCollection;

// The member side of one membership, embedded in CMembershipPart: what a container holds.
// It has an identity of its own; the owner's interfaces are not reachable through it, the
// owner is reached through GetObject. It lives as long as its owner and keeps no count.
class CMembershipNode final
    : public CItemObject<CMembershipNode, CNotCounted, IChildNode, IRefreshSink, IParentEvents> {
  public:
    ItemResult SetLink(IChildLink* link) override;
    ItemResult OnAttached() override;
    ItemResult OnDetached() override;
    IObject* GetObject() override;

    ItemResult OnRefresh() override;

    ItemResult OnParentKeyedTextChanged(std::string_view key, uint32_t newValue,
                                        uint32_t oldValue) override;
    ItemResult OnParentTextChanged(uint32_t id, std::string_view oldText,
                                   std::string_view newText) override;
    ItemResult OnParentValueChanged(uint32_t id, uint32_t newValue, uint32_t oldValue) override;

  private:
    friend class CMembershipPart;
    class CChildCollection;
    CMembershipNode() = default;
    CMembershipPart* Owner();

    IChildLink* m_link = nullptr;  // borrowed: the link lives in its container's storage
};

// The part of every object that can be a member of a container: IChild and ISibling, and
// the embedded node. The object's class overrides the hooks below for its own reactions.
class CMembershipPart : public IChild, public ISibling {
  public:
    CMembershipPart() = default;
    CMembershipPart(const CMembershipPart&) = delete;
    CMembershipPart& operator=(const CMembershipPart&) = delete;

    // The object's identity and its walk holds (CHeapObject); one implementation serves
    // every part.
    virtual IObject* Identity() = 0;
    virtual void HoldSelf() = 0;
    virtual void UnholdSelf() = 0;
    // The object's own collection when it is also a container (CHeapObject answers it).
    virtual CChildCollection* OwnCollection() { return nullptr; }

    ItemResult QueryStep(const InterfaceId& id, void** out) {
        return AnswerInterfaces<IChild, ISibling>(this, id, out);
    }

    IChildNode* Node() { return &m_node; }
    // The object's link in its container, null while it is not a member.
    IChildLink* Link() const { return m_node.m_link; }

    ItemResult GetParent(IObject** out) override;
    IObject* NextSibling() override;

  protected:
    // Unlinks the object from its container.
    ~CMembershipPart();

    // The membership became attached or detached (after the container's own handler).
    virtual ItemResult OnMembershipAttached() { return S_OK; }
    // By default an object that is also a container closes its own collection, so that
    // detaching a subtree detaches everything below it.
    virtual ItemResult OnMembershipDetached();
    // By default a container passes the refresh to its members; then the object announces
    // its present PROP_ATTACHED to watchers in their initial pass.
    virtual ItemResult OnMembershipRefresh();
    virtual void AnnounceAttachedState() {}
    // The container's own changes, broadcast to its members.
    virtual ItemResult ParentKeyedTextChanged(std::string_view, uint32_t, uint32_t) { return S_OK; }
    virtual ItemResult ParentTextChanged(uint32_t, std::string_view, std::string_view) {
        return S_OK;
    }
    virtual ItemResult ParentValueChanged(uint32_t, uint32_t, uint32_t) { return S_OK; }
    // The link changed (joined, moved or left a container): drop anything cached from the
    // old one.
    virtual void OnLinkChanged() {}

  private:
    friend class CMembershipNode;
    CMembershipNode m_node;
};

// The library's parts call the member side by this name.
using CMemberNodePart = CMembershipPart;
