#pragma once
#include <QColor>
#include <QRect>

class QPainter;

namespace ui {

// The system colours the window code paints with, taken from the application palette.
// The two 3-D edge colours inside a sunken border: DarkShadow above and left, Light below and
// right.
enum class SysColor { BtnFace, BtnHighlight, BtnShadow, BtnText, DarkShadow, Light };
QColor SystemColor(SysColor which);

// A 3-D edge on the rectangle's outer pixels: top and left in one colour, bottom and right in
// the other (which takes the corners they share).
void Draw3dRect(QPainter& painter, const QRect& r, const QColor& topLeft,
                const QColor& bottomRight);

// The size grip in the bottom right corner of a client area of that size: three diagonal
// ridges, each a highlight line and two shadow lines.
void DrawSizeGrip(QPainter& painter, int width, int height);

}  // namespace ui
