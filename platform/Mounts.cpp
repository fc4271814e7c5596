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

constexpr std::array<std::string_view, 4> kSystemRoots = {"/proc", "/sys", "/dev", "/run"};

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
        if (point.empty() || point[0] != '/' || UnderSystemRoot(point)) continue;
        if (std::find(kPseudoTypes.begin(), kPseudoTypes.end(), type) != kPseudoTypes.end())
            continue;
        if (std::find(roots.begin(), roots.end(), point) == roots.end()) roots.push_back(point);
    }
    return roots;
}

std::vector<std::string> LocalDriveRoots() {
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    text << in.rdbuf();
    // Nothing here touches the mounted filesystems: a stat() of a network mount whose server
    // is gone can hang, and this runs on the user-interface thread. The scan itself finds out
    // what it cannot read.
    std::vector<std::string> roots = ParseMountRoots(text.str());
    const char* home = std::getenv("HOME");
    if (home && *home == '/' && std::find(roots.begin(), roots.end(), home) == roots.end())
        roots.emplace_back(home);
    return roots;
}

}  // namespace platform
