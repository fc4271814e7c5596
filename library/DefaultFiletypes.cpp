/*
 * Fills a root collection with filetypes from the constant table, and makes new ones from a
 * template row.
 */
#include "library/DefaultFiletypes.h"

#include <string>

#include "core/ChildCollection.h"
#include "library/Filetype.h"

namespace {

CFiletype* AddFiletype(CChildCollection& root, const DefaultFiletype& row) {
    return CFiletype::AddTo(root, row.displayName, row.include, row.minFiles, row.minFileKb,
                            row.flags);
}

}  // namespace

size_t AddDefaultFiletypes(CChildCollection& root) {
    size_t added = 0;
    for (const DefaultFiletype& row : kDefaultFiletypes) {
        std::string name(kFiletypePrefix);
        name += row.displayName;
        // Links are looked up by prefix plus display name. Skipping those found lets a repeated
        // call add only what is missing.
        if (root.FindLink(name)) continue;
        // A refused row gives null and is not counted.
        if (AddFiletype(root, row)) ++added;
    }
    return added;
}

CFiletype* MakeNewFiletype(CChildCollection& root) {
    return AddFiletype(root, kNewFiletype);
}
