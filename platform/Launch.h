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
// opens the file with the desktop's default program (the parameters are then not used). False,
// with the reason, when nothing ran.
bool RunLaunchTool(const std::string& command, const std::string& parameters,
                   const std::string& workDir, const std::string& path, std::string& reason);

// Opens a local file or folder with the desktop's default program (the opener of Shell.h, an
// argv): false, with the reason, when it could not start; onFailure hears of a failed run.
bool OpenLocalPath(const std::string& path, std::string* reason = nullptr,
                   OpenerFailure onFailure = {});

}  // namespace platform
