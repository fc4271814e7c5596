/*
 * These tests check how a processor clock in megahertz is obtained from a kernel text figure in
 * kilohertz, and what happens when there is none. ReadKernelCpuClock is pointed at fake sysfs
 * directories and must either convert the text or return nothing. MeasureCpuClock then runs once
 * with a figure present, which it must use, and once with an empty directory, where it has to time
 * the processor itself.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/CpuClock.h"
#include "support/FakeSysfs.h"
#include "support/TempDir.h"

TEST(CpuClock, ReadsTheKernelsMaximumFrequency) {
    struct Case {
        const char* text;
        // Megahertz after dividing by 1000, or nullopt where the text must be refused;
        // 4294967296000 divides to 4294967296, one more than uint32_t can hold.
        std::optional<uint32_t> mhz;
    };
    const Case cases[] = {
        {"3400000\n", 3400u},
        {"800000", 800u},
        {"2199999\n", 2199u},  // whole megahertz, rounded down
        {"1000\n", 1u},
        {"999\n", std::nullopt},  // below one megahertz
        {"0\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"fast\n", std::nullopt},
        {"-3400000\n", std::nullopt},
        {"3400000 kHz\n", std::nullopt},
        {"99999999999999999999999\n", std::nullopt},  // past 64 bits
        {"4294967296000\n", std::nullopt},            // megahertz past 32 bits
    };
    for (const auto& c : cases) {
        testsupport::FakeSysfs sys(c.text);
        auto m = platform::ReadKernelCpuClock(sys.Path());
        ASSERT_EQ(m.has_value(), c.mhz.has_value()) << c.text;
        if (m) {
            EXPECT_EQ(m->mhz, *c.mhz) << c.text;
            EXPECT_EQ(m->family, 0u) << "the kernel's figure needs no plausibility rule";
        }
    }
    testsupport::TempDir empty;
    EXPECT_FALSE(platform::ReadKernelCpuClock(empty.Path()));
}

TEST(CpuClock, PrefersTheKernelsFigureToCounting) {
    testsupport::FakeSysfs sys("1234000\n");
    auto m = platform::MeasureCpuClock(sys.Path());
    ASSERT_TRUE(m);
    // A counted figure would carry the processor family and the real clock.
    EXPECT_EQ(m->mhz, 1234u);
    EXPECT_EQ(m->family, 0u);
}

TEST(CpuClock, CountsWhereTheKernelHasNoFigure) {
    testsupport::TempDir noCpufreq;
    auto start = std::chrono::steady_clock::now();
    auto m = platform::MeasureCpuClock(noCpufreq.Path());
    auto took = std::chrono::steady_clock::now() - start;
#if defined(__x86_64__)
    ASSERT_TRUE(m.has_value()) << "x86-64 always has a time-stamp counter";
    // The lower bound shows that a counting interval really elapsed, while the later upper bound
    // keeps startup from stalling.
    EXPECT_GE(took, std::chrono::milliseconds(240));
    EXPECT_GE(m->family, 6u);
#else
    EXPECT_FALSE(m.has_value());
#endif
    EXPECT_LT(took, std::chrono::seconds(2));
    if (m) {
        // Kilohertz or cycles-per-second slips would land far outside this.
        EXPECT_GT(m->mhz, 100u);
        EXPECT_LT(m->mhz, 20000u);
    }
}
