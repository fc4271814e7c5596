#pragma once
#include <string>

namespace platform {

// Moves from to to unless something already has that name (renameat2 with RENAME_NOREPLACE;
// where the filesystem lacks it, link and unlink). False with errno set: EEXIST when the name
// was taken.
bool RenameNoReplace(const std::string& from, const std::string& to);

// The link-and-unlink half of RenameNoReplace on its own, for filesystems whose rename takes no
// flags: a hard link under the new name, then the old name removed. Regular files and links
// only (directories have no hard links); false with errno set, EEXIST when the name was taken,
// and neither name changed when it fails.
bool RenameByLink(const std::string& from, const std::string& to);

}  // namespace platform
