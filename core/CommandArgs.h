#pragma once
// The argument splitter of typed commands (the OpenNap slash commands, a hosted channel's
// commands): blank-separated words, a word in double quotes may hold blanks, and the argument
// numbered `maximum` (counted from 1; 0 or less: none) takes the rest of the line as it stands.
#include <string>
#include <string_view>
#include <vector>

// Appends the arguments of the line to args and returns args' size.
size_t SplitCommandArgs(std::vector<std::string>& args, std::string_view line, int maximum);
