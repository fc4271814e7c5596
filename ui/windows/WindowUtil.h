#pragma once
#include <string>

class QIcon;
class QPainter;
class QWidget;

// Re-lays out a dialog built for its own font in the program font: every coordinate of the
// dialog's client size and of its children's rectangles is converted by the two fonts' base
// units, and the children get the program font.
void ScaleDialogToFont(QWidget* dialog);

// One button of a tab strip. State 0 normal, 1 pressed, anything else disabled.
void DrawTabButton(QPainter& painter, int x, int y, int width, int height,
                   const std::string& caption, const QIcon* icon, int state, bool centred);

namespace ui {
// The conversion of ScaleDialogToFont: from a font of base units (fromX, fromY) to (toX, toY).
int ScaleX(int x, int fromX, int toX);
int ScaleY(int y, int fromY, int toY);
}  // namespace ui
