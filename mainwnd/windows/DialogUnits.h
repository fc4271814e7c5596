#pragma once
#include <QWidget>

#include "ui/windows/ProgramFonts.h"

namespace mainwnd {

// Places a control by dialog units of the program font and gives it that font.
inline void PlaceInDialogUnits(QWidget* control, int x, int y, int width, int height) {
    const int left = ui::DialogUnitsX(x);
    const int top = ui::DialogUnitsY(y);
    control->setGeometry(left, top, ui::DialogUnitsX(x + width) - left,
                         ui::DialogUnitsY(y + height) - top);
    control->setFont(ui::ProgramNormalFont());
}

// A dialog's fixed client size in dialog units.
inline void SizeInDialogUnits(QWidget* dialog, int width, int height) {
    dialog->setFixedSize(ui::DialogUnitsX(width), ui::DialogUnitsY(height));
    dialog->setFont(ui::ProgramNormalFont());
}

}  // namespace mainwnd
