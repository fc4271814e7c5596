#pragma once
#include <string_view>

namespace resources {
// The built-in English texts, in the language.txt format.
std::string_view BuiltinLanguageText();
}  // namespace resources
