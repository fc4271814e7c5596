#pragma once
// The one bandwidth monitor: bytes sent and received per second of the clock and per traffic
// category, for the last 2000 seconds in a ring. A byte count is spread evenly over the next few
// seconds, which smooths the graph.
//
// Categories: 0 negotiation, listening and cache-host queries; 1 transfer requests; 2 OpenNap;
// 3 the uplink and joined channels; 4 secondaries served and members of the hosted channel;
// 5 peer datagrams; 6 links between primaries; 7 file data. Others are ignored.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/Throttle.h"

class CBandwidthMonitor : public IBandwidthMonitor {
  public:
    static constexpr size_t kSlots = 2000;
    static constexpr int kCategories = 10;
    // Slots wiped ahead of the bookings, starting this far behind the last one booked.
    static constexpr size_t kClearCount = 30;
    static constexpr uint32_t kClearGap = 10;

    CBandwidthMonitor();

    void AddIncoming(int category, uint32_t bytes) override;
    void AddOutgoing(int category, uint32_t bytes) override;
    void ClearAhead() override;
    // At least 1; no longer than the ring holds.
    void SetAverageDuration(int32_t seconds) override;
    uint32_t AverageDuration() const { return m_duration; }
    uint32_t IncomingCount(size_t slot, int category) const override;
    uint32_t OutgoingCount(size_t slot, int category) const override;

    // The ring slot of a clock reading in milliseconds.
    static size_t SlotOf(uint64_t ms) { return static_cast<size_t>((ms / 1000) % kSlots); }

  private:
    void Book(std::vector<uint32_t>& counts, int category, uint32_t bytes) const;
    static uint32_t Count(const std::vector<uint32_t>& counts, size_t slot, int category);

    uint32_t m_duration = 2;
    // kSlots x kCategories, made by the first booking: a client without traffic keeps none.
    std::vector<uint32_t> m_incoming;
    std::vector<uint32_t> m_outgoing;
};
