/*
 * Holds the registered throttle and monitor as plain pointers, null until set; nothing here owns
 * or deletes them.
 */
#include "net/Throttle.h"

namespace {
IBandwidthThrottle* g_throttleHook = nullptr;
IBandwidthMonitor* g_monitorHook = nullptr;
}  // namespace

void SetBandwidthThrottle(IBandwidthThrottle* throttle) { g_throttleHook = throttle; }
IBandwidthThrottle* BandwidthThrottle() { return g_throttleHook; }
void SetBandwidthMonitor(IBandwidthMonitor* monitor) { g_monitorHook = monitor; }
IBandwidthMonitor* BandwidthMonitor() { return g_monitorHook; }
