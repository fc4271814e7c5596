/*
 * Works out the folders of an install from the environment and the account database, as plain
 * strings; no folder is created or looked at on disk. An empty string means the place is unknown,
 * and it is passed on: without a home or an XDG folder, the menu and record folders come out empty
 * as well. Each step therefore tests for empty before calling Child, which would turn an empty
 * folder and "x" into "/x".
 */
#include "installer/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace installer {
namespace {

std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

std::string UnderHome(const char* relative) {
    const std::string home = HomeFolder();
    return home.empty() ? "" : Child(home, relative);
}

}  // namespace

std::string HomeFolder() {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty()) return home;
    // The account is that of the effective user. The entry belongs to the C library and a later
    // lookup may overwrite it, so the path is copied at once.
    if (const passwd* account = getpwuid(geteuid()); account && account->pw_dir)
        home = account->pw_dir;
    return home.empty() || home[0] != '/' ? "" : home;
}

std::string DataHome() {
    const std::string data = AbsoluteEnv("XDG_DATA_HOME");
    return data.empty() ? UnderHome(".local/share") : data;
}

std::string ConfigHome() {
    const std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    return config.empty() ? UnderHome(".config") : config;
}

std::string DefaultProgramFolder(bool superuser) {
    return superuser ? "/opt/Tulgo" : UnderHome(".local/opt/Tulgo");
}

std::string MenuFolder() {
    const std::string data = DataHome();
    return data.empty() ? "" : Child(data, "applications");
}

InstallPlaces DefaultPlaces(bool superuser) {
    InstallPlaces places;
    places.systemWide = superuser;
    places.programFolder = DefaultProgramFolder(superuser);
    places.menuFolder = superuser ? kSystemMenuFolder : MenuFolder();
    // Taken from the environment even for a system-wide install, unlike the menu folder.
    places.recordFolder = RecordFolder();
    return places;
}

std::string RecordFolder() {
    const std::string data = DataHome();
    return data.empty() ? "" : Child(data, "tulgo-setup");
}

std::string AutostartEntry() {
    const std::string config = ConfigHome();
    return config.empty() ? "" : Child(config, "autostart/tulgo.desktop");
}

std::string Child(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool IsInside(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty() || path[0] != '/' || folder[0] != '/') return false;
    const std::string inner = std::filesystem::path(path).lexically_normal().string();
    std::string outer = std::filesystem::path(folder).lexically_normal().string();
    // The slash keeps "/opt/Tulgo2/a" from counting as inside "/opt/Tulgo". The folder itself is
    // not inside either, as the path must be longer than this prefix.
    if (outer.back() != '/') outer += '/';
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
}

}  // namespace installer
