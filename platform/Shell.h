#pragma once
#include <string>
#include <vector>

namespace platform {

// Starts a program with an argv (never through a shell) in workDir (empty: the current folder)
// and does not wait for it: it runs in a session of its own with default signal handling, reads
// nothing and writes nothing to our standard output, and is reaped when it ends. False, with the
// system's reason when reason is given, when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir = {},
                   std::string* reason = nullptr);

// Opens a web address in the user's browser (xdg-open). Only http:// and https:// addresses
// are opened; false for anything else or when the opener cannot be started.
bool OpenWebAddress(const std::string& url);

}  // namespace platform
