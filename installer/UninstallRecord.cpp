#include "installer/UninstallRecord.h"

#include "installer/KeyFile.h"

namespace installer {
namespace {

constexpr std::string_view kGroup = "Uninstall";

}  // namespace

std::string UninstallRecord::ToText() const {
    return "[Uninstall]\n"
           "DisplayName=" +
           EscapeValue(displayName) + "\nUninstallString=" + EscapeValue(uninstallCommand) +
           "\nInstallLocation=" + EscapeValue(installFolder) + "\nFiles=" + JoinList(files) +
           "\nShortcuts=" + JoinList(shortcuts) + "\nRecords=" + JoinList(records) + "\n";
}

std::optional<UninstallRecord> UninstallRecord::FromText(std::string_view text) {
    const std::optional<std::string> folder = FindKey(text, kGroup, "InstallLocation");
    if (!folder || folder->empty()) return std::nullopt;
    UninstallRecord record;
    record.installFolder = UnescapeValue(*folder);
    const auto value = [&](std::string_view key) {
        return UnescapeValue(FindKey(text, kGroup, key).value_or(""));
    };
    const auto list = [&](std::string_view key) {
        return SplitList(FindKey(text, kGroup, key).value_or(""));
    };
    record.displayName = value("DisplayName");
    record.uninstallCommand = value("UninstallString");
    record.files = list("Files");
    record.shortcuts = list("Shortcuts");
    record.records = list("Records");
    return record;
}

}  // namespace installer
