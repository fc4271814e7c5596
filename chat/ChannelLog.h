#pragma once
// The channel window's log file: one record per printed line, appended in the data folder.
#include <ctime>
#include <string>
#include <string_view>

namespace channellog {

// The time-stamp prefix of a printed line: mode 1 "hh:mm ", 2 "hh:mm:ss ", 3 "mm:ss ", else "".
std::string TimeStampPrefix(int mode, const std::tm& local);

// What is wrong with a typed log name: it is not one file-name component (empty, "/" or "\",
// "..", a byte below 32 or 127), or its file is one of the program's own data files (a saved
// channel configuration, the language file), which the log would append to.
enum class LogNameFault { None, NotOneName, DataFile };
LogNameFault CheckLogName(std::string_view name);
// g_programDir + name + ".txt".
std::string LogPath(std::string_view name);

// "yyyy/mm/dd hh:mm:ss " and the line without its colour pairs (0x03 and the byte after it),
// any other control byte a blank, ending in one CR LF: one line whatever the text held.
std::string Record(const std::tm& local, std::string_view line);

// Appends to the file, creating it 0600; 0 or the errno of what failed.
int Append(const std::string& path, std::string_view record);

}  // namespace channellog
