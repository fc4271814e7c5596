#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ChildCollection.h"
#include "core/EventSourcePart.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPropertiesBase.h"
#include "core/LinkNamePart.h"
#include "core/MembershipPart.h"
#include "core/PropertyIds.h"
#include "core/SinkList.h"
#include "core/UpwardRelayPart.h"

// A value of any library object, 0 when it does not answer (or there is no object); a 64-bit
// quantity from its two halves.
uint32_t ReadValue(IItemProperties* p, uint32_t id);
uint64_t ReadValue64(IItemProperties* p, uint32_t lowId, uint32_t highId);

// Every object of the library tree: membership, its name kept in its link, PROP_ATTACHED, the
// set rule and the change pipeline, and an event source with a property-sink list. A class
// derives from it (or from CLibraryContainer), answers its gets in its own walk order, puts its
// stored ids into the store steps, and is made as CHeapObject<Class>.
class CLibraryItem : public CMembershipPart, public CItemPropertiesBase, public CEventSourcePart {
  public:
    IObject* Identity() override { return static_cast<IItemProperties*>(this); }

    // Set rule: the store walk hands back the previous value; an equal value announces
    // nothing, a different one runs the change pipeline.
    ItemResult SetValue(uint32_t id, uint32_t value) override;
    ItemResult SetText(uint32_t id, std::string_view text) override;
    ItemResult SetValueByKey(std::string_view key, uint32_t value) override;
    ItemResult SetTextByKey(std::string_view key, std::string_view text) override;

    // The change pipeline, without storing: the object's own reactions, then its container
    // through its link (the container's reactions, then its watchers), then its own property
    // sinks. An announcement with old equal to new reaches only a sink in its initial pass.
    void AnnounceValue(uint32_t id, uint32_t oldValue, uint32_t newValue);
    void AnnounceText(uint32_t id, std::string_view oldText, std::string_view newText);
    void AnnounceKeyedValue(std::string_view key, uint32_t oldValue, uint32_t newValue);
    void AnnounceKeyedText(std::string_view key, std::string_view oldText,
                           std::string_view newText);

    // Reads through the object's own walk.
    uint32_t ValueOr(uint32_t id, uint32_t fallback);
    uint64_t Value64(uint32_t lowId, uint32_t highId);  // a half that does not answer reads 0
    bool IsAttached() const;
    ItemResult ReadName(std::string* out) { return m_name.GetText(*this, PROP_NAME, out); }

  protected:
    CLibraryItem();
    ~CLibraryItem();

    // Steps every class puts at its place in its walks.
    ItemResult GetNameStep(uint32_t id, std::string* out);
    ItemResult StoreNameStep(uint32_t id, std::string_view text, std::string* previous);
    ItemResult GetAttachedStep(uint32_t id, uint32_t* out);
    // PROP_UNCONFIRMED as the container answers it (0 without one, or when it does not).
    ItemResult GetUnconfirmedStep(uint32_t id, uint32_t* out);
    ItemResult StoreAttachedStep(uint32_t id, uint32_t value, uint32_t* previous);
    // A location text of a member (PROP_PATH, PROP_SHARE_NAME): the container's text of the
    // same id, the separator and the own name; the container's result. E_FAIL without one.
    ItemResult ParentTextAndName(uint32_t id, char separator, std::string* out);

