#pragma once
// Powering the computer off after the last transfer: the normal exit path runs first (settings
// saved), then the system's login manager is asked to power off.
#include <functional>
#include <optional>
#include <string>

namespace mainwnd {

void RequestPowerOffAfterExit();
bool PowerOffRequested();
// Asks the login manager to power off; the reason when it refused or could not be reached.
std::optional<std::string> PowerOffNow();
// Replaces the request to the login manager (tests); empty restores it.
void SetPowerOffFunction(std::function<std::optional<std::string>()> powerOff);

}  // namespace mainwnd
