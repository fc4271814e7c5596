#pragma once
#include <array>

#include "core/Canvas.h"

// The colour table of a list view as it is made: white backgrounds (0, 1), selection grey
// (2), black (3), grey box and tree lines (4, 5), black cell text (16), and four colours
// repeated in blocks of eight from 192 on for the cell colour codes.
std::array<Colour, kColourTableSize> DefaultListColours();
