#pragma once
// The Auto Find Sources and Auto Enter Queue values that the search and browse windows give to
// every download they start: their menu commands and the texts their buttons show.
#include <cstdint>
#include <optional>
#include <string>

inline constexpr int kCmdAutoFS = 1900;  // 1900 "Never", 1901..1908 the minutes
inline constexpr int kCmdAutoEQ = 1950;  // 1950 "Never", 1951..1973 the counts

// 0 stays "never"; other minutes are held to 10..60, counts to 1..100.
uint32_t ClampAutoFS(uint32_t minutes);
uint32_t ClampAutoEQ(uint32_t count);
// How a button shows a value after its caption: "N" for never, else "15m" or "7".
std::string AutoFSValueText(uint32_t minutes);
std::string AutoEQValueText(uint32_t count);
// The value a menu command chooses; none for another command.
std::optional<uint32_t> AutoFSForCommand(int id);
std::optional<uint32_t> AutoEQForCommand(int id);
// The menu command of a value; 0 for a value no entry has.
int AutoFSCommand(uint32_t minutes);
int AutoEQCommand(uint32_t count);

// "Auto Find Sources - N" / "- 10m": minutes 1..9 read as 10, above 60 as 60.
std::string FormatAutoFSLabel(uint32_t minutes);
// "Auto Enter Queue - N" / "- 7": above 100 reads as 100.
std::string FormatAutoEQLabel(uint32_t count);
