#pragma once
// The banner's web view is a library of its own beside the program, loaded only when a banner
// page is configured: without one the client loads no web engine, no Qt Quick and no GL, and
// shares no GL context. Both calls must come before the application object is made, since the
// web engine draws through GL contexts shared with the windows, which Qt sets up only then.
#include <string>

#include "mainwnd/windows/BannerStrip.h"

inline constexpr const char* kBannerLibraryName = "libtulgo_banner.so";

// Loads the library at path and makes the main window's strip through it. False, with why, when
// it cannot be loaded or lacks its entry point; the strip then stays plain and nothing of the
// engine is set up.
bool LoadBannerLibrary(const std::string& path, std::string* why = nullptr);

// The same set-up around a maker the program links itself (the banner's tests).
void UseBannerMaker(MakeBannerStripFn make);
