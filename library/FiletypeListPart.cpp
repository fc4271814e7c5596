/*
 * Builds the list text by appending to the caller's buffer, first from the members, then from the
 * container above, so one buffer gathers the whole chain.
 */
#include "library/FiletypeListPart.h"

#include "core/ChildCollection.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/Filetype.h"

bool CFiletypeListPart::IsLibraryFiletypeName(std::string_view name) {
    // A NUL right after the prefix is refused because NUL ends a name inside the list.
    return name.size() > kFiletypePrefix.size() && name.starts_with(kFiletypePrefix) &&
           name[kFiletypePrefix.size()] != 0;
}

std::string CFiletypeListPart::FolderFiletypeName(std::string_view entryName) {
    std::string key(entryName);
    // "\x04\x02Audio" becomes "\x02\x02Audio", the form kFolderFiletypePrefix describes.
    if (!key.empty()) key[0] = 0x02;
    return key;
}

ItemResult CFiletypeListPart::GetText(uint32_t id, CChildCollection& members, IChildLink* ownLink,
                                      std::string* out, bool walkMembers) {
    if (id != PROP_FILETYPE_LIST) return E_NOTIMPL;
    std::string name;
    if (walkMembers)
        members.ForEachMember([&](CChildLink& link) {
            ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(link.GetObject());
            if (!props || props->GetText(PROP_NAME, &name) < 0) return false;
            if (!IsLibraryFiletypeName(name)) return true;
            uint32_t flags = 0;
            if (props->GetValue(COL_SHARE_VALUE, &flags) < 0) return true;
            std::string entry;
            // Four flag bytes and the NUL: a 7-byte name makes a 12-byte entry.
            entry.reserve(name.size() + 5);
            for (int shift = 0; shift < 32; shift += 8) entry.push_back(char(flags >> shift));
            entry += name;
            entry.push_back('\0');
            // The comparison includes the flags, so one name with two different flag values gives
            // two entries.
            if (out->find(entry) == std::string::npos) *out += entry;
            return true;
        });
    IObject* container = ownLink ? ownLink->GetContainer() : nullptr;
    if (ItemPtr<IItemProperties> parent = QueryPtr<IItemProperties>(container)) {
        // The container's result is ignored; the entries gathered so far still count as success.
        parent->GetText(PROP_FILETYPE_LIST, out);
    }
    return S_OK;
}
