#pragma once
#include <string>

namespace platform {

// Moves a file or folder to the user's trash (the freedesktop trash, through GIO). False when it
// could not be moved, with the system's reason in reason; nothing is then deleted for good.
bool MoveToTrash(const std::string& path, std::string& reason);

}  // namespace platform
