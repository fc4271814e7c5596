#pragma once
// A radio button or check box whose text wraps over several lines: a bare button and a label
// beside it that clicks it when clicked and greys with it.
#include <QString>

class QCheckBox;
class QRadioButton;
class QWidget;

namespace mainwnd {

// The button at (x, y) and its label to its right, together width by height dialog units.
QRadioButton* WrappedRadio(QWidget* parent, const QString& text, int x, int y, int width,
                           int height);
QCheckBox* WrappedCheck(QWidget* parent, const QString& text, int x, int y, int width, int height);

}  // namespace mainwnd
