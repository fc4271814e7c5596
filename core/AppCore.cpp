/*
 * Builds the root of the item tree and gives it its components. CreateAppCore takes a reference on
 * the new core, publishes it through g_rootCore and runs Initialize, which registers the library
 * before the file operations; Close later walks the members in that same list order.
 */
#include "core/AppCore.h"

#include "core/AttachedPropertyPart.h"
#include "core/ChildLink.h"
#include "core/FileOpsComponent.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/PropertyIds.h"

namespace {
// Borrowed without a reference, so it never keeps the core alive; the destructor clears it.
CAppCore* g_rootCore = nullptr;
}

CAppCore::CAppCore(LibraryComponentFactory makeLibrary) : m_makeLibrary(std::move(makeLibrary)) {}

CAppCore::~CAppCore() {
    // If a second core has taken the place of this one, its pointer must stay.
    if (g_rootCore == this) g_rootCore = nullptr;
}

bool CAppCore::Initialize(const std::string& programFolder) {
    m_programFolder = programFolder;
    RegisterLibrary();
    RegisterFileOps();
    return true;
}

void CAppCore::RegisterLibrary() {
    ILibraryComponent* library = m_makeLibrary ? m_makeLibrary() : nullptr;
    if (!library) return;
    // A library the core refused goes away with this reference.
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(library->GetIdentity());
    library->RegisterWithCore(static_cast<IContainer*>(this));
}

void CAppCore::RegisterFileOps() {
    auto* fileOps = new CHeapObject<CFileOpsComponent>();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(fileOps->Identity());
    if (AddChild(fileOps->Node(), 0) < 0) return;
    // AddChild gives the node its link through SetLink, so attaching can only follow it.
    if (IChildLink* link = fileOps->Link()) link->Attach();
    fileOps->SetText(PROP_NAME, "Delete Files");
}

ItemResult CAppCore::QueryParts(const InterfaceId& id, void** out) {
    return AnswerInterfaces<IChild, ISibling, IItemProperties, IClosable, IChildLookup, IContainer,
                            IContainerSort>(this, id, out);
}

ItemResult CAppCore::GetText(uint32_t id, std::string* out) {
    if (id != PROP_DATA_FOLDER) return E_NOTIMPL;
    *out = m_programFolder;
    return S_OK;
}

ItemResult CAppCore::GetValue(uint32_t id, uint32_t* out) {
    return CAttachedPropertyPart::GetValue(*this, id, out);
}

ItemResult CAppCore::SetValue(uint32_t id, uint32_t value) {
    // The core keeps no watchers and passes nothing up, so a set has nobody to tell.
    uint32_t previous = 0;
    // With no link the current state counts as detached: storing 0 changes nothing and succeeds,
    // storing 1 ends in E_FAIL.
    ItemResult r = CAttachedPropertyPart::StoreValue(*this, id, value, &previous);
    return r < 0 ? r : S_OK;
}

ItemResult CAppCore::OnMembershipRefresh() {
    BroadcastRefresh();
    return S_OK;
}

ItemPtr<IObject> CreateAppCore(const std::string& programDir, LibraryComponentFactory makeLibrary) {
    auto* core = new CHeapObject<CAppCore>(std::move(makeLibrary));
    // Held before Initialize, during which links and holds take and drop references on the core.
    ItemPtr<IObject> identity = ItemPtr<IObject>::Share(core->Identity());
    // Published before Initialize so that a component can already reach the root while it
    // registers.
    g_rootCore = core;
    core->Initialize(programDir);
    return identity;
}

IObject* GetRootItem() {
    return g_rootCore ? g_rootCore->Identity() : nullptr;
}
