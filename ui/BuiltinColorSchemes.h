#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct SchemeColor {
    std::string key;
    uint32_t color;  // 0x00BBGGRR
};

// The colours a built-in scheme fills in, in the scheme's order: scheme 1 is light text on a
// dark background, every other number dark text on a light background. Made from the tables
// each time: the store keeps what it takes of them.
void ForEachBuiltinColor(int scheme, const std::function<void(std::string_view, uint32_t)>& use);
std::vector<SchemeColor> BuiltinColorScheme(int scheme);

}  // namespace ui
