#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace platform {

// Splits a command template into words as a shell would, without a shell and without any
// expansion: blanks separate words, single and double quotes group, a backslash outside single
// quotes takes the next character as it is. Nothing (with the reason) for an open quote or a
// backslash at the very end.
std::optional<std::vector<std::string>> SplitCommandTemplate(const std::string& text,
                                                             std::string* reason = nullptr);

// Replaces every "%path%" inside each word by path; inserted text is not searched again, and a
// word never splits, whatever the path holds.
void ReplacePathToken(std::vector<std::string>& words, const std::string& path);

// Runs a launch tool on one file: the command and the parameters are split first, "%path%"
// replaced inside single words, and the program started in workDir (path-replaced too; empty:
// the current folder) with an argv, never through a shell. A command that is the file itself
// asks the file's default program, and the parameters are then not used: an action that names
// one of that program's desktop actions (DesktopActionCommand) runs that action on the file;
// "open", an empty action or one the program lacks opens the file with the desktop's opener.
// The default program is looked for off the caller's thread, so what fails after the start
// (the action's program, or the opener) is told to onFailure, when given, on another thread.
// False, with the reason, when nothing ran.
bool RunLaunchTool(const std::string& action, const std::string& command,
                   const std::string& parameters, const std::string& workDir,
                   const std::string& path, std::string& reason, OpenerFailure onFailure = {});

// True for an action that asks for nothing but opening the file: empty, or "open" in any case.
bool IsPlainOpenAction(const std::string& action);

// The argv that runs the desktop action named action of the file's default program on path:
// the file's type as the desktop tells it (xdg-mime), its default application's desktop entry in
// the data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS), and of the actions the entry lists the
// one whose name (its [Desktop Action <name>] group, else its Name key) equals action, ignoring
// case. None when any of these is missing or the action has no command. Runs the desktop's
// helpers and waits for them: never on the user-interface thread.
std::optional<std::vector<std::string>> DesktopActionCommand(const std::string& path,
                                                             const std::string& action);

// Opens a local file or folder with the desktop's default program (the opener of Shell.h, an
// argv): false, with the reason, when it could not start; onFailure hears of a failed run.
bool OpenLocalPath(const std::string& path, std::string* reason = nullptr,
                   OpenerFailure onFailure = {});

}  // namespace platform
