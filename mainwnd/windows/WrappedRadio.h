#pragma once
// A radio button whose text wraps over several lines: a bare button and a label beside it that
// selects it when clicked and greys with it.
#include <QString>

class QRadioButton;
class QWidget;

namespace mainwnd {

// The button at (x, y) and its label to its right, together width by height dialog units.
QRadioButton* WrappedRadio(QWidget* parent, const QString& text, int x, int y, int width,
                           int height);

}  // namespace mainwnd
