// colors.dat and colour-scheme files as the colour store reads them. Whatever is read must be
// written and read back to the same colours.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/ColorMaster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CColorMaster first;
    first.Parse(bytes);
    const std::string image = first.Serialize();
    CColorMaster second;
    if (!second.Parse(image)) abort();
    if (second.Count() != first.Count()) abort();
    for (const auto& [key, color] : first.Entries()) {
        if (second.GetColor(key, ~color) != color) abort();
    }
    return 0;
}
