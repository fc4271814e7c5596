#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct SchemeColor {
    std::string key;
    uint32_t color;  // 0x00BBGGRR
};

// The colours a built-in scheme fills in, in the scheme's order: scheme 1 is light text on a
// dark background, every other number dark text on a light background.
const std::vector<SchemeColor>& BuiltinColorScheme(int scheme);

}  // namespace ui
