#pragma once
#include <QColor>

namespace ui {

// The system colours the window code paints with, taken from the application palette.
// The two 3-D edge colours inside a sunken border: DarkShadow above and left, Light below and
// right.
enum class SysColor { BtnFace, BtnHighlight, BtnShadow, BtnText, DarkShadow, Light };
QColor SystemColor(SysColor which);

}  // namespace ui
