#pragma once
#include <QColor>

namespace ui {

// The system colours the window code paints with, taken from the application palette.
enum class SysColor { BtnFace, BtnHighlight, BtnShadow, BtnText };
QColor SystemColor(SysColor which);

}  // namespace ui
