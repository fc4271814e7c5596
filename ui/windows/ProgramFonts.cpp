/*
 * Hands out the program's fonts and turns dialog units into pixels, falling back to the
 * application's font and a fresh measurement while the globals are unset.
 */
#include "ui/windows/ProgramFonts.h"

#include <QApplication>
#include <QFontMetrics>

QFont* NormalFont = nullptr;
QFont* LargeFont = nullptr;
QFont* DynFont = nullptr;
FontBaseUnits g_dialogBaseUnits;
FontBaseUnits g_largeFontMetrics;

namespace ui {

FontBaseUnits DialogBaseUnits() {
    if (g_dialogBaseUnits.x > 0 && g_dialogBaseUnits.y > 0) return g_dialogBaseUnits;
    // The measurement is not stored, so a font made later counts at the next call.
    return MeasureBaseUnits(ProgramNormalFont());
}

FontBaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    FontBaseUnits units;
    units.y = metrics.height();
    // With 52 letters 364 pixels wide, 364 / 26 = 14, plus 1 and halved gives 7 in whole numbers.
    units.x = (metrics.horizontalAdvance(
                   QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                   26 +
               1) /
              2;
    return units;
}

QFont ProgramNormalFont() {
    return NormalFont ? *NormalFont : QApplication::font();
}
QFont ProgramLargeFont() {
    return LargeFont ? *LargeFont : QApplication::font();
}
QFont ProgramDynFont() {
    return DynFont ? *DynFont : QApplication::font();
}

int DialogUnitsX(int units) {
    // Multiplying first keeps the fraction longer: 10 units at width 7 give 70 / 4 = 17.
    return units * DialogBaseUnits().x / 4;
}
int DialogUnitsY(int units) {
    return units * DialogBaseUnits().y / 8;
}

}  // namespace ui
