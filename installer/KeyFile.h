#pragma once
// Desktop-entry key files, as the setup program writes them (menu entry, desktop launcher,
// uninstall record) and the uninstaller reads them back (the record, the client's autostart
// entry). Only what these files need: one group is read at a time, values are strings or
// string lists, and Exec lines are quoted and split by the desktop-entry rules.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

// A string value: backslash, newline, tab and carriage return escaped, a leading blank as "\s".
std::string EscapeValue(std::string_view raw);
std::string UnescapeValue(std::string_view value);

// A string list: every item escaped, ';' inside an item as "\;", every item ended by ';'.
std::string JoinList(const std::vector<std::string>& items);
std::vector<std::string> SplitList(std::string_view value);

// The Exec value (before EscapeValue) that runs argv: arguments holding a reserved character in
// double quotes, '%' doubled. None when an argument holds a control character or the program
// is not an absolute path.
std::optional<std::string> ExecCommand(const std::vector<std::string>& argv);
// The argv of an Exec value (after UnescapeValue); none for an open quote or a trailing
// backslash. Field codes (%f, %U, ...) are dropped.
std::optional<std::vector<std::string>> SplitExecCommand(std::string_view command);

// The raw (still escaped) value of key in [group]; none when the group or key is missing. line,
// when given, gets the key's line number (from 1).
std::optional<std::string> FindKey(std::string_view text, std::string_view group,
                                   std::string_view key, size_t* line = nullptr);

// A line of a key file that cannot be read, and why.
struct KeyFileFault {
    size_t line = 0;  // from 1
    std::string reason;
};
// The first maxFaults lines that are not blank, a comment, a [group] header or a key=value line
// of a group, that hold a control character other than a tab, or that end the file without a
// line break (a file cut short).
std::vector<KeyFileFault> UnreadableLines(std::string_view text, size_t maxFaults = 8);

}  // namespace installer
