#pragma once
// How many downloads and uploads run at once, in all and per user. The transfer manager reads
// them at start-up and whenever the queuing page changes one.
#include <cstdint>

#include "core/Setting.h"

inline constexpr IntSetting kQueueDownloadTotal{"TransferQueue_DownloadTotal", 3};
inline constexpr IntSetting kQueueUploadTotal{"TransferQueue_UploadTotal", 3};
inline constexpr IntSetting kQueueDownloadPerUser{"TransferQueue_DownloadPerUser", 1, 0};
inline constexpr IntSetting kQueueUploadPerUser{"TransferQueue_UploadPerUser", 1, 0};

struct QueueLimits {
    int32_t downloadTotal;
    int32_t downloadPerUser;
    int32_t uploadTotal;
    int32_t uploadPerUser;
};

// The limits as stored. A total the user never chose is 3, or 6 from a 128K ISDN line up.
QueueLimits ReadQueueLimits();
