#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class CChildCollection;
class CFiletype;

// One filetype the library starts with.
struct DefaultFiletype {
    std::string_view displayName;
    uint32_t include;
    uint32_t minFiles;
    uint32_t minFileKb;
    uint32_t flags;
};

// The library's filetypes when it has none of its own, in the order the list shows them.
inline constexpr std::array<DefaultFiletype, 10> kDefaultFiletypes = {{
    {"Audio (.mp3 .ogg)", 1, 3, 200, 13},
    {"Video (.asf .avi .mpg .mpeg)", 1, 3, 700, 13},
    {"Pictures (.png .jpg .jpeg .gif)", 0, 3, 30, 13},
    {"Text (.txt .rtf)", 0, 8, 5, 13},
    {"HTML (.htm .html)", 0, 8, 5, 13},
    {"Archive (.zip .iso .rar .r##)", 0, 5, 1000, 13},
    {"Executable (.exe)", 0, 10, 2000, 0},
    {"Other Audio (.mpc .au .aif .wav .midi)", 0, 5, 60, 13},
    {"Servers (.ktz)", 0, 3, 2, 13},
    {"Colour Schemes (.clr)", 0, 3, 1, 13},
}};

// What "New Filetype" makes; the user then types its real name in place.
inline constexpr DefaultFiletype kNewFiletype = {"New Filetype (.ext)", 0, 3, 100, 13};

// Adds, in table order, each default filetype the root has no member of the same name for
// (attached or not). Answers how many were added.
size_t AddDefaultFiletypes(CChildCollection& root);

// Adds a "New Filetype (.ext)" to the root, however many of that name it holds. The new
// filetype (kept by the root), or null when the root refused it.
CFiletype* MakeNewFiletype(CChildCollection& root);
