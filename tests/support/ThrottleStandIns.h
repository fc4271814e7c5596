#pragma once
// Stand-ins for the bandwidth throttle and monitor that do nothing in every operation; a test
// derives from one and overrides what it watches.
#include "net/Throttle.h"

class NullBandwidthThrottle : public IBandwidthThrottle {
  public:
    void SetThrottleFlags(CAsyncConnection&) override {}
    void LoadSettings() override {}
    void SetSecondTick(ISecondTick*) override {}
    void WakeSteps() override {}
};

class NullBandwidthMonitor : public IBandwidthMonitor {
  public:
    void AddIncoming(int, uint32_t) override {}
    void AddOutgoing(int, uint32_t) override {}
    void ClearAhead() override {}
    void SetAverageDuration(int32_t) override {}
    uint32_t IncomingCount(size_t, int) const override { return 0; }
    uint32_t OutgoingCount(size_t, int) const override { return 0; }
};
