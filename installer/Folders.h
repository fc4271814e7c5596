#pragma once
// The places the setup program writes to and the uninstaller cleans up, from the user's
// environment (HOME and the XDG base folders; a value that is unset or not absolute is passed
// over, as the XDG rules say).
#include <string>

namespace installer {

// $HOME, else the home folder of the user's account; "" when neither is known.
std::string HomeFolder();
// $XDG_DATA_HOME, else ~/.local/share.
std::string DataHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigHome();

// ~/.local/opt/Tulgo, or /opt/Tulgo for the superuser (the folder every user can start from).
std::string DefaultProgramFolder(bool superuser);
// The menu entries' folder: DataHome()/applications.
std::string MenuFolder();
// The menu entries' folder of every user's menu, where the superuser's install puts its entry.
inline constexpr char kSystemMenuFolder[] = "/usr/local/share/applications";

// Where an install goes. The user's own install: the program under the home folder, a menu entry
// and a desktop launcher of that user, the client started at the end. The superuser's install is
// for every user: the program in /opt, the menu entry in every user's menu, no launcher on the
// superuser's desktop, and the client never started as the superuser.
struct InstallPlaces {
    bool systemWide = false;
    std::string programFolder;  // the one the folder page proposes
    std::string menuFolder;
    std::string recordFolder;
};
InstallPlaces DefaultPlaces(bool superuser);
// Where the uninstall record is kept: DataHome()/tulgo-setup.
std::string RecordFolder();
// The client's start-at-logon entry (the client writes it; the uninstaller removes it).
std::string AutostartEntry();

// The folder's own path plus "/" + name, without a doubled separator.
std::string Child(const std::string& folder, const std::string& name);
// True when path lies inside folder (compared after removing "." and ".." and doubled slashes;
// both absolute).
bool IsInside(const std::string& path, const std::string& folder);

}  // namespace installer
