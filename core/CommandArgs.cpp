/*
 * Splits a command line into arguments by consuming it from the front. With maximum 3, the line a
 * "b c" d e gives a, then b c, then d e.
 */
#include "core/CommandArgs.h"

size_t SplitCommandArgs(std::vector<std::string>& args, std::string_view line, int maximum) {
    std::string_view rest = line;
    for (int number = 1;; ++number) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // Tested before the quote check, so the last argument keeps its quotes and any trailing
        // blanks.
        if (number == maximum) {
            args.emplace_back(rest);
            break;
        }
        char end = ' ';
        if (rest.front() == '"') {
            rest.remove_prefix(1);
            end = '"';
        }
        const size_t stop = rest.find(end);
        // An unclosed quote takes the rest of the line.
        if (stop == std::string_view::npos) {
            args.emplace_back(rest);
            break;
        }
        args.emplace_back(rest.substr(0, stop));
        rest.remove_prefix(stop + 1);
    }
    return args.size();
}
