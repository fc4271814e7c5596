#include "library/DefaultFiletypes.h"

#include <string>

#include "core/ChildCollection.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "library/Filetype.h"

namespace {

// The root's attach reference keeps a configured filetype; one the root refused goes with
// the creator's reference.
CFiletype* AddFiletype(CChildCollection& root, const DefaultFiletype& row) {
    ItemPtr<CHeapObject<CFiletype>> filetype =
        ItemPtr<CHeapObject<CFiletype>>::Share(new CHeapObject<CFiletype>());
    if (!filetype->Configure(root, row.displayName, row.include, row.minFiles, row.minFileKb,
                             row.flags)) {
        return nullptr;
    }
    return filetype.Get();
}

}  // namespace

size_t AddDefaultFiletypes(CChildCollection& root) {
    size_t added = 0;
    for (const DefaultFiletype& row : kDefaultFiletypes) {
        std::string name(kFiletypePrefix);
        name += row.displayName;
        if (root.FindLink(name)) continue;
        if (AddFiletype(root, row)) ++added;
    }
    return added;
}

CFiletype* MakeNewFiletype(CChildCollection& root) {
    return AddFiletype(root, kNewFiletype);
}
