#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The mount points of the real filesystems a mounts table (the format of /proc/self/mounts)
// lists, in its order, each once: kernel and memory filesystems, and whatever is mounted on
// or below /proc, /sys, /dev and /run (but for removable drives below /run/media), are left
// out.
std::vector<std::string> ParseMountRoots(std::string_view mounts);

// What a scan of "all drives" walks: ParseMountRoots of /proc/self/mounts, then $HOME when it
// is not one of them. Only the table is read, never the mounts themselves.
std::vector<std::string> LocalDriveRoots();

}  // namespace platform
