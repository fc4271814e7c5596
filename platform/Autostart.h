#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Start at logon: the desktop's autostart entry $XDG_CONFIG_HOME/autostart/<name>.desktop
// (~/.config/autostart when XDG_CONFIG_HOME is unset or not absolute).
std::string AutostartEntryPath(const std::string& name);
// True when the entry is there and the desktop would start it (AutostartEntryCommand).
bool AutostartEntryExists(const std::string& name);
// Writes the entry (atomically, creating the folder); false when it could not, or when the
// command cannot be written as an Exec line.
bool WriteAutostartEntry(const std::string& name, const std::vector<std::string>& argv);
// True when no entry is left afterwards.
bool RemoveAutostartEntry(const std::string& name);

// The value of an Exec key that runs argv: every argument with a reserved character quoted,
// "%" doubled, and the whole escaped as a desktop-entry string. None when an argument holds a
// control character, or the program is not an absolute path.
std::optional<std::string> DesktopExecValue(const std::vector<std::string>& argv);
// The program an autostart entry's text starts, as the desktop reads it: the argv of the Exec of
// its [Desktop Entry]; none when it has none, cannot be split, names no program, or is switched
// off (Hidden=true, as the desktop's own start-up settings write it).
std::optional<std::vector<std::string>> AutostartEntryCommand(std::string_view text);
// The whole entry file for a program started at logon.
std::optional<std::string> AutostartEntryText(const std::string& name,
                                              const std::vector<std::string>& argv);

}  // namespace platform
