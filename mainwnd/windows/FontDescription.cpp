/*
 * Converts between a Qt font and the plain record kept in the settings, with sizes in pixels both
 * ways.
 */
#include "mainwnd/windows/FontDescription.h"

#include <QFontInfo>

#include "ui/windows/QtText.h"

QFont FontOfRecord(const FontRecord& record) {
    QFont font(ui::ToQString(record.face));
    font.setPixelSize(record.pixelSize);
    // A weight of 0 or less leaves Qt's default weight in place.
    if (record.weight > 0) font.setWeight(static_cast<QFont::Weight>(record.weight));
    font.setItalic(record.italic);
    font.setUnderline(record.underline);
    font.setStrikeOut(record.strikeOut);
    return font;
}

FontRecord RecordOfFont(const QFont& font) {
    FontRecord record;
    // QFont::pixelSize() is -1 for a font set in points; QFontInfo gives the resolved size.
    record.pixelSize = QFontInfo(font).pixelSize();
    record.weight = static_cast<int32_t>(font.weight());
    record.italic = font.italic();
    record.underline = font.underline();
    record.strikeOut = font.strikeOut();
    record.face = ui::ToBytes(font.family());
    return record;
}
