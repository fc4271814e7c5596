#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"

class CChildCollection;

// PROP_FILETYPE_LIST of the root and of every folder: the library filetypes with their share
// flags, one entry each, in the root's member order. An entry is the filetype's flags (its
// COL_SHARE_VALUE, 4 bytes, least significant first), then its name (0x04 0x02 and the display
// name, e.g. "Audio (.mp3 .ogg)"), then a NUL.
class CFiletypeListPart {
  public:
    // Appends the entries of the library filetypes among members that the text does not hold
    // yet, then lets the container ownLink belongs to append its own (so a folder's list is
    // the root's). The walk of members stops at the first member without properties or name;
    // a container that knows it holds no library filetype skips it (walkMembers false).
    // Other ids: E_NOTIMPL.
    static ItemResult GetText(uint32_t id, CChildCollection& members, IChildLink* ownLink,
                              std::string* out, bool walkMembers = true);

    // One entry of a list text; name keeps the 0x04 0x02 in front.
    struct Entry {
        uint32_t flags;
        std::string_view name;
    };
    // Calls fn(const Entry&) for each entry in order while it answers true. The walk stops at
    // the first entry that is shorter than 6 bytes or lacks its terminating NUL.
    template <class Fn>
    static void ForEachEntry(std::string_view list, Fn&& fn);

    // The name under which a folder keeps its copy of the entry: the first byte made 0x02.
    static std::string FolderFiletypeName(std::string_view entryName);
    // A library filetype's name: 0x04 0x02 and at least one more byte.
    static bool IsLibraryFiletypeName(std::string_view name);
};

template <class Fn>
void CFiletypeListPart::ForEachEntry(std::string_view list, Fn&& fn) {
    size_t offset = 0;
    while (offset + 6 < list.size()) {
        size_t end = list.find('\0', offset + 4);
        if (end == std::string_view::npos) return;
        const auto* p = reinterpret_cast<const unsigned char*>(list.data() + offset);
        Entry e{uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24,
                list.substr(offset + 4, end - offset - 4)};
        if (!fn(static_cast<const Entry&>(e))) return;
        offset = end + 1;
    }
}
