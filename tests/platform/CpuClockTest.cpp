#include <gtest/gtest.h>

#include <chrono>

#include "platform/CpuClock.h"

TEST(CpuClock, MeasuresAPlausibleFrequencyQuickly) {
    auto start = std::chrono::steady_clock::now();
    auto m = platform::MeasureCpuClock();
    auto took = std::chrono::steady_clock::now() - start;
#if defined(__x86_64__)
    ASSERT_TRUE(m.has_value()) << "x86-64 always has a time-stamp counter";
    EXPECT_GE(took, std::chrono::milliseconds(240));
    EXPECT_GE(m->family, 6u);
#endif
    EXPECT_LT(took, std::chrono::seconds(2));
    if (m) {
        // Kilohertz or cycles-per-second slips would land far outside this.
        EXPECT_GT(m->mhz, 100u);
        EXPECT_LT(m->mhz, 20000u);
    }
}
