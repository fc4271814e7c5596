/*
 * Resolves a path one component at a time, holding a counted reference on the current object until
 * its child is found.
 */
#include "core/ItemPath.h"

#include "core/ItemPtr.h"

bool FindItemByPath(std::string_view path, IObject* start, IObject** out, char separator) {
    if (!start) return false;
    ItemPtr<IObject> current = ItemPtr<IObject>::Share(start);
    for (;;) {
        const size_t cut = path.find(separator);
        const std::string_view component = path.substr(0, cut);
        ItemPtr<IChildLookup> lookup = QueryPtr<IChildLookup>(current.Get());
        if (!lookup) return false;
        ItemPtr<IObject> found;
        if (lookup->FindChild(component, found.Out()) < 0 || !found) return false;
        current = std::move(found);
        // A path that begins with the separator ends after its empty first component.
        if (cut == std::string_view::npos || cut == 0) break;
        // After "a/" split at '/', the remaining path is empty, so one more pass looks up an empty
        // name.
        path.remove_prefix(cut + 1);
    }
    *out = current.Detach();
    return true;
}
