/*
 * Draws the window's icons at run time instead of loading pictures. Each public function picks
 * colours and a letter, and Tile paints them as a rounded square; LookOf holds the table for the
 * numbered small icons. Nothing is cached, so a caller that needs an icon often should keep the
 * QIcon.
 */
#include "mainwnd/windows/MainIcons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace mainwnd {
namespace {

// A rounded tile with a letter, the look of every small icon.
QPixmap Tile(int size, QColor face, QColor ink, const QString& letter) {
    // Everything is derived from the size, so one routine serves tiles of 16, 32 and 48 pixels.
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content; without the fill the corners outside the rounded tile
    // would show it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(face.darker(150));
    p.setBrush(face);
    // The half-pixel inset centres the one-pixel outline on whole pixels. For size 16 the
    // rectangle runs from 0.5 to 15.5 with corners of radius 3.2.
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    QFont font;
    font.setBold(true);
    // Letter heights are 11, 22 and 33 pixels for tiles of 16, 32 and 48.
    font.setPixelSize(size * 11 / 16);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, letter);
    return pixmap;
}

struct IconLook {
    QColor face;
    QColor ink;
    const char* letter;
};

constexpr QColor kBlue(0x2F, 0x6F, 0xC8);
constexpr QColor kWhite(0xFF, 0xFF, 0xFF);
constexpr QColor kAmber(0xF2, 0xB1, 0x1E);
constexpr QColor kBlack(0x20, 0x20, 0x20);

IconLook LookOf(int index) {
    switch (index) {
        case kIconTray:
            return {kBlue, kWhite, "T"};
        case kIconTrayBlinkEven:
            return {kAmber, kBlack, "T"};
        case kIconTrayBlinkOdd:
            return {kWhite, kBlue, "T"};
        case kIconNetworks:
            return {QColor(0x3C, 0x8D, 0x5A), kWhite, "N"};
        case kIconLibrary:
            return {QColor(0x8A, 0x5A, 0x2B), kWhite, "L"};
        case kIconChat:
            return {QColor(0x6A, 0x4C, 0xB0), kWhite, "C"};
        case kIconSearch:
            return {QColor(0x1F, 0x8F, 0xA8), kWhite, "S"};
        case kIconHotlist:
            return {QColor(0xC8, 0x3C, 0x3C), kWhite, "H"};
        case kIconHotlistBlinkEven:
            return {kAmber, kBlack, "H"};
        case kIconHotlistBlinkOdd:
            return {kWhite, QColor(0xC8, 0x3C, 0x3C), "H"};
        case kIconTransfers:
            return {QColor(0x2E, 0x7D, 0x32), kWhite, "D"};
        case kIconBandwidth:
            return {QColor(0x45, 0x5A, 0x64), kWhite, "B"};
        case kIconIgnored:
            return {QColor(0x75, 0x75, 0x75), kWhite, "I"};
        case kIconSettings:
            return {QColor(0x5D, 0x6D, 0x7E), kWhite, "O"};
        case kIconHelp:
            return {kBlue, kWhite, "?"};
        case kIconListChannels:
            return {QColor(0x6A, 0x4C, 0xB0), kWhite, "#"};
        case kIconNewSearch:
            return {QColor(0x1F, 0x8F, 0xA8), kWhite, "+"};
        default:
            // An unknown index looks like the plain tray icon, so SmallIconAt gives a picture for
            // each number.
            return {kBlue, kWhite, "T"};
    }
}

}  // namespace

QIcon SmallIconAt(int index) {
    const IconLook look = LookOf(index);
    return QIcon(Tile(16, look.face, look.ink, QString::fromLatin1(look.letter)));
}

QIcon BrowseIcon(int frame) {
    QPixmap pixmap = Tile(16, QColor(0x1F, 0x8F, 0xA8), kWhite, QStringLiteral("B"));
    // Frame 0 and numbers outside 1 to 3 show the tile without a dot.
    if (frame >= 1 && frame <= 3) {
        // A dot running along the bottom edge.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(kBlack);
        p.setBrush(kAmber);
        // The left edge is 1.5, 6 and 10.5 for frames 1, 2 and 3, so the dots touch without
        // overlapping and the last ends at 15, inside the tile.
        p.drawEllipse(QRectF(1.5 + 4.5 * (frame - 1), 10.5, 4.5, 4.5));
    }
    return QIcon(pixmap);
}

QIcon ProgramIcon() {
    QIcon icon;
    // One pixmap per size lets Qt take the closest one instead of scaling a single picture.
    for (int size : {16, 32, 48}) icon.addPixmap(Tile(size, kBlue, kWhite, QStringLiteral("T")));
    return icon;
}

QIcon ClosePromptIcon() {
    return QIcon(Tile(32, kAmber, kBlack, QStringLiteral("?")));
}

QIcon LetterIcon(QColor face, QColor ink, const char* letter) {
    // The letter is read as UTF-8 here, so it may lie outside Latin-1, unlike those in LookOf.
    return QIcon(Tile(16, face, ink, QString::fromUtf8(letter)));
}

}  // namespace mainwnd
