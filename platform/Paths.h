#pragma once
#include <string>

namespace platform {

// The folder every data file lives in: $XDG_DATA_HOME/Tulgo/ (default ~/.local/share/Tulgo/),
// with its trailing "/". Created with mode 0700 when missing. Empty when it cannot be made.
std::string DataDir();

// The running executable (/proc/self/exe); empty when unknown.
std::string ExecutablePath();

// The folder of the running executable with its trailing "/"; empty when unknown.
std::string ExecutableDir();

// $XDG_RUNTIME_DIR when it is set and ours, else a private /tmp/tulgo-<uid> (mode 0700);
// without a trailing "/". Empty when neither can be had.
std::string RuntimeDir();

}  // namespace platform
