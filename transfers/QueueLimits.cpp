/*
 * Reads the four queue limits from the settings, picking the default of both totals by the user's
 * connection type.
 */
#include "transfers/QueueLimits.h"

#include "core/LocalConnectionType.h"
#include "core/SettingsStore.h"

namespace {

constexpr int32_t kFastConnectionFrom = 6;
constexpr int32_t kFastConnectionTotal = 6;
constexpr int32_t kTotal = 3;

int32_t ReadWithDefault(const IntSetting& setting, int32_t def) {
    // Only the default changes, in a copy, so a total the user stored still wins over it.
    IntSetting shaped = setting;
    shaped.def = def;
    return ReadSetting(shaped);
}

}  // namespace

QueueLimits ReadQueueLimits() {
    const int32_t total =
        ReadSetting(kLocalConnectionType) >= kFastConnectionFrom ? kFastConnectionTotal : kTotal;
    return QueueLimits{ReadWithDefault(kQueueDownloadTotal, total),
                       ReadSetting(kQueueDownloadPerUser),
                       ReadWithDefault(kQueueUploadTotal, total), ReadSetting(kQueueUploadPerUser)};
}
