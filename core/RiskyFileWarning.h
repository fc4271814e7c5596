#pragma once
// The warning before a file that may run code is downloaded, opened or given to a launch tool.
// The windows ask before they start a download, and before they open a local file or run a tool
// on it; the user can turn the warning off for good or for half an hour.
#include <string>
#include <string_view>

#include "core/Setting.h"

inline constexpr IntSetting kPermSuppressVirusWarning{"PermSurpressVirusWarning", 0};
// Memory only: when the user turned the warning off for this run, the decimal milliseconds of
// the monotonic clock (platform::NowMs); missing = not turned off.
inline constexpr StringSetting kRunSuppressVirusWarning{"!SurpressVirusWarning", nullptr};
inline constexpr uint64_t kRunSuppressionMs = 1'800'000;

// True = go on: not risky, warnings suppressed, or the user said Yes.
bool ConfirmRiskyFile(std::string_view fileName);
// The text after the last '.' of the name the file gets on disk (LocalNameForRemote),
// upper-cased, found in the list of risky extensions (a substring, so "", "EX" and "R0" count
// too), or exactly one of the desktop's launchers and scripts (DESKTOP, SH, RUN, APPIMAGE, JAR);
// a name without '.' is never risky.
bool IsRiskyFileType(std::string_view fileName);
// The Yes/No warning without the type test (unless suppressed); true = Yes.
bool AskRiskyFileWarning(std::string_view fileName);

// A local file about to be opened: a risky type, or a regular file with an execute bit.
bool IsRiskyLocalFile(const std::string& path);
// True = go on with opening the local file or running a tool on it: not risky, warnings
// suppressed, or the user said Yes to the warning.
bool ConfirmOpenRiskyFile(const std::string& path);

// Stamps kRunSuppressVirusWarning with the clock's time (the settings page's "off for now").
void SuppressRiskyFileWarningsForNow();
// Whether the warning is off for now: stamped less than half an hour ago.
bool RiskyFileWarningsOffForNow();
// Takes "off for now" back.
void EndRiskyFileSuppressionForNow();
