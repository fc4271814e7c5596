/*
 * Starts programs on a file, either from a command template or through the desktop's default
 * application. RunLaunchTool splits the command and parameters into words, puts the path into them
 * and spawns the result; when the command is just the file itself, it goes to OpenLocalPath or,
 * for a named action, to DesktopActionCommand on a separate thread. DesktopActionCommand asks
 * xdg-mime for the file's type and default application, finds that application's desktop entry and
 * builds the argv from the matching action. Failures known at once come back as a return value and
 * a reason, later ones through onFailure.
 */
#include "platform/Launch.h"

#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/Paths.h"
#include "platform/Shell.h"

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string ReplacedPath(const std::string& text, const std::string& path) {
    static const std::string token = "%path%";
    std::string out;
    size_t from = 0;
    // The search goes on in the template behind the token, never in the inserted path, so a file
    // named "%path%" cannot make the loop run on. "a%path%b" with "/x" appends "a", "/x" and
    // finally the rest, "b".
    for (size_t at; (at = text.find(token, from)) != std::string::npos; from = at + token.size()) {
        out.append(text, from, at - from);
        out += path;
    }
    out.append(text, from, std::string::npos);
    return out;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, so the result does not depend on the locale and bytes of UTF-8
        // sequences must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // The last position cannot be npos, since a character other than a blank was found above. For
    // "  Edit " first is 2 and last is 5, which gives a length of 4.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A file name the opener and the helpers cannot take for one of their options.
std::string AsArgument(const std::string& path) {
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

// The data folders in the order the desktop searches them.
std::vector<std::string> DataFolders() {
    std::vector<std::string> folders;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        folders.emplace_back(data);
    } else if (const std::string home = HomeDir(); !home.empty()) {
        folders.push_back(home + "/.local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (size_t start = 0; start <= list.size();) {
        // A missing colon becomes the list's size, so start ends up one past it and the loop
        // stops. Empty and relative pieces are skipped: "/a::b" yields "/a" alone.
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start && list[start] == '/') folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

// The text of the desktop entry with this id ("vendor-app.desktop" may also stand as
// "vendor/app.desktop"); empty when there is none.
std::string DesktopEntryText(const std::string& id) {
    constexpr std::string_view kSuffix = ".desktop";
    // The id becomes part of a file path below, so a slash or a leading dot is refused to keep it
    // a plain name inside the applications folder.
    if (id.size() <= kSuffix.size() || !id.ends_with(kSuffix) || id[0] == '.' ||
        id.find('/') != std::string::npos)
        return {};
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F) return {};
    std::vector<std::string> names = {id};
    // Each dash in turn may stand for a folder: "a-b-c.desktop" is also tried as "a/b-c.desktop"
    // and "a-b/c.desktop".
    for (size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1))
        names.push_back(id.substr(0, dash) + "/" + id.substr(dash + 1));
    // Folders form the outer loop, so any spelling of the id in an earlier folder wins over the
    // exact id in a later one.
    for (const std::string& folder : DataFolders()) {
        for (const std::string& name : names) {
            std::string text;
            if (ReadWholeFile(folder + "/applications/" + name, text, kMaxDesktopEntryBytes))
                return text;
        }
    }
    return {};
}

}  // namespace

bool IsPlainOpenAction(const std::string& action) {
    const std::string verb = Trimmed(action);
    return verb.empty() || SameNoCase(verb, "open");
}

