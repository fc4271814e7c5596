#pragma once
// What the connections and the socket manager call on the bandwidth throttle and the bandwidth
// monitor. The real objects register themselves at start-up; while none is registered nothing is
// throttled and nothing is counted.
#include <cstdint>

class CAsyncConnection;

class IBandwidthThrottle {
public:
    virtual ~IBandwidthThrottle() = default;
    // Sets the connection's two throttled flags from its quota classes.
    virtual void SetThrottleFlags(CAsyncConnection& connection) = 0;
};

class IBandwidthMonitor {
public:
    virtual ~IBandwidthMonitor() = default;
    virtual void AddIncoming(int category, uint32_t bytes) = 0;
    virtual void AddOutgoing(int category, uint32_t bytes) = 0;
};

void SetBandwidthThrottle(IBandwidthThrottle* throttle);
IBandwidthThrottle* BandwidthThrottle();
void SetBandwidthMonitor(IBandwidthMonitor* monitor);
IBandwidthMonitor* BandwidthMonitor();
