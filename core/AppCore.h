#pragma once
#include <string>
#include <string_view>

#include "core/ChildCollection.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPropertiesBase.h"
#include "core/ItemPtr.h"
#include "core/LibraryComponent.h"
#include "core/MembershipPart.h"

// The root of the item object model: answers the program folder (PROP_DATA_FOLDER) and holds
// the client's named components, "Library" and "Delete Files", found by exact name through
// IChildLookup::FindChild and detached, in that order, by IClosable::Close at shut-down.
// The core is never a member of anything; its links pass nothing on.
// Made as CHeapObject<CAppCore>; see CreateAppCore.
class CAppCore : public CMembershipPart, public CItemPropertiesBase, public CChildCollection {
  public:
    explicit CAppCore(LibraryComponentFactory makeLibrary = nullptr);
    ~CAppCore();

    // Keeps the folder and registers the components; true.
    bool Initialize(const std::string& programFolder);

    IObject* Identity() override { return static_cast<IChild*>(this); }
    ItemResult QueryParts(const InterfaceId& id, void** out);

    // PROP_DATA_FOLDER only.
    ItemResult GetText(uint32_t id, std::string* out) override;
    ItemResult GetValue(uint32_t id, uint32_t* out) override;
    // Only PROP_ATTACHED: 0 is accepted, anything else refused (the core has no link).
    ItemResult SetValue(uint32_t id, uint32_t value) override;

  protected:
    // Passes the refresh to the components and announces nothing.
    ItemResult OnMembershipRefresh() override;

  private:
    void RegisterLibrary();
    void RegisterFileOps();

    LibraryComponentFactory m_makeLibrary;
    std::string m_programFolder;
};

// Makes and initialises the core for the application object (programDir: g_programDir of
// core/Globals.h) and returns its IObject with the reference the caller holds until
// shut-down. At shut-down the caller asks it for IClosable, calls Close, releases that,
// then releases this reference.
// makeLibrary makes the library root; without it the core has no "Library".
// The core made here is also the one GetRootItem answers while it lives.
ItemPtr<IObject> CreateAppCore(const std::string& programDir,
                               LibraryComponentFactory makeLibrary = nullptr);

// The root of the item object model for code that holds no object of it: the core's
// identity, borrowed (valid while the application holds the core); null without a core.
IObject* GetRootItem();
