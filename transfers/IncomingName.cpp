#include "transfers/IncomingName.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/IncompleteName.h"

namespace {

// The canonical form of path: every symbolic link followed; empty when it does not resolve.
std::string RealPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// path resolved as far as it exists: all of it when something has its name (so that a link in
// its place counts where it points), else its folder, with the last component put back.
std::string ResolveAllowingNewFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return RealPath(path);
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return {};
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string resolvedFolder = RealPath(folder);
    if (resolvedFolder.empty()) return {};
    return resolvedFolder == "/" ? "/" + last : resolvedFolder + "/" + last;
}

}  // namespace

bool PathInsideFolder(std::string_view folder, std::string_view path) {
    const std::string root = RealPath(std::string(folder));
    if (root.empty()) return false;
    const std::string resolved = ResolveAllowingNewFile(std::string(path));
    if (resolved.empty()) return false;
    // Strictly below: the folder itself is no file in it.
    const std::string prefix = root == "/" ? root : root + "/";
    return resolved.size() > prefix.size() && resolved.starts_with(prefix);
}

std::string NewIncompletePath(std::string_view folder, std::string_view remoteFile,
                              const ContentHash& hash, uint64_t size, uint32_t bitrate,
                              uint32_t sampleRate, uint32_t duration) {
    // A peer's own incomplete file comes down under its plain name; so does one whose marker
    // only shows once the mapping dropped its control bytes, or one named incomplete twice over.
    // Each round that goes on removes a marker and a tail, so the walk ends.
    std::string name = GetPathFileName(remoteFile);
    do {
        name = LocalNameForRemote(CleanIncompleteName3(name));
    } while (CleanIncompleteName3(name) != name);
    if (size != 0) name = MakeIncompleteName(name, hash, size, 0, bitrate, sampleRate, duration);

    std::string path(folder);
    if (!path.ends_with('/')) path += '/';
    path += name;
    return PathInsideFolder(folder, path) ? path : std::string();
}
