#pragma once
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>

class QFont;
class QIcon;
class QPainter;
class QWidget;

// Re-lays out a dialog built for its own font in the program font: every coordinate of the
// dialog's client size and of its children's rectangles is converted by the two fonts' base
// units, and the children get the program font.
void ScaleDialogToFont(QWidget* dialog);

// One button of a tab strip. State 0 normal, 1 pressed, anything else disabled. A caption too
// long for its room ends in "…" rather than being cut through a letter.
void DrawTabButton(QPainter& painter, int x, int y, int width, int height,
                   const std::string& caption, const QIcon* icon, int state, bool centred);

namespace ui {
// Where DrawTabButton writes a button's caption: right of the icon, or centred.
QRect TabButtonTextRect(const QRect& button, bool centred);
// The caption as DrawTabButton writes it in a room of that width.
QString FitTabCaption(const QFont& font, const std::string& caption, int width);

// The conversion of ScaleDialogToFont: from a font of base units (fromX, fromY) to (toX, toY).
int ScaleX(int x, int fromX, int toX);
int ScaleY(int y, int fromY, int toY);

// A count that grows with every activation of any window.
uint64_t NextActivationOrder();
}  // namespace ui
