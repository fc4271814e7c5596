#include <gtest/gtest.h>

#include "transfers/SpeedHistory.h"

// The count lags the samples by a second and the average only covers whole seconds, so a
// source that just started reports nothing until a full second is behind it.
TEST(SpeedHistory, AveragesOnlyCountedWholeSeconds) {
    SpeedHistory h;
    h.Add(1000);
    h.Step();
    EXPECT_EQ(h.Count(), 0u);
    EXPECT_EQ(h.Rate(15), 0u);
    h.Add(3000);
    h.Step();
    EXPECT_EQ(h.Count(), 1u);
    EXPECT_EQ(h.Rate(15), 3000u);
    h.Step();
    EXPECT_EQ(h.Count(), 2u);
    EXPECT_EQ(h.Rate(15), 1500u);  // the silent last second counts
    EXPECT_EQ(h.Rate(1), 0u);
}

TEST(SpeedHistory, KeepsFifteenSecondsAndSaturates) {
    SpeedHistory h;
    for (int i = 0; i < 40; ++i) {
        h.Add(100);
        h.Step();
    }
    EXPECT_EQ(h.Count(), 15u);
    EXPECT_EQ(h.Rate(15), 100u);
    h.Add(UINT64_MAX);
    EXPECT_EQ(h.Current(), UINT32_MAX);
}
