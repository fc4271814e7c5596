#pragma once
// The chat windows' options, set on the "Channel" page of the Settings window.
#include "core/Setting.h"

// The channel list window fetches the list when it opens.
inline constexpr IntSetting kChannelListInitialFetch{"ChannelList_InitialFetch", 1, 0, 1};
// The channel list's filter also matches topics.
inline constexpr IntSetting kChannelListFilterTopic{"ChannelList_FilterTopic", 0, 0, 1};
// Channel windows keep more than 1000 lines.
inline constexpr IntSetting kChannelWndLargeBackscroll{"ChannelWnd_AllowLargeBackscroll", 0, 0, 1};
