/*
 * Builds, writes, recognises and removes a desktop autostart entry. Writing turns the argv into an
 * Exec value, wraps it in the entry text and saves it atomically; reading goes the other way, from
 * file text to argv, and treats a hidden or unusable entry as absent. The file operations derive
 * the path from the same environment lookup, and an empty path means no absolute configuration
 * folder was found.
 */
#include "platform/Autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"

namespace platform {
namespace {

std::string ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.config";
}

bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    return false;
}

// Characters that make the Exec argument need quotes.
bool IsReserved(char c) {
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

}  // namespace

std::string AutostartEntryPath(const std::string& name) {
    const std::string config = ConfigHome();
    if (config.empty()) return {};
    return config + "/autostart/" + name + ".desktop";
}

bool AutostartEntryExists(const std::string& name) {
    const std::string path = AutostartEntryPath(name);
    std::string text;
    if (path.empty() || !ReadWholeFile(path, text, kMaxDesktopEntryBytes)) return false;
    return AutostartEntryCommand(text).has_value();
}

std::optional<std::vector<std::string>> AutostartEntryCommand(std::string_view text) {
    constexpr std::string_view kGroup = "Desktop Entry";
    if (DesktopEntryString(text, kGroup, "Hidden") == "true") return std::nullopt;
    const std::optional<std::string> exec = DesktopEntryString(text, kGroup, "Exec");
    if (!exec) return std::nullopt;
    std::optional<std::vector<std::string>> argv = SplitDesktopExec(*exec);
    if (!argv || argv->empty() || argv->front().empty()) return std::nullopt;
    return argv;
}

std::optional<std::string> DesktopExecValue(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return std::nullopt;
    std::string line;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // An empty argument would vanish between two spaces, so it is written as a pair of quotes
        // with nothing inside.
        bool quote = arg.empty();
        // Read as unsigned, the bytes of UTF-8 text from 0x80 up stay above the control range; a
        // signed char would make them negative and have them refused.
        for (unsigned char c : arg) {
            if (c < 0x20 || c == 0x7F) return std::nullopt;
            if (IsReserved(static_cast<char>(c))) quote = true;
        }
        if (i > 0) line += ' ';
        if (quote) line += '"';
        for (char c : arg) {
            // A single percent sign starts a field code in Exec, so 50% becomes 50%%.
            if (c == '%') {
                line += "%%";
                continue;
            }
            if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) line += '\\';
            line += c;
        }
        if (quote) line += '"';
    }
    // The key's value is a string, whose own escapes apply on top of the quoting rules.
    std::string value;
    // The argument a$b is "a\$b" after quoting and "a\\$b" here; a reader undoes the two layers in
    // reverse.
    for (char c : line) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::optional<std::string> AutostartEntryText(const std::string& name,
                                              const std::vector<std::string>& argv) {
    std::optional<std::string> exec = DesktopExecValue(argv);
    if (!exec) return std::nullopt;
    for (unsigned char c : name) {
        // A line break in the name would start a new key line, and a backslash would be read as an
        // escape.
        if (c < 0x20 || c == 0x7F || c == '\\') return std::nullopt;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name +
           "\n"
           "Exec=" +
           *exec +
           "\n"
           "Terminal=false\n";
}

bool WriteAutostartEntry(const std::string& name, const std::vector<std::string>& argv) {
    const std::optional<std::string> text = AutostartEntryText(name, argv);
    const std::string config = ConfigHome();
    if (!text || config.empty()) return false;
    // mkdir makes a single level, so the outer folder comes first. The text was built before this,
    // so a command that cannot be expressed creates no folders.
    if (!MakeFolder(config) || !MakeFolder(config + "/autostart")) return false;
    return WriteWholeFile(AutostartEntryPath(name), *text);
}

bool RemoveAutostartEntry(const std::string& name) {
    const std::string path = AutostartEntryPath(name);
    if (path.empty()) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