    // Store walks of the set rule: store and hand back the previous value; E_NOTIMPL when no
    // part keeps the id. By default PROP_ATTACHED and PROP_NAME.
    virtual ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous);
    virtual ItemResult StoreText(uint32_t id, std::string_view text, std::string* previous);
    virtual ItemResult StoreKeyedValue(std::string_view key, uint32_t value, uint32_t* previous);
    virtual ItemResult StoreKeyedText(std::string_view key, std::string_view text,
                                      std::string* previous);

    // The object's own reaction parts, first in its pipeline.
    virtual void OnOwnValueChanged(uint32_t /*id*/, uint32_t /*oldValue*/, uint32_t /*newValue*/) {}
    virtual void OnOwnTextChanged(uint32_t /*id*/, std::string_view /*oldText*/,
                                  std::string_view /*newText*/) {}
    virtual void OnOwnKeyedValueChanged(std::string_view /*key*/, uint32_t /*oldValue*/,
                                        uint32_t /*newValue*/) {}
    virtual void OnOwnKeyedTextChanged(std::string_view /*key*/, std::string_view /*oldText*/,
                                       std::string_view /*newText*/) {}

    // Membership. Attached: OnAttachReaction, then PROP_ATTACHED 0 to 1. Detached:
    // OnDetachReaction, then the object's own members are detached (containers), then
    // PROP_ATTACHED 1 to 0.
    virtual void OnAttachReaction() {}
    virtual void OnDetachReaction() {}
    ItemResult OnMembershipAttached() override;
    ItemResult OnMembershipDetached() override;

    // The object's present values announced with old equal to new (a new property sink's
    // initial pass, and a refresh). By default PROP_ATTACHED.
    virtual void ReplayOwnValues();
    void AnnounceAttachedState() override { ReplayOwnValues(); }
    // The replay of a new property subscriber's initial pass: the object's own reactions and
    // property sinks hear its equal announcements; its container does not.
    void ReplayToOwnSinks();

    // A member's notice passed further up: only the own link's IChildLinkNotify, with the
    // changed item as it came.
    void PassOnValue(IObject* item, uint32_t id, uint32_t oldValue, uint32_t newValue);
    void PassOnText(IObject* item, uint32_t id, std::string_view oldText, std::string_view newText);
    void PassOnKeyedValue(IObject* item, std::string_view key, uint32_t oldValue,
                          uint32_t newValue);
    void PassOnKeyedText(IObject* item, std::string_view key, std::string_view oldText,
                         std::string_view newText);

    // Subscriptions: only property sinks unless a class offers more.
    CSinkList* SinkListAt(size_t index) override;
    void RunInitialPass(CSinkList& list, CSinkConnection& connection) override;
    ItemResult NoSinkKindResult() override { return E_FAIL; }
    CSinkList& PropertySinks() { return m_propertySinks; }

  private:
    CLinkNamePart m_name;
    CUpwardRelayPart m_relay;
    CSinkList m_propertySinks;
};

// The root and the folders: the member list, an item-sink list (IPropertySink: changes of
// every object below) and a member-sink list (IRemovalSink: members attached and detached).
// A member's notice (its link's IChildLinkNotify) runs the class's notice parts, then goes on
// to the own link and out to the item sinks — out first where FanOutBeforePassOn (the root).
// The container's own reactions to a member's change are CChildCollection's
// OnMemberRelay… hooks.
class CLibraryContainer : public CLibraryItem, public CChildCollection {
  public:
    IObject* Identity() override { return static_cast<IItemProperties*>(this); }

  protected:
    CLibraryContainer();
    ~CLibraryContainer();

    // The class's notice parts (the shared-file statistics).
    virtual void OnMemberNoticeValue(IObject* /*item*/, uint32_t /*id*/, uint32_t /*oldValue*/,
                                     uint32_t /*newValue*/) {}
    virtual void OnMemberNoticeText(IObject* /*item*/, uint32_t /*id*/,
                                    std::string_view /*oldText*/, std::string_view /*newText*/) {}
    virtual bool FanOutBeforePassOn() const { return false; }

    void OnMemberAttach(IObject* member) override;
    void OnMemberDetach(IObject* member) override;
    ItemResult OnMemberNotifyKeyedText(IObject* item, std::string_view key,
                                       std::string_view oldText, std::string_view newText) override;
    ItemResult OnMemberNotifyKeyedValue(IObject* item, std::string_view key, uint32_t oldValue,
                                        uint32_t newValue) override;
    ItemResult OnMemberNotifyText(IObject* item, uint32_t id, std::string_view oldText,
                                  std::string_view newText) override;
    ItemResult OnMemberNotifyValue(IObject* item, uint32_t id, uint32_t oldValue,
                                   uint32_t newValue) override;

    // Folders: members, property, subtree. The root overrides the order.
    CSinkList* SinkListAt(size_t index) override;
    // Property sinks: the own values; item sinks: a refresh of the subtree (every object below
    // announces its values, which climb to this container); member sinks: the attached members.
    void RunInitialPass(CSinkList& list, CSinkConnection& connection) override;
    ItemResult NoSinkKindResult() override { return E_NOTIMPL; }

    CSinkList& SubtreeSinks() { return m_subtreeSinks; }
    CSinkList& MemberSinks() { return m_memberSinks; }

  private:
    template <class Fire, class PassOn>
    ItemResult Notice(Fire&& fire, PassOn&& passOn);

    CSinkList m_subtreeSinks;
    CSinkList m_memberSinks;
};

// PROP_SCAN_MARK: the pass number of the folder scan that last saw the object.
struct CScanMarkPart {
    uint32_t mark = 0;
    ItemResult Get(uint32_t id, uint32_t* out) const;
    ItemResult Store(uint32_t id, uint32_t value, uint32_t* previous);
};
