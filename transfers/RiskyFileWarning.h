#pragma once
// The warning before a file type that may run code is downloaded. The windows ask before they
// start a download; the user can turn it off for good or for half an hour.
#include <string_view>

#include "core/Setting.h"

inline constexpr IntSetting kPermSuppressVirusWarning{"PermSurpressVirusWarning", 0};
// Memory only: the tick (platform::NowMs, low 32 bits) when the user turned the warning off for
// this run; 0 = not turned off.
inline constexpr IntSetting kRunSuppressVirusWarning{"!SurpressVirusWarning", 0};
inline constexpr uint32_t kRunSuppressionMs = 1'800'000;

// True = go on: not risky, warnings suppressed, or the user said Yes.
bool ConfirmRiskyFile(std::string_view fileName);
// The text after the last '.' of the name the file gets on disk (LocalNameForRemote), upper-cased,
// found in the list of risky extensions (a substring, so "", "EX" and "R0" count too); a name
// without '.' is never risky.
bool IsRiskyFileType(std::string_view fileName);
// The Yes/No warning without the type test (unless suppressed); true = Yes.
bool AskRiskyFileWarning(std::string_view fileName);
// Stamps kRunSuppressVirusWarning with the current tick (the settings page's "off for now").
void SuppressRiskyFileWarningsForNow();
// Whether "off for now" still holds: stamped less than kRunSuppressionMs ago.
bool RiskyFileWarningsOffForNow();
// Takes "off for now" back.
void EndRiskyFileSuppressionForNow();
