#pragma once
#include <functional>
#include <string>
#include <vector>

namespace platform {

// How a detached program ended.
struct ProgramEnd {
    int exitStatus = 0;  // its exit status when it exited
    int signal = 0;      // the signal that ended it, else 0
};
// Runs on the reaper thread once the program has ended: it may touch nothing of the
// user-interface thread (hand over with PostToMainLoop).
using ProgramEndHandler = std::function<void(const ProgramEnd&)>;

// Starts a program with an argv (never through a shell) in workDir (empty: the current folder)
// and does not wait for it: it runs in a session of its own with default signal handling, reads
// nothing and writes nothing to our standard output, and is reaped when it ends (then onEnd, if
// given, is told how). False, with the system's reason when reason is given, when it could not
// be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workDir = {},
                   std::string* reason = nullptr, ProgramEndHandler onEnd = {});

// The first line a program (an argv, never a shell) prints on its standard output, at most 4096
// bytes, its input and errors on /dev/null; waits for it to end. Empty when it could not run or
// failed.
std::string FirstOutputLine(const std::vector<std::string>& argv);

// The desktop's opener, xdg-open, run detached on one argument. Its reasons name it: a start
// that failed is told at once in reason ("could not start xdg-open: ..."); a run that ends in
// failure (no browser or no program for the file, a file that is not there, a failed action) is
// told to onFailure, when given, on the reaper thread.
using OpenerFailure = std::function<void(const std::string& reason)>;
bool RunOpener(const std::string& argument, std::string* reason = nullptr,
               OpenerFailure onFailure = {});

// Opens a web address in the user's browser through the opener. Only http:// and https://
// addresses are opened; false, with the reason, for anything else or when the opener cannot be
// started.
bool OpenWebAddress(const std::string& url, std::string* reason = nullptr,
                    OpenerFailure onFailure = {});

}  // namespace platform
