#pragma once
// The icons of the library's cells and windows, registered as program icons by number (the
// cells draw them through the canvas), and the file icons for extensions the desktop's theme
// has none for.
#include <QIcon>
#include <cstdint>

constexpr uint32_t kIconLibraryPanel = 445;
constexpr uint32_t kIconAddFolder = 472;
constexpr uint32_t kIconLibEmpty = 0x1bc;
constexpr uint32_t kIconDeleteFiles = 0x1dd;
constexpr uint32_t kIconScanForMedia = 0x1de;

// Once, after the application object exists.
void RegisterLibraryIcons();
QIcon LibraryIcon(uint32_t id);
