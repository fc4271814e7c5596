#pragma once
#include <cstdint>

class CLibraryItem;

// A library file's share of its folders' sums. Files keep no sums: joining and leaving the
// count, and size changes while counted, are announced as changes of PROP_SUM_FILES and
// PROP_SUM_BYTES_LO/HI through the file's own pipeline, so the container adds new - old like
// any member change. The first reaction of a file's own changes.
struct CFileSumRelayPart {
    static void OnValueChanged(CLibraryItem& file, uint32_t id, uint32_t oldValue,
                               uint32_t newValue);
};
