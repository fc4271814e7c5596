#pragma once
// The drawing and colour picking of the appearance pages: one labelled row with its colour
// swatch, and the colour chooser that changes a key for every window.
#include <QRect>
#include <cstdint>
#include <string>
#include <string_view>

class QPainter;
class QWidget;

// The row's text area and the swatch's frame within rect for a swatch of that width.
struct ColorRowLayout {
    QRect text;
    QRect swatchFrame;
};
ColorRowLayout LayOutColorRow(int swatchWidth, const QRect& rect);

// Two 3-D edges, the label in the painter's font (single line, centred vertically, "&" as it
// is) and a black-framed swatch of the colour (0x00BBGGRR) at the right.
void PaintColorRow(QPainter& painter, int swatchWidth, std::string_view label, uint32_t color,
                   const QRect& rect);
// The same with the text area and swatch frame laid out by the caller.
void PaintColorRow(QPainter& painter, std::string_view label, uint32_t color, const QRect& rect,
                   const ColorRowLayout& layout);

// Every open window reloads its colours (and the colour listeners are told): after any change
// of the colour store's contents.
void ReloadAllWindowColors();

// The colour chooser on the key's colour; a confirmed choice is stored (colors.dat saved, the
// listeners told), the page repainted and every window's colours reloaded. Nothing when it is
// cancelled or the program is closing.
void PickColor(const std::string& key, QWidget* page);
