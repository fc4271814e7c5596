/*
 * Draws search ids from one plain global counter that skips 0 when it wraps.
 */
#include "net/SearchCounter.h"

namespace {
uint32_t g_nextSearchId = 1;
}

uint32_t NextSearchId() {
    const uint32_t id = g_nextSearchId;
    if (++g_nextSearchId == 0) g_nextSearchId = 1;
    return id;
}

void SetNextSearchIdForTest(uint32_t next) {
    g_nextSearchId = next == 0 ? 1 : next;
}
