/*
 * Translates a file's attach state and size changes into sum changes that its container can add
 * up, and ignores other ids.
 */
#include "library/FileSumRelayPart.h"

#include "core/PropertyIds.h"
#include "library/LibraryItem.h"

void CFileSumRelayPart::OnValueChanged(CLibraryItem& file, uint32_t id, uint32_t oldValue,
                                       uint32_t newValue) {
    switch (id) {
        case PROP_ATTACHED: {
            // Only zero against non-zero matters: a change from 1 to 2 would otherwise count the
            // file twice.
            if ((oldValue != 0) == (newValue != 0)) return;
            const uint64_t size = file.Value64(PROP_SIZE_LO, PROP_SIZE_HI);
            // A size of 5,368,709,120 bytes gives low 1,073,741,824 and high 1.
            const auto low = static_cast<uint32_t>(size);
            const auto high = static_cast<uint32_t>(size >> 32);
            if (newValue != 0) {
                file.AnnounceValue(PROP_SUM_BYTES_LO, 0, low);
                file.AnnounceValue(PROP_SUM_BYTES_HI, 0, high);
                file.AnnounceValue(PROP_SUM_FILES, 0, 1);
            } else {
                // Takes back the present size, which matches the sums because size changes were
                // relayed while the file was counted.
                file.AnnounceValue(PROP_SUM_BYTES_LO, low, 0);
                file.AnnounceValue(PROP_SUM_BYTES_HI, high, 0);
                file.AnnounceValue(PROP_SUM_FILES, 1, 0);
            }
            return;
        }
        case PROP_SIZE_LO:
        case PROP_SIZE_HI:
            // A file outside the count moves no sum.
            if (file.ValueOr(PROP_ATTACHED, 0) == 0) return;
            file.AnnounceValue(id == PROP_SIZE_LO ? PROP_SUM_BYTES_LO : PROP_SUM_BYTES_HI, oldValue,
                               newValue);
            return;
    }
}
