/*
 * Reads an item's share flags; a failed read counts as no flags, and a failed unconfirmed read as
 * confirmed.
 */
#include "core/NetworkShare.h"

#include "core/PropertyIds.h"

bool IsUnconfirmed(IItemProperties& item) {
    uint32_t unconfirmed = 0;
    return item.GetValue(PROP_UNCONFIRMED, &unconfirmed) >= 0 && unconfirmed != 0;
}

uint32_t NetworkShareFlags(IItemProperties& item) {
    uint32_t flags = 0;
    if (item.GetValue(PROP_FLAGS, &flags) < 0 || IsUnconfirmed(item)) return 0;
    return flags;
}
