#pragma once
// The pictures of the main window, drawn by the program: the program icon, the 17 small icons
// of the tray and the button bar, and the close prompt's picture.
#include <QColor>
#include <QIcon>

namespace mainwnd {

// Index of the small icons (their resource numbers less 374).
enum SmallIcon {
    kIconTray = 0,
    kIconTrayBlinkEven = 1,
    kIconTrayBlinkOdd = 2,
    kIconNetworks = 3,
    kIconLibrary = 4,
    kIconChat = 5,
    kIconSearch = 6,
    kIconHotlist = 7,
    kIconHotlistBlinkEven = 8,
    kIconHotlistBlinkOdd = 9,
    kIconTransfers = 10,
    kIconBandwidth = 11,
    kIconIgnored = 12,
    kIconSettings = 13,
    kIconHelp = 14,
    kIconListChannels = 15,
    kIconNewSearch = 16,
    kSmallIconCount = 17,
};

QIcon SmallIconAt(int index);
// The browse window's small icon (frame 0) and the three frames it shows while a list arrives.
QIcon BrowseIcon(int frame);
QIcon ProgramIcon();
QIcon ClosePromptIcon();
// A small icon in the same look: a rounded tile in the face colour with a letter in ink.
QIcon LetterIcon(QColor face, QColor ink, const char* letter);

}  // namespace mainwnd