std::optional<std::vector<std::string>> DesktopActionCommand(const std::string& path,
                                                             const std::string& action) {
    const std::string verb = Trimmed(action);
    if (path.empty() || verb.empty()) return std::nullopt;
    const std::string type = FirstOutputLine({"xdg-mime", "query", "filetype", AsArgument(path)});
    // The type is passed to xdg-mime as an argument next, so one that starts with '-' would read
    // as an option.
    if (type.empty() || type.find('/') == std::string::npos || type[0] == '-') return std::nullopt;
    const std::string text =
        DesktopEntryText(FirstOutputLine({"xdg-mime", "query", "default", type}));
    if (text.empty()) return std::nullopt;
    const std::vector<std::string> actions =
        SplitDesktopList(DesktopEntryString(text, "Desktop Entry", "Actions").value_or(""));
    // The action's own name first, then the name the desktop shows for it.
    std::optional<std::string> group;
    for (const std::string& name : actions)
        if (!group && SameNoCase(name, verb)) group = "Desktop Action " + name;
    // Runs only when no action's own name matched, so a displayed name cannot take precedence over
    // one. In both passes the first match in the entry's order wins.
    for (const std::string& name : actions) {
        if (group) break;
        const std::optional<std::string> shown =
            DesktopEntryString(text, "Desktop Action " + name, "Name");
        if (shown && SameNoCase(Trimmed(*shown), verb)) group = "Desktop Action " + name;
    }
    if (!group) return std::nullopt;
    const std::optional<std::string> exec = DesktopEntryString(text, *group, "Exec");
    if (!exec) return std::nullopt;
    std::optional<std::vector<std::string>> argv = SplitDesktopExec(*exec, AsArgument(path));
    if (!argv || argv->empty() || argv->front().empty()) return std::nullopt;
    return argv;
}

std::optional<std::vector<std::string>> SplitCommandTemplate(const std::string& text,
                                                             std::string* reason) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // a word has begun, even an empty one ("")
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tested before the backslash branch, which is why a backslash between single quotes is an
        // ordinary character.
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
            continue;
        }
        // Comes before the double-quote branch so that \" inside double quotes adds a quote
        // instead of closing them. The next character is taken literally, so \n gives the letter
        // n.
        if (c == '\\') {
            if (i + 1 == text.size()) {
                if (reason) *reason = "The command ends in a backslash";
                return std::nullopt;
            }
            word += text[++i];
            inWord = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                word += c;
            continue;
        }
        // A quote opens or continues a word without ending it: a"b c"d gives the single word "ab
        // cd", and "" alone gives an empty one.
        if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (IsBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) {
        if (reason)
            *reason = std::string("The command has an open ") +
                      (quote == '"' ? "double" : "single") + " quote";
        return std::nullopt;
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

void ReplacePathToken(std::vector<std::string>& words, const std::string& path) {
    for (auto& w : words) w = ReplacedPath(w, path);
}

bool RunLaunchTool(const std::string& action, const std::string& command,
                   const std::string& parameters, const std::string& workDir,
                   const std::string& path, std::string& reason, OpenerFailure onFailure) {
    auto argv = SplitCommandTemplate(command, &reason);
    if (!argv) return false;
    auto params = SplitCommandTemplate(parameters, &reason);
    if (!params) return false;
    // Replaced only after the split, so a path such as "/m/a b.mp3" stays one argument and quotes
    // in it mean nothing.
    ReplacePathToken(*argv, path);
    ReplacePathToken(*params, path);
    if (argv->empty()) {
        reason = "The tool names no program";
        return false;
    }
    // A tool whose program is the file itself asks for the file's own program.
    if (argv->size() == 1 && (*argv)[0] == path) {
        // An empty path can equal an empty program word; OpenLocalPath then refuses it and fills
        // in the reason.
        if (IsPlainOpenAction(action) || path.empty())
            return OpenLocalPath(path, &reason, std::move(onFailure));
        // Finding the program runs the desktop's helpers: not on the caller's thread.
        std::thread([action, path, onFailure = std::move(onFailure)] {
            // The thread has its own text because reason belongs to a caller that may have
            // returned by now. An action that is found but fails to start is reported, and the
            // file is not opened instead.
            std::string why;
            if (const auto run = DesktopActionCommand(path, action)) {
                if (!SpawnDetached(*run, {}, &why) && onFailure)
                    onFailure("could not start " + run->front() + ": " + why);
            } else if (!OpenLocalPath(path, &why, onFailure) && onFailure) {
                onFailure(why);
            }
        }).detach();
        // Says only that the search has begun; what becomes of it is known to onFailure alone.
        return true;
    }
    argv->insert(argv->end(), params->begin(), params->end());
    return SpawnDetached(*argv, ReplacedPath(workDir, path), &reason);
}

bool OpenLocalPath(const std::string& path, std::string* reason, OpenerFailure onFailure) {
    if (path.empty()) {
        if (reason) *reason = "No file named";
        return false;
    }
    // A name beginning with '-' must not read as an option of the opener.
    return RunOpener(path[0] == '-' ? "./" + path : path, reason, std::move(onFailure));
}

}  // namespace platform
