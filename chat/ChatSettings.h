#pragma once
// The chat settings that the Settings window's Channel page sets and the chat windows read.
#include "core/Setting.h"

// Fetch a network's channel list when its list window opens.
inline constexpr IntSetting kChannelListInitialFetch{"ChannelList_InitialFetch", 1, 0, 1};
// The list window's filter matches topics as well as names.
inline constexpr IntSetting kChannelListFilterTopic{"ChannelList_FilterTopic", 0, 0, 1};
// Channel windows keep more than 1000 lines.
inline constexpr IntSetting kChannelWndLargeBackscroll{"ChannelWnd_AllowLargeBackscroll", 0, 0, 1};
