/*
 * Builds the starting colour table; entries not set here, such as 3 and 16, stay zero, which is
 * black.
 */
#include "ui/ListColours.h"

std::array<Colour, kColourTableSize> DefaultListColours() {
    std::array<Colour, kColourTableSize> t{};
    t[0] = 0xFFFFFF;
    t[1] = 0xFFFFFF;
    t[2] = 0xC0C0C0;
    t[4] = 0x808080;
    t[5] = 0x808080;
    constexpr Colour kBlocks[4] = {0x0000FF, 0x00C8C8, 0x00FA00, 0xC80000};
    // Entry 200 gives (8 / 8) % 4 = 1, so 0x00C8C8.
    for (int i = 192; i < kColourTableSize; ++i)
        t[static_cast<size_t>(i)] = kBlocks[((i - 192) / 8) % 4];
    return t;
}
