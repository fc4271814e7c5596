/*
 * Reads and writes key files made of [group] headers and key=value lines. A command goes through
 * two layers: ExecCommand quotes the arguments and EscapeValue then makes the line fit for a
 * value; reading undoes them in reverse, with FindKey, UnescapeValue and SplitExecCommand. Lists
 * carry their own escaping, so JoinList's result is written and SplitList's input is read without
 * a further pass. FindKey hands out the value still escaped, and UnreadableLines reports damaged
 * lines without reading any values.
 */
#include "installer/KeyFile.h"

#include <algorithm>

namespace installer {
namespace {

// Characters that make an Exec argument need quotes. The client quotes its autostart entry by
// the same rules in its own code: the two programs share none.
bool IsReserved(char c) {
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

std::string_view TrimFront(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Blanks after a value are part of it (a path may end in one); those after a key or a group
// header are not.
std::string_view TrimBack(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Escapes what FindKey would lose or misread: a newline ends the line, a carriage return at its
// end is dropped, and blanks before the value are trimmed. Only the first space needs "\s", since
// trimming stops at its backslash: "  a" becomes "\s a". Blanks at the end stay as they are.
std::string EscapeValue(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == ' ' && i == 0) {
            out += "\\s";
        } else {
            out += c;
        }
    }
    return out;
}

// Never fails: an unknown escape such as "\q" and a lone backslash at the end are kept as written.
// One pass from the left takes the characters in pairs, so two backslashes and an "n" give a
// backslash and an "n", not a newline.
std::string UnescapeValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        switch (c) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
            case ';':
                out += c;
                break;
            default:
                out += '\\';
                out += c;
        }
    }
    return out;
}

// Each item is ended by ';', not just parted from the next, so that empty items survive: one empty
// item gives ";", no items give "". The items "a;b" and "c" become "a\;b;c;".
std::string JoinList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        for (char c : EscapeValue(item)) {
            if (c == ';') out += '\\';
            out += c;
        }
        out += ';';
    }
    return out;
}

std::vector<std::string> SplitList(std::string_view value) {
    std::vector<std::string> items;
    std::string raw;
    for (size_t i = 0; i < value.size(); ++i) {
        // An escape is copied whole and left for UnescapeValue, so "\;" does not end the item,
        // while the ';' after a doubled backslash does. Undoing escapes here already would apply
        // them twice.
        if (value[i] == '\\' && i + 1 < value.size()) {
            raw += value[i];
            raw += value[++i];
        } else if (value[i] == ';') {
            items.push_back(UnescapeValue(raw));
            raw.clear();
        } else {
            raw += value[i];
        }
    }
    // The last item may lack its ';': "a;b" gives two items, "a;" only one.
    if (!raw.empty()) items.push_back(UnescapeValue(raw));
    return items;
}

// Gives nothing when the program's path is not absolute or an argument holds a control character.
// The arguments "/opt/x", "a b" and "5%" become: /opt/x "a b" 5%%
std::optional<std::string> ExecCommand(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return std::nullopt;
    std::string line;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // An empty argument has to be written as a pair of quotes, or it would vanish between the
        // blanks.
        bool quote = arg.empty();
        // Unsigned, so that the bytes of UTF-8 text from 0x80 up are not taken for negative values
        // and refused as control characters.
        for (unsigned char c : arg) {
            if (c < 0x20 || c == 0x7F) return std::nullopt;
            if (IsReserved(static_cast<char>(c))) quote = true;
        }
        if (i > 0) line += ' ';
        if (quote) line += '"';
        for (char c : arg) {
            if (c == '%') line += '%';
            // This backslash belongs to the quoting; EscapeValue doubles it afterwards, so "$"
            // stands in the file with two backslashes before it.
            if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) line += '\\';
            line += c;
        }
        if (quote) line += '"';
    }
    return line;
}

