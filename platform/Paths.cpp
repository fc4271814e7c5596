/*
 * Works out the folders and paths the program uses, asking the environment first and falling back
 * to the password database or fixed defaults. Nothing is cached, so each call reads the
 * environment or the system again, and DataDir and RuntimeDir also create what they return.
 * Failure is an empty string. DataDir and ExecutableDir end in a slash, while MusicDir and
 * RuntimeDir do not, which matters when a name is appended.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Shell.h"

namespace platform {

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

namespace {

// mkdir -p with the given mode for every folder it makes.
bool MakeDirs(const std::string& path, mode_t mode) {
    // Starts at 1 to step over the leading slash and makes one folder at each later slash and at
    // the end: "/a/b" makes "/a" at 2 and "/a/b" at 4.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the final check decides
    // whether a folder is there.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutClosingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string MusicDir() {
    const std::string home = HomeDir();
    if (home.empty()) return {};
    std::string named = FirstOutputLine({"xdg-user-dir", "MUSIC"});
    if (!named.empty() && named.front() == '/') {
        named = WithoutClosingSlashes(named);
        // Both sides lose their closing slashes first, so "/home/u/" and "/home/u" count as the
        // same folder.
        if (named != WithoutClosingSlashes(home)) return named;
    }
    return WithoutClosingSlashes(home) + "/Music";
}

std::string DataDir() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        std::string home = HomeDir();
        if (home.empty()) return {};
        base = home + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (!MakeDirs(base, 0700)) return {};
    std::string dir = base + "/Tulgo";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return dir + "/";
}

std::string ExecutablePath() {
    char buf[4096];
    // readlink writes no terminating zero, so the length has to come from n.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableDir() {
    std::string exe = ExecutablePath();
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return exe.substr(0, slash + 1);
}

std::string RuntimeDir() {
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/') {
        struct stat st {};
        if (stat(rt, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            std::string dir = rt;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            return dir;
        }
    }
    // Without a usable runtime folder, a private one under /tmp, so other users' files there
    // can neither block nor impersonate ours.
    std::string dir = "/tmp/tulgo-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    // The folder may have existed before, so it is checked whatever mkdir said. lstat does not
    // follow a symbolic link, which therefore fails as no folder, and any right for group or
    // others is refused: 0755 & 077 leaves 055.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return dir;
}

bool MakeFolders(const std::string& path) {
    return !path.empty() && path[0] == '/' && MakeDirs(path, 0755);
}

}  // namespace platform
