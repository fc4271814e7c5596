#pragma once
// The settings of the search and browse windows, which the Settings window's search page sets
// too. Default choices ("...DefaultFileTypeB" and the like) hold 0 for "the last selection",
// else the value plus one.
#include <array>
#include <string>

#include "core/Setting.h"

inline constexpr IntSetting kSearchDefaultAutoFS{"SearchWnd_DefaultAutoFS", 0};
inline constexpr IntSetting kSearchDefaultAutoEQ{"SearchWnd_DefaultAutoEQ", 0};
inline constexpr IntSetting kSearchLastAutoFS{"SearchWnd_LastAutoFS", 15};
inline constexpr IntSetting kSearchLastAutoEQ{"SearchWnd_LastAutoEQ", 10};
inline constexpr IntSetting kSearchDefaultFileType{"SearchWnd_DefaultFileTypeB", 3};
inline constexpr IntSetting kSearchDefaultConnType{"SearchWnd_DefaultConnTypeB", 1};
inline constexpr IntSetting kSearchLastFileType{"SearchWnd_LastFileTypeSelectionB", 2};
inline constexpr IntSetting kSearchLastConnType{"SearchWnd_LastConnTypeSelectionB", 0};
inline constexpr BoolSetting kSearchShowFullPaths{"SearchWnd_ShowFullPaths", false};
inline constexpr BoolSetting kSearchAvailableOnTop{"SearchWnd_AvailableOnTop", true};
inline constexpr IntSetting kSearchSortMode{"SearchWnd_SortMode", 1};
inline constexpr BoolSetting kSearchNewResultsCollapsed{"SearchWnd_NewResultsCollapsed", true};
inline constexpr BoolSetting kSearchStatusSortMode{"SearchWnd_StatusSortMode", false};
inline constexpr BoolSetting kSearchSwitchToTransfers{"SearchWnd_SwitchToTransWndOnDL", true};
inline constexpr BoolSetting kBrowseSwitchToTransfers{"BrowseWnd_SwitchToTransWndOnDL", true};

// The three quick file-type buttons A, B and C: the file-type filter each chooses (no offset)
// and its caption (a language text until the user gives one).
inline constexpr std::array<IntSetting, 3> kSearchQuickFilters = {
    IntSetting{"SearchWnd_FileTypeButtonA", 2}, IntSetting{"SearchWnd_FileTypeButtonB", 3},
    IntSetting{"SearchWnd_FileTypeButtonC", 4}};
inline constexpr std::array<const char*, 3> kSearchQuickCaptionKeys = {
    "SearchWnd_FileTypeButtonAText", "SearchWnd_FileTypeButtonBText",
    "SearchWnd_FileTypeButtonCText"};
inline constexpr std::array<int, 3> kSearchQuickCaptionSlots = {1904, 1905, 1906};

class CSettingsStore;

// The caption of quick button 0, 1 or 2 as the search window shows it (without a store, the
// language text).
std::string ReadQuickCaption(const CSettingsStore* settings, size_t button);
