#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The mount points of the real filesystems a mounts table (the format of /proc/self/mounts)
// lists outside the system's own tree, in its order, each once. Left out: kernel, memory and
// software-image filesystems, "/" itself, and whatever is mounted on or below /usr, /etc,
// /var, /boot, /opt, /srv, /proc, /sys, /dev, /tmp and /run (but for removable drives below
// /run/media).
std::vector<std::string> ParseMountRoots(std::string_view mounts);

// What a scan of "all drives" walks: the user's places. home first (unless it is empty, not
// absolute, or "/"), then the mounts ParseMountRoots keeps, less those that hold home or lie
// inside it: the walk of home covers its part of them.
std::vector<std::string> DriveRoots(std::string_view mounts, std::string_view home);

// DriveRoots of the mounts table at mountsTable and of $HOME. Only the table is read, never
// the mounts themselves.
std::vector<std::string> LocalDriveRoots(const std::string& mountsTable = "/proc/self/mounts");

}  // namespace platform
