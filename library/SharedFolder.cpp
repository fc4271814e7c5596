/*
 * Sets up one shared folder of the library, answers its path and name texts, and offers its
 * removal from a menu. Configure stores the path and joins the root before it names, attaches and
 * scans the folder. BuildMenu leaves the id of its line in m_removeMenuId, and Execute compares
 * later commands with it. Menus and commands that are not the folder's own go to
 * CLibraryFolderNode.
 */
#include "library/SharedFolder.h"

#include "core/HeapObject.h"
#include "core/LibraryIds.h"
#include "core/MenuModel.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "library/FolderFiletype.h"
#include "library/FolderScanner.h"
#include "library/LibraryCommands.h"

CSharedFolder::CSharedFolder() {
    SetScan(MakeFolderScan(*this));
}
CSharedFolder::~CSharedFolder() = default;

ItemResult CSharedFolder::GetText(uint32_t id, std::string* out) {
    auto own = [&]() -> ItemResult {
        switch (id) {
            case PROP_PATH:
            case PROP_ROOT_PATH:
            case PROP_FOLDER_PATH:
                *out = m_path;
                return S_OK;
            case PROP_SHARE_NAME: {
                std::string name;
                // A failed name read is passed on as it is, with the output text untouched.
                ItemResult r = ReadName(&name);
                if (r < 0) return r;
                *out += name;
                return S_OK;
            }
        }
        return E_NOTIMPL;
    };
    return WalkParts(WalkMapping::Plain, own, [&] { return CLibraryFolderNode::GetText(id, out); });
}

bool CSharedFolder::Configure(IContainer* root, std::string_view path,
                              std::string_view proposedName, uint8_t flags,
                              std::string_view records) {
    CSelfHold<CMembershipPart> hold(*this);
    // Trailing slashes are cut but a lone "/" stays: "/music//" becomes "/music".
    m_path = std::string(path);
    while (m_path.size() > 1 && m_path.back() == '/') m_path.pop_back();
    SetRecurse((flags & 0x01) != 0);
    bool unconfirmed = (flags & 0x80) != 0;
    SetMarks(unconfirmed, unconfirmed);
    if (!root || root->AddChild(Node(), 0) < 0) return false;
    std::string name = CleanFolderName(proposedName);
    if (name.empty()) return false;
    SetText(PROP_NAME, name);
    Link()->Attach();
    Rescan();
    ForEachFiletypeRecord(records, [&](const FiletypeRecord& r) {
        CFolderFiletype::AddTo(*this, r.name, r.minFiles, r.minFileKb, r.flags);
    });
    return true;
}

std::vector<std::string>& CSharedFolder::DisabledNames() {
    // One list serves every CSharedFolder, and it is handed out by reference, so a change made
    // through one folder shows in all of them.
    static std::vector<std::string> names;
    return names;
}

ItemResult CSharedFolder::BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context,
                                    uint32_t viewKind, const Colour* colours) {
    // Each build first forgets the old id, so Execute cannot match a line of an earlier menu.
    m_removeMenuId = 0;
    if (menu && context == kMenuRemoveFolder && viewKind == kViewLibraryTree) {
        std::string name;
        if (ReadName(&name) < 0) name.clear();
        // The count is taken before the append: with three entries already there, this line gets
        // kCmdRemoveMenuLine + 3, and the next one appended the same way gets a different id.
        m_removeMenuId = kCmdRemoveMenuLine + static_cast<uint32_t>(menu->Count());
        menu->Append(m_removeMenuId, name + "  (" + m_path + ")");
        return S_OK;
    }
    return CLibraryFolderNode::BuildMenu(menu, flags, context, viewKind, colours);
}

ItemResult CSharedFolder::Execute(IObject* host, uint32_t flags, uint32_t commandId) {
    if (m_removeMenuId != 0 && commandId == m_removeMenuId) {
        CSelfHold<CMembershipPart> hold(*this);
        if (IChildLink* link = Link()) link->Detach();
        return S_OK;
    }
    return CLibraryFolderNode::Execute(host, flags, commandId);
}
