#pragma once
#include <string>

namespace platform {

// Moves from to to unless something already has that name (renameat2 with RENAME_NOREPLACE;
// where the filesystem lacks it, link and unlink). False with errno set: EEXIST when the name
// was taken.
bool RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace platform
