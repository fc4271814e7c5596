#pragma once
#include <string>

namespace platform {

// The folder every data file lives in: $XDG_DATA_HOME/Tulgo/ (default ~/.local/share/Tulgo/),
// with its trailing "/". Created with mode 0700 when missing. Empty when it cannot be made.
std::string DataDir();

// The user's home folder: $HOME, else the password database's; empty when neither names one.
std::string HomeDir();

// The running executable (/proc/self/exe); empty when unknown.
std::string ExecutablePath();

// The folder of the running executable with its trailing "/"; empty when unknown.
std::string ExecutableDir();

// $XDG_RUNTIME_DIR when it is set and ours, else a private /tmp/tulgo-<uid> (mode 0700);
// without a trailing "/". Empty when neither can be had.
std::string RuntimeDir();

// The user's music folder without a closing "/": what `xdg-user-dir MUSIC` prints when that is
// an absolute folder other than the home folder itself (the tool falls back to the home folder
// for an unset entry), else $HOME/Music. Runs the tool and waits for it; empty without a home.
std::string MusicDir();

// mkdir -p of an absolute path, every new folder with mode 0755; true when it is a folder after.
bool MakeFolders(const std::string& path);

}  // namespace platform
