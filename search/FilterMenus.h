#pragma once
// The file-type and connection menus of a search as menu models, for the search window and the
// Settings window's search page. Commands: 3000 + the file-type filter, 2500 + the connection
// filter (SearchFilters.h).
#include <memory>

#include "core/MenuModel.h"

// Three format popups (MP3, MP3/OGG, OGG), each with "Any Bitrate", a separator and the popups
// "Bitrate at least", "equal to" and "at best" of 320 down to 32 kbps; then video, pictures,
// text, HTML, archives, servers, colour schemes, other audio, any non-MP3 file and any file.
std::unique_ptr<CMenuModel> MakeFileTypeMenu();
// "Any Connection", a separator, then "T3 or faster" down to "14.4K or faster".
std::unique_ptr<CMenuModel> MakeConnectionMenu();
