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
#include "core/SinkList.h"
#include "core/UpwardRelayPart.h"

// The file-operations component, member "Delete Files" of the core: a container of the
// library's pending deletes that tells its member subscribers of every member attached and
// detached, and its property subscribers of its own attached state and name.
// Made as CHeapObject<CFileOpsComponent>; one per run.
class CFileOpsComponent : public IItemMenu,
                          public CMembershipPart,
                          public CItemPropertiesBase,
                          public CChildCollection,
                          public CEventSourcePart {
  public:
    CFileOpsComponent();
    ~CFileOpsComponent();

    IObject* Identity() override { return static_cast<IItemMenu*>(this); }
    ItemResult QueryParts(const InterfaceId& id, void** out);

    // Adds no menu entries.
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours) override;

    // PROP_NAME (kept in the link) and PROP_ATTACHED; keyed requests answer E_NOTIMPL.
    ItemResult GetText(uint32_t id, std::string* out) override;
    ItemResult GetValue(uint32_t id, uint32_t* out) override;
    ItemResult SetValue(uint32_t id, uint32_t value) override;
    ItemResult SetText(uint32_t id, std::string_view text) override;

  protected:
    // Own membership in the core.
    ItemResult OnMembershipAttached() override;
    ItemResult OnMembershipDetached() override;
    void AnnounceAttachedState() override;
    // Own members.
    void OnMemberAttach(IObject* member) override;
    void OnMemberDetach(IObject* member) override;
    // Subscriptions: property subscribers first, then member subscribers.
    CSinkList* SinkListAt(size_t index) override;
    void RunInitialPass(CSinkList& list, CSinkConnection& connection) override;

  private:
    uint32_t AttachedState();
    void NotifyValue(uint32_t id, uint32_t oldValue, uint32_t newValue);
    void NotifyText(uint32_t id, std::string_view oldText, std::string_view newText);

    CLinkNamePart m_name;
    CUpwardRelayPart m_relay;
    CSinkList m_propertySinks;
    CSinkList m_memberSinks;
};

// The one component of the run; null before it is made and after it is gone.
extern CFileOpsComponent* g_fileOpsComponent;
