#pragma once
// Desktop-entry files read back as the desktop reads them: the client's own autostart entry and
// the desktop actions of an application. Only what these need: one group's string values, string
// lists, and Exec lines split into an argv by the desktop-entry quoting rules. The uninstaller
// reads the same files with code of its own (installer/KeyFile): the two programs share none.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Desktop entries are small; a larger file is not one.
inline constexpr size_t kMaxDesktopEntryBytes = 1024 * 1024;

// The value of key in the first [group], its escapes (\s \n \t \r \\) undone; none when the group
// or the key is missing. Localised keys (Name[de]) are other keys; of a key given twice the first
// counts.
std::optional<std::string> DesktopEntryString(std::string_view text, std::string_view group,
                                              std::string_view key);
// A string list value (after DesktopEntryString): items ended by ';', "\;" inside an item.
std::vector<std::string> SplitDesktopList(std::string_view value);

// The argv of an Exec value (after DesktopEntryString): blanks separate arguments, double quotes
// group them with \", \`, \$ and \\ inside, "%%" is a '%'. The file field codes (%f %F %u %U)
// become file, when one is given, and are dropped otherwise, as every other field code is; an
// argument that was only a dropped field code goes. None for an open quote or a backslash at the
// very end.
std::optional<std::vector<std::string>> SplitDesktopExec(
    std::string_view exec, const std::optional<std::string>& file = std::nullopt);

}  // namespace platform
