#pragma once
// What the connections, the socket manager and the layers above call on the bandwidth throttle
// and the bandwidth monitor: services().bandwidthThrottle and services().bandwidthMonitor. While
// none is registered nothing is throttled and nothing is counted.
#include <cstddef>
#include <cstdint>

#include "core/Services.h"
#include "core/Setting.h"

class CAsyncConnection;

// Who a connection's traffic in one direction belongs to, for the bandwidth throttle (see
// BandwidthThrottle.h). The numbers are those the connection kinds have always stored.
enum class QuotaClass : int {
    None = 0,          // never throttled: the incoming listener and negotiators, cache-host queries
    Downloads = 1,     // download sources
    Uploads = 2,       // uploads and the members of a hosted channel
    OpenNap = 5,       // OpenNap server sockets
    Secondaries = 6,   // a primary's secondaries
    Uplink = 7,        // the uplink to a primary and joined channels
    PrimaryLinks = 8,  // links between primaries
};
constexpr int QuotaClassNumber(QuotaClass quotaClass) {
    return static_cast<int>(quotaClass);
}

// The main window's once-a-second job, which the throttle's timer drives; the main window
// registers it when it exists.
class ISecondTick {
  public:
    virtual ~ISecondTick() = default;
    virtual void OnSecondTick() = 0;
};

class IBandwidthThrottle {
  public:
    virtual ~IBandwidthThrottle() = default;
    // Sets the connection's two throttled flags from its quota classes.
    virtual void SetThrottleFlags(CAsyncConnection& connection) = 0;
    // Reads the limits and enable flags again (the bandwidth settings page, the peer network's
    // start).
    virtual void LoadSettings() = 0;
    // The receiver of the once-a-second call; null while there is no main window.
    virtual void SetSecondTick(ISecondTick* receiver) = 0;
    // Something waits for a budget step: a connection became throttled, a read or write was
    // deferred, or the datagram socket ran out of budget. The steps run until nothing does; after
    // a quiet spell of a step's time or more the first one comes on the loop's next pass.
    virtual void WakeSteps() = 0;
    // Whether incoming and outgoing traffic is held to its limit.
    virtual bool IncomingEnabled() const { return false; }
    virtual bool OutgoingEnabled() const { return false; }
};

// Seconds over which the monitor spreads each byte count: 2 to 15, as the throttle page offers
// them; any other stored number reads as the default, as the page shows it.
inline constexpr IntSetting kBandwidthAverageDuration{"BandwidthMonitor_AvgDuration", 4, 2, 15, 4};

class IBandwidthMonitor {
  public:
    virtual ~IBandwidthMonitor() = default;
    virtual void AddIncoming(int category, uint32_t bytes) = 0;
    virtual void AddOutgoing(int category, uint32_t bytes) = 0;
    // Once a second: wipes the slots ahead of the bookings.
    virtual void ClearAhead() = 0;
    // Over how many seconds a byte count is spread.
    virtual void SetAverageDuration(int32_t seconds) = 0;
    // The bytes booked into a second's slot of the ring, by category (the bandwidth graph).
    virtual uint32_t IncomingCount(size_t slot, int category) const = 0;
    virtual uint32_t OutgoingCount(size_t slot, int category) const = 0;
};
