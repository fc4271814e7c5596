#include <gtest/gtest.h>

#include <cstdint>

#include "net/BandwidthMonitor.h"
#include "platform/Clock.h"

namespace {

constexpr int kFileData = 7;

uint64_t Total(const CBandwidthMonitor& m, int category, bool incoming) {
    uint64_t sum = 0;
    for (size_t s = 0; s < CBandwidthMonitor::kSlots; ++s)
        sum += incoming ? m.IncomingCount(s, category) : m.OutgoingCount(s, category);
    return sum;
}

TEST(BandwidthMonitorTest, ByteCountIsSpreadOverTheAveragingDuration) {
    platform::ManualClock clock(5'000'250);
    CBandwidthMonitor m;
    EXPECT_EQ(m.AverageDuration(), 2u);
    m.SetAverageDuration(4);
    m.AddOutgoing(kFileData, 4000);
    size_t s = CBandwidthMonitor::SlotOf(clock.Now());
    uint32_t want[] = {750, 1000, 1000, 1000, 250, 0};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(m.OutgoingCount((s + i) % CBandwidthMonitor::kSlots, kFileData), want[i]) << i;
    EXPECT_EQ(Total(m, kFileData, true), 0u);
    EXPECT_EQ(Total(m, kFileData - 1, false), 0u);
}

TEST(BandwidthMonitorTest, RemaindersAndUnknownCategoriesBookNothing) {
    platform::ManualClock clock(7'000'123);
    CBandwidthMonitor m;
    m.SetAverageDuration(4);
    m.AddIncoming(3, 3);
    m.AddIncoming(10, 4000);
    m.AddIncoming(-1, 4000);
    for (int c = 0; c < CBandwidthMonitor::kCategories; ++c) EXPECT_EQ(Total(m, c, true), 0u) << c;
    // What is booked never exceeds what was counted, and loses at most the divisions' remainders.
    m.AddIncoming(3, 1001);
    uint64_t booked = Total(m, 3, true);
    EXPECT_LE(booked, 1001u);
    EXPECT_GE(booked, 1001u - 4u);
}

TEST(BandwidthMonitorTest, AveragingDurationStaysWithinTheRing) {
    CBandwidthMonitor m;
    m.SetAverageDuration(0);
    EXPECT_EQ(m.AverageDuration(), 1u);
    m.SetAverageDuration(-7);
    EXPECT_EQ(m.AverageDuration(), 1u);
    m.SetAverageDuration(15);
    EXPECT_EQ(m.AverageDuration(), 15u);
    m.SetAverageDuration(1'000'000);
    EXPECT_LT(m.AverageDuration() + CBandwidthMonitor::kClearGap + CBandwidthMonitor::kClearCount,
              CBandwidthMonitor::kSlots + 1);
}

TEST(BandwidthMonitorTest, ClearAheadKeepsOnlyEachSecondsOwnCountsAfterTheRingWraps) {
    platform::ManualClock clock(1'000'000);
    CBandwidthMonitor m;
    m.SetAverageDuration(4);
    // A full lap of the ring with a booking and the once-a-second clear in every second.
    for (size_t i = 0; i < CBandwidthMonitor::kSlots; ++i) {
        m.AddIncoming(1, 4000);
        m.ClearAhead();
        clock.Advance(1000);
    }
    // The slots ahead of the bookings, up to those of the last clear, were wiped after the lap
    // had booked into them.
    size_t now = CBandwidthMonitor::SlotOf(clock.Now());
    for (size_t k = 5; k <= 42; ++k)
        EXPECT_EQ(m.IncomingCount((now + k) % CBandwidthMonitor::kSlots, 1), 0u) << k;
    // A second whose slot has been booked through: four bookings of 1000 each.
    m.ClearAhead();
    EXPECT_EQ(
        m.IncomingCount((now + CBandwidthMonitor::kSlots - 10) % CBandwidthMonitor::kSlots, 1),
        4000u);
}

}  // namespace
