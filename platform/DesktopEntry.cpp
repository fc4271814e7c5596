/*
 * Turns desktop-entry text into usable values in two stages. The key lookup scans the text line by
 * line and undoes the string escapes of the value it returns; the list and Exec splitters then
 * work on that result. A backslash can therefore be consumed twice: \\$ in the file is \$ after
 * the lookup and a plain $ in the argv. No state is kept between calls.
 */
#include "platform/DesktopEntry.h"

namespace platform {
namespace {

std::string_view TrimFront(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view TrimBack(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The string escapes; a "\;" stays for the list reader.
std::string Unescape(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char c = value[++i]) {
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
                out += '\\';
                break;
            default:
                out += '\\';
                out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> DesktopEntryString(std::string_view text, std::string_view group,
                                              std::string_view key) {
    bool inGroup = false;
    bool seen = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = TrimFront(text.substr(0, end));
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop for
        // ever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Only the first group of the name counts.
            if (inGroup) return std::nullopt;
            line = TrimBack(line);
            inGroup = !seen && line.size() == group.size() + 2 && line.back() == ']' &&
                      line.substr(1, group.size()) == group;
            seen = seen || inGroup;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        // Blanks around the '=' are dropped, but those at the end of the value stay part of it.
        if (TrimBack(line.substr(0, equals)) == key)
            return Unescape(TrimFront(line.substr(equals + 1)));
    }
    return std::nullopt;
}

// Splits in one scan: "a\;b;c" gives "a;b" and "c". Empty items between separators are kept, so
// "a;;b" gives three.
std::vector<std::string> SplitDesktopList(std::string_view value) {
    std::vector<std::string> items;
    std::string item;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            item += value[++i];
        } else if (value[i] == ';') {
            items.push_back(std::move(item));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // item.
            item.clear();
        } else {
            item += value[i];
        }
    }
    // An unterminated last item still counts, while a closing ';' adds no empty one.
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

std::optional<std::vector<std::string>> SplitDesktopExec(std::string_view exec,
                                                         const std::optional<std::string>& file) {
    constexpr std::string_view kFileCodes = "fFuU";
    std::vector<std::string> argv;
    size_t i = 0;
    while (true) {
        while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
        if (i == exec.size()) break;
        std::string arg;
        bool kept = false;  // quoted, or holding something besides dropped field codes
        bool quoted = false;
        while (i < exec.size()) {
            const char c = exec[i++];
            if (!quoted && (c == ' ' || c == '\t')) break;
            // Quotes may open in mid-word, so a"b c"d is the one argument "ab cd"; a bare ""
            // yields an empty argument.
            if (c == '"') {
                quoted = !quoted;
                kept = true;
            } else if (c == '\\') {
                if (i == exec.size()) return std::nullopt;
                arg += exec[i++];
                kept = true;
            } else if (c == '%' && i < exec.size()) {
                const char code = exec[i++];
                if (code == '%') {
                    arg += '%';
                    kept = true;
                } else if (file && kFileCodes.find(code) != std::string_view::npos) {
                    // The name goes into the current argument unscanned, so blanks or quotes in it
                    // cannot split it.
                    arg += *file;
                    kept = true;
                }
            } else {
                arg += c;
                kept = true;
            }
        }
        if (quoted) return std::nullopt;
        // Without a file, "app %U" gives just "app", but "app --open=%f" keeps "--open=".
        if (kept) argv.push_back(std::move(arg));
    }
    return argv;
}

}  // namespace platform
