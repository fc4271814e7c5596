#pragma once
#include <QWidget>

#include "ui/windows/ProgramFonts.h"

namespace mainwnd {

// A rectangle given in dialog units of the program font, in pixels.
inline QRect DialogUnitsRect(const QRect& units) {
    const int left = ui::DialogUnitsX(units.left());
    const int top = ui::DialogUnitsY(units.top());
    return QRect(left, top, ui::DialogUnitsX(units.left() + units.width()) - left,
                 ui::DialogUnitsY(units.top() + units.height()) - top);
}

// Places a control by dialog units of the program font and gives it that font.
inline void PlaceInDialogUnits(QWidget* control, int x, int y, int width, int height) {
    control->setGeometry(DialogUnitsRect(QRect(x, y, width, height)));
    control->setFont(ui::ProgramNormalFont());
}

// A dialog's fixed client size in dialog units.
inline void SizeInDialogUnits(QWidget* dialog, int width, int height) {
    dialog->setFixedSize(ui::DialogUnitsX(width), ui::DialogUnitsY(height));
    dialog->setFont(ui::ProgramNormalFont());
}

}  // namespace mainwnd
