/*
 * Turns the uninstall record into key-file text and back. Reading is lenient: only a text without
 * the group header gives no record, while other faults are collected as damage beside whatever
 * could still be decoded. The install folder is decoded before the file list is checked, since
 * each listed file is judged against it.
 */
#include "installer/UninstallRecord.h"

#include <map>

#include "installer/Folders.h"
#include "installer/KeyFile.h"

namespace installer {
namespace {

// Used for reading only; ToText spells the header out itself, so the two must change together.
constexpr std::string_view kGroup = "Uninstall";

bool HasGroup(std::string_view text) {
    const std::string header = "[" + std::string(kGroup) + "]";
    // A header counts only with nothing but blanks before it on its line, so "Files=[Uninstall]"
    // is passed over and the search moves on.
    for (size_t at = 0; (at = text.find(header, at)) != std::string_view::npos; ++at) {
        size_t start = text.rfind('\n', at);
        start = start == std::string_view::npos ? 0 : start + 1;
        if (text.substr(start, at - start).find_first_not_of(" \t") == std::string_view::npos)
            return true;
    }
    return false;
}

std::string LineText(size_t line) {
    return "line " + std::to_string(line) + ": ";
}

// The line as it stands, for the reader of the report: control bytes as \xNN, cut at 60 bytes.
std::string Excerpt(std::string_view text, size_t line) {
    // Drops line - 1 lines from the front; a number past the end leaves an empty text.
    for (size_t i = 1; i < line; ++i) {
        const size_t end = text.find('\n');
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::string shown;
    // unsigned char keeps bytes from 0x80 up out of the control range, so UTF-8 text passes
    // unchanged. Byte 0x1B is shown as \x1B: the high half gives 1, the low half 11, which is B.
    for (unsigned char c : text.substr(0, 60)) {
        if (c < 0x20 || c == 0x7F) {
            constexpr char kDigits[] = "0123456789ABCDEF";
            shown += std::string("\\x") + kDigits[c >> 4] + kDigits[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    return " (\"" + shown + (text.size() > 60 ? "...\")" : "\")");
}

}  // namespace

std::string UninstallRecord::ToText() const {
    // The last line break matters: UnreadableLines reports a text that ends without one, and the
    // record would read back as damaged.
    return "[Uninstall]\n"
           "DisplayName=" +
           EscapeValue(displayName) + "\nUninstallString=" + EscapeValue(uninstallCommand) +
           "\nInstallLocation=" + EscapeValue(installFolder) + "\nFiles=" + JoinList(files) +
           "\nShortcuts=" + JoinList(shortcuts) + "\nRecords=" + JoinList(records) + "\n";
}

std::optional<UninstallRecord> UninstallRecord::FromText(std::string_view text) {
    if (!HasGroup(text)) return std::nullopt;
    UninstallRecord record;
    for (const KeyFileFault& fault : UnreadableLines(text))
        record.damage.push_back("line " + std::to_string(fault.line) +
                                " could not be read: " + fault.reason + Excerpt(text, fault.line));
    std::map<std::string_view, size_t> lines;
    const auto raw = [&](std::string_view key) {
        size_t line = 0;
        std::optional<std::string> found = FindKey(text, kGroup, key, &line);
        if (!found) record.damage.push_back("the record has no " + std::string(key) + " line");
        lines[key] = line;
        return found.value_or("");
    };
    record.displayName = UnescapeValue(raw("DisplayName"));
    record.uninstallCommand = UnescapeValue(raw("UninstallString"));
    record.installFolder = UnescapeValue(raw("InstallLocation"));
    record.files = SplitList(raw("Files"));
    record.shortcuts = SplitList(raw("Shortcuts"));
    record.records = SplitList(raw("Records"));
    const std::string& folder = record.installFolder;
    if (lines["InstallLocation"] != 0 && (folder.empty() || folder[0] != '/'))
        record.damage.push_back(LineText(lines["InstallLocation"]) + "\"" + folder +
                                "\" is not a full folder path");
    // The setup program writes its files straight into the folder; anything else is not one.
    std::erase_if(record.files, [&](const std::string& file) {
        const size_t slash = file.rfind('/');
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        // Rebuilds the path from the folder and the last name and wants the same text back. With
        // "/opt/tulgo", the entry "/opt/tulgo/lib/a" has the name "a" but does not match, so it is
        // reported and dropped. Without a full folder path no file is kept.
        const bool ours = !folder.empty() && folder[0] == '/' && !name.empty() && name != "." &&
                          name != ".." && file == Child(folder, name);
        if (!ours)
            record.damage.push_back(LineText(lines["Files"]) + "\"" + file +
                                    "\" is not a file of the install folder");
        return !ours;
    });
    return record;
}

}  // namespace installer
