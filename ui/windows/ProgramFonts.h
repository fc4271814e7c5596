#pragma once
#include <QFont>

// Average character width (x) and height (y) of a font.
struct FontBaseUnits {
    int x = 0;
    int y = 0;
};

// The program fonts, made by the application frame at start-up; null until then.
extern QFont* NormalFont;  // dialogs, panels and most drawing
extern QFont* LargeFont;   // chat and channel windows
extern QFont* DynFont;     // list and tree views
// Base units of NormalFont: dialog units convert as x * width / 4 and y * height / 8.
extern FontBaseUnits g_dialogBaseUnits;
extern FontBaseUnits g_largeFontMetrics;

namespace ui {

// Height of the font and ((width of "A..Za..z" / 26) + 1) / 2 as its average width.
FontBaseUnits MeasureBaseUnits(const QFont& font);

// The program fonts, or the application's font while they are not made.
QFont ProgramNormalFont();
QFont ProgramLargeFont();
QFont ProgramDynFont();

// g_dialogBaseUnits, or the normal font's measured while it is unset.
FontBaseUnits DialogBaseUnits();
// Dialog units to pixels with DialogBaseUnits().
int DialogUnitsX(int units);
int DialogUnitsY(int units);

}  // namespace ui
