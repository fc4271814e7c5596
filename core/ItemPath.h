#pragma once
#include <string_view>

#include "core/ItemInterfaces.h"

// Walks a path of member names down the item tree from start: each component is looked up
// by exact name (IChildLookup::FindChild) in the object the previous one found. True with the
// last object found (a reference the caller holds) in *out; false, *out untouched, when a
// component is missing or an object on the way has no members. Item paths ("Library\...")
// separate with '\'; the library's local paths with '/'.
bool FindItemByPath(std::string_view path, IObject* start, IObject** out, char separator = '\\');
