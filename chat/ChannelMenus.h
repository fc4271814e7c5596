#pragma once
// The channel window's menus as menu models, built for the window's network kind, and what
// their items put into the input line or send. The window keeps the models and marks them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/MenuModel.h"

namespace channelmenus {

// Command ids.
constexpr uint32_t kSendMessage = 2100;
constexpr uint32_t kChat = 2101;
constexpr uint32_t kIgnore = 2102;
constexpr uint32_t kUnignore = 2103;
constexpr uint32_t kWhois = 2104;
constexpr uint32_t kBrowse = 2105;
constexpr uint32_t kAddToHotlist = 2106;
constexpr uint32_t kHoldOpen = 2217;
constexpr uint32_t kJoin = 2218;
constexpr uint32_t kPart = 2219;
constexpr uint32_t kExit = 2220;
constexpr uint32_t kAddFavorite = 2221;
constexpr uint32_t kClear = 2224;
constexpr uint32_t kHelp = 2309;
constexpr uint32_t kBackscrollFirst = 3000;  // + index 0..5
constexpr uint32_t kTimeStampBase = 3049;    // + mode 1..3
constexpr int kBackscrollIndices = 6;
constexpr int kLargeBackscrollFirst = 4;

// The marks the Commands menu starts with.
struct CommandsState {
    bool holdOpen = false;
    bool local = false;
    int timeStampMode = 0;
    int backscrollIndex = 1;
};

CMenuModel UserMenu(bool peer);
CMenuModel UnknownNameMenu();
CMenuModel CommandsMenu(bool peer, const CommandsState& state);
CMenuModel ExitMenu();

// What a typed-command item of the Commands menu (2200 to 2308) puts into the input line: its
// caption up to the first blank, and a blank when a required <argument> follows. None for an
// id the menu does not hold and for the items that are no command.
std::optional<std::string> CommandPrefill(CMenuModel& commands, uint32_t id);

// A user admin item (2000 to 2018) on the selected user: sent at once, or put into the input line.
struct UserCommand {
    bool send = false;
    std::string text;
};
std::optional<UserCommand> UserAdminCommand(uint32_t id, bool peer, std::string_view user,
                                            uint32_t shownIp);

// Marks the current time-stamp item (none for mode 0).
void MarkTimeStamps(CMenuModel& commands, int mode);
// Radio mark on the backscroll item of the index.
void MarkBackscroll(CMenuModel& commands, int index);
// Before the menu opens: the large limits are offered only while allowed (or chosen already).
void OfferLargeBackscroll(CMenuModel& commands, bool allowed, int index);

}  // namespace channelmenus
