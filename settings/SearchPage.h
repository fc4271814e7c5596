#pragma once
// What the Settings window's search page computes: its menus with the stored choice marked, what
// a chosen command stores, and the labels of its buttons. The values are the search window's own
// codes (search/SearchSettings.h).
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/MenuModel.h"

class CSettingsStore;

// Which button opened the file-type menu: the default file type or a quick button.
enum class FileTypeTarget { Default = 0, QuickA = 1, QuickB = 2, QuickC = 3 };

// "Remember Last Selection" of each menu.
inline constexpr uint32_t kCmdRememberFileType = 1450;
inline constexpr uint32_t kCmdRememberConnection = 1451;
inline constexpr uint32_t kCmdRememberAutoFS = 1452;
inline constexpr uint32_t kCmdRememberAutoEQ = 1453;

// The menus as their buttons open them, the stored value's entry marked together with the
// popups that lead to it. The default file type's menu alone offers "Remember Last Selection".
std::unique_ptr<CMenuModel> SearchPageFileTypeMenu(FileTypeTarget target,
                                                   const CSettingsStore& settings);
std::unique_ptr<CMenuModel> SearchPageConnectionMenu(const CSettingsStore& settings);
std::unique_ptr<CMenuModel> SearchPageAutoFSMenu(const CSettingsStore& settings);
std::unique_ptr<CMenuModel> SearchPageAutoEQMenu(const CSettingsStore& settings);

// Stores what a command chosen in one of the menus means (the file-type commands for the menu's
// target); false when the command stores nothing.
bool ApplySearchPageCommand(FileTypeTarget target, uint32_t command, CSettingsStore& settings);

// The texts of the page's buttons and caption fields.
struct SearchPageLabels {
    std::string fileType;
    std::string connection;
    std::string autoFS;
    std::string autoEQ;
    std::array<std::string, 3> quickFilters;
    std::array<std::string, 3> quickCaptions;
};
SearchPageLabels ReadSearchPageLabels(const CSettingsStore& settings);
