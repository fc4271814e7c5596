#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Canvas.h"

// Cell texts of list rows: an optional first byte 0x01 (centre) or 0x02 (align right), then
// segments; the byte 0x05 followed by n (1..255) draws the following text in colour table
// entry n, 0x05 followed by 0x00 ends the text. Text before the first code is drawn in
// entry 16.
constexpr char kCellCentre = 0x01;
constexpr char kCellRight = 0x02;
constexpr char kCellColour = 0x05;
constexpr int kCellTextColour = 16;

// The alignment a cell text asks for, and the text without its alignment byte.
struct CellAlignment {
    uint32_t format;  // kTextLeft, kTextCentre or kTextRight
    std::string_view text;
};
CellAlignment SplitCellAlignment(std::string_view text);

// The text a cell shows, without its alignment byte and colour codes.
std::string PlainCellText(std::string_view text);

// Draws the segments one after another from the rectangle's left edge (or from where the
// alignment in format puts the whole text), each in its colour.
void DrawColouredText(std::string_view text, ICanvas& canvas, const Colour* colours,
                      const Rect& rect, uint32_t format);
