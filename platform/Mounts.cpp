#include "platform/Mounts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// Kernel and memory filesystems, and the read-only images of installed software.
constexpr std::array<std::string_view, 27> kPseudoTypes = {
    "proc",      "sysfs",      "devtmpfs",  "devpts",      "tmpfs",           "ramfs",    "cgroup",
    "cgroup2",   "securityfs", "debugfs",   "tracefs",     "configfs",        "fusectl",  "bpf",
    "pstore",    "mqueue",     "hugetlbfs", "autofs",      "binfmt_misc",     "efivarfs", "nsfs",
    "selinuxfs", "rpc_pipefs", "squashfs",  "fuse.portal", "fuse.gvfsd-fuse", "nfsd"};

// The system's own tree: nothing mounted on or below these is a place of the user's.
constexpr std::array<std::string_view, 11> kSystemRoots = {
    "/usr", "/etc", "/var", "/boot", "/opt", "/srv", "/proc", "/sys", "/dev", "/tmp", "/run"};

// The table writes blanks, tabs, newlines and backslashes as three octal digits.
std::string Unescape(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digit = [](char c) { return c >= '0' && c <= '7'; };
            if (digit(field[i + 1]) && digit(field[i + 2]) && digit(field[i + 3])) {
                out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                         (field[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool Under(const std::string& path, std::string_view root) {
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Removable drives are mounted below /run/media; nothing else below the system roots.
bool UnderSystemRoot(const std::string& path) {
    if (Under(path, "/run/media") && path.size() > 10) return false;
    for (std::string_view root : kSystemRoots)
        if (Under(path, root)) return true;
    return false;
}

}  // namespace

std::vector<std::string> ParseMountRoots(std::string_view mounts) {
    std::vector<std::string> roots;
    std::istringstream lines{std::string(mounts)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type)) continue;
        point = Unescape(point);
        if (point.size() < 2 || point[0] != '/' || UnderSystemRoot(point)) continue;
        if (std::find(kPseudoTypes.begin(), kPseudoTypes.end(), type) != kPseudoTypes.end())
            continue;
        if (std::find(roots.begin(), roots.end(), point) == roots.end()) roots.push_back(point);
    }
    return roots;
}

std::vector<std::string> DriveRoots(std::string_view mounts, std::string_view home) {
    std::string own(home);
    while (own.size() > 1 && own.back() == '/') own.pop_back();
    const bool hasHome = own.size() > 1 && own[0] == '/';
    std::vector<std::string> roots;
    if (hasHome) roots.push_back(own);
    for (std::string& point : ParseMountRoots(mounts)) {
        if (hasHome && (Under(own, point) || Under(point, own))) continue;
        roots.push_back(std::move(point));
    }
    return roots;
}

std::vector<std::string> LocalDriveRoots(const std::string& mountsTable) {
    std::ifstream in(mountsTable);
    std::stringstream text;
    text << in.rdbuf();
    // Nothing here touches the mounted filesystems: a stat() of a network mount whose server
    // is gone can hang, and this runs on the user-interface thread. The scan itself finds out
    // what it cannot read.
    const char* home = std::getenv("HOME");
    return DriveRoots(text.str(), home ? home : "");
}

}  // namespace platform
