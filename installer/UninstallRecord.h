#pragma once
// The uninstall record: what the setup program wrote, so that the uninstaller removes exactly
// that. A key file kept in the record folder and, as a copy, in the program folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

struct UninstallRecord {
    std::string displayName;       // the product with its version
    std::string uninstallCommand;  // an Exec-quoted command line
    std::string installFolder;
    std::vector<std::string> files;      // program files written into the folder
    std::vector<std::string> shortcuts;  // menu entry and desktop launcher
    std::vector<std::string> records;    // the places of this record itself
    // What could not be read, one text per line at fault ("line 7: ..."); a record with any is
    // damaged. A listed file that is not a file of the install folder is named here, not kept.
    std::vector<std::string> damage;

    bool Damaged() const { return !damage.empty(); }
    std::string ToText() const;
    // None when the text holds no [Uninstall] group at all.
    static std::optional<UninstallRecord> FromText(std::string_view text);
};

// The record's name in the record folder ($XDG_DATA_HOME/tulgo-setup/) and in the program folder.
inline constexpr const char kRecordName[] = "Tulgo.ini";
inline constexpr const char kFolderRecordName[] = "uninstall.ini";

}  // namespace installer
