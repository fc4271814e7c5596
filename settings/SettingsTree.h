#pragma once
// The Settings window's tree of pages, in the order it is built: each page's key (compared
// exactly), the language slot of its label and whether it is a child of the root row above it.
#include <array>
#include <optional>
#include <string_view>

#include "core/Setting.h"

struct SettingsPageRow {
    std::string_view key;
    int textSlot;
    bool child;
    bool expanded;
};

inline constexpr std::array<SettingsPageRow, 29> kSettingsPages = {{
    {"Appearance", 2103, false, false},
    {"Appearance_Network", 2104, true, false},
    {"AppearanceOpenNapServerMsgs", 2105, true, false},
    {"Appearance_SharedFiles", 2106, true, false},
    {"Appearance_ChannelList", 2107, true, false},
    {"Appearance_Channel", 2108, true, false},
    {"Appearance_Search", 2109, true, false},
    {"Appearance_Hotlist", 2110, true, false},
    {"Appearance_Browse", 2111, true, false},
    {"Appearance_PrivateChat", 2112, true, false},
    {"Appearance_IgnoredUsers", 2113, true, false},
    {"Appearance_Transfers", 2114, true, false},
    {"Appearance_Bandwidth", 2115, true, false},
    {"Connection", 2116, false, true},
    {"Connection_TCPOut", 2117, true, false},
    {"Connection_TCPIn", 2118, true, false},
    {"Connection_UDP", 2119, true, false},
    {"Connection_DNS", 2120, true, false},
    {"TulgoPeerNet", 2121, false, false},
    {"OpenNap", 2122, false, false},
    {"Privacy", 2123, false, false},
    {"Library", 2132, false, false},
    {"Channel", 2131, false, false},
    {"Search", 2124, false, false},
    {"FileTransfers", 2125, false, true},
    {"Queuing", 2126, true, false},
    {"BandwidthThrottle", 2127, false, false},
    {"Launching", 2128, false, false},
    {"Misc", 2129, false, false},
}};

// The row of a page key; none for a key that names no page.
inline std::optional<size_t> FindSettingsPage(std::string_view key) {
    for (size_t i = 0; i < kSettingsPages.size(); ++i)
        if (kSettingsPages[i].key == key) return i;
    return std::nullopt;
}

// The page shown last, which the window opens on when no page is asked for.
inline constexpr StringSetting kLastSettingsPage{"SettingsWnd_LastOpenDlg", "Appearance"};
