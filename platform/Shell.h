#pragma once
#include <string>
#include <vector>

namespace platform {

// Starts a program with an argv (never through a shell) and does not wait for it; the child is
// detached so it leaves no zombie. False when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir = {});

// Opens a web address in the user's browser (xdg-open). Only http:// and https:// addresses
// are opened; false for anything else or when the opener cannot be started.
bool OpenWebAddress(const std::string& url);

}  // namespace platform