// Gives nothing for an open quote or a backslash with no character after it; a blank command gives
// an empty list.
std::optional<std::vector<std::string>> SplitExecCommand(std::string_view command) {
    std::vector<std::string> argv;
    size_t i = 0;
    while (true) {
        while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
        if (i == command.size()) break;
        std::string arg;
        bool quoted = false;
        bool fieldCode = false;
        if (command[i] == '"') {
            quoted = true;
            for (++i;; ++i) {
                if (i == command.size()) return std::nullopt;
                if (command[i] == '"') break;
                if (command[i] == '\\') {
                    if (++i == command.size()) return std::nullopt;
                } else if (command[i] == '%' && i + 1 < command.size()) {
                    // "%%" leaves i on the second '%', which is added once below. For any other
                    // code both characters are skipped, so "a%fb" in quotes gives "ab". A '%' at
                    // the very end is kept.
                    if (command[++i] != '%') continue;
                }
                arg += command[i];
            }
            ++i;
        } else {
            for (; i < command.size() && command[i] != ' ' && command[i] != '\t'; ++i) {
                if (command[i] == '\\') {
                    if (++i == command.size()) return std::nullopt;
                } else if (command[i] == '%' && i + 1 < command.size()) {
                    if (command[++i] != '%') {
                        fieldCode = true;
                        continue;
                    }
                }
                arg += command[i];
            }
        }
        // Drops an argument that was nothing but field codes, so "/opt/x %U" gives one argument,
        // yet keeps an empty one written in quotes.
        if (quoted || !arg.empty() || !fieldCode) argv.push_back(arg);
    }
    return argv;
}

// Looks only in the first group of that name and returns the first match, with lines counted from
// 1. *line is set only when the key is found.
std::optional<std::string> FindKey(std::string_view text, std::string_view group,
                                   std::string_view key, size_t* line) {
    bool inGroup = false;
    for (size_t number = 1; !text.empty(); ++number) {
        const size_t end = text.find('\n');
        std::string_view lineText = TrimFront(text.substr(0, end));
        if (!lineText.empty() && lineText.back() == '\r') lineText.remove_suffix(1);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (lineText.empty() || lineText.front() == '#') continue;
        if (lineText.front() == '[') {
            if (inGroup) return std::nullopt;
            lineText = TrimBack(lineText);
            // The length is compared first, so the name must fill the brackets exactly: "Desktop
            // Entry" has 13 characters and needs a header of 15.
            inGroup = lineText.size() == group.size() + 2 && lineText.back() == ']' &&
                      lineText.substr(1, group.size()) == group;
            continue;
        }
        const size_t equals = lineText.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        if (TrimBack(lineText.substr(0, equals)) != key) continue;
        if (line) *line = number;
        return std::string(TrimFront(lineText.substr(equals + 1)));
    }
    return std::nullopt;
}

// Reports at most one fault a line, in rising line order, and stops at maxFaults. Empty text has
// no faults.
std::vector<KeyFileFault> UnreadableLines(std::string_view text, size_t maxFaults) {
    std::vector<KeyFileFault> faults;
    bool inGroup = false;
    for (size_t number = 1; !text.empty() && faults.size() < maxFaults; ++number) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const auto fault = [&](std::string reason) {
            faults.push_back({number, std::move(reason)});
        };
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (end == std::string_view::npos) {
            fault("the file ends inside it (it was cut short)");
            continue;
        }
        // Comment lines are checked as well, since this comes before they are skipped. The
        // carriage return of a CRLF ending is already gone; one elsewhere in the line is a fault.
        const auto control = std::find_if(line.begin(), line.end(), [](unsigned char c) {
            return (c < 0x20 && c != '\t') || c == 0x7F;
        });
        if (control != line.end()) {
            fault("it holds a control character");
            continue;
        }
        line = TrimBack(TrimFront(line));
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3 ||
                line.substr(1, line.size() - 2).find_first_of("[]") != std::string_view::npos)
                fault("it is not a [group] header");
            // Set even after a bad header, so that one damaged header does not make each key below
            // it a fault too.
            inGroup = true;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            fault("it is neither a [group] header, a comment nor a key=value line");
        } else if (TrimBack(line.substr(0, equals)).empty()) {
            fault("it has no key before its '='");
        } else if (!inGroup) {
            fault("it stands before the first [group]");
        }
    }
    return faults;
}

}  // namespace installer
