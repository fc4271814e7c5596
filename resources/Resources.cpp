/*
 * Exposes the linked-in language text as a view with an explicit size, without copying it.
 */
#include "resources/Resources.h"

extern const unsigned char g_builtinLanguageText[];
extern const unsigned long g_builtinLanguageText_size;

namespace resources {
std::string_view BuiltinLanguageText() {
    return {reinterpret_cast<const char*>(g_builtinLanguageText), g_builtinLanguageText_size};
}
}  // namespace resources
