// The connection test's probe: the bytes the client sends and what a test server reads back.
#include <gtest/gtest.h>

#include "settings/TestProbe.h"

namespace {

TEST(TestProbe, GoldenBytes) {
    struct Case {
        uint16_t port;
        TestProbeRandom random;
        TestProbe bytes;
    };
    // The random bytes are passed in rather than drawn inside, which makes the result repeatable.
    // Each row is checked in both directions, so a builder and a reader that changed together
    // would still fail here.
    const Case cases[] = {
        {6699, {0x9C, 0x5E, 0xA7, 0x13, 0xD8}, {0x47, 0x03, 0x9C, 0x5E, 0xA7, 0x13, 0x9A, 0xD8}},
        {6257, {0x00, 0x00, 0x00, 0x00, 0x00}, {0x71, 0x69, 0x00, 0x00, 0x00, 0x00, 0x5A, 0x00}},
        {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0xFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildTestProbe(c.port, c.random), c.bytes) << c.port;
        uint16_t port = 0;
        EXPECT_TRUE(ReadTestProbe(c.bytes.data(), c.bytes.size(), port)) << c.port;
        EXPECT_EQ(port, c.port);
    }
}

TEST(TestProbe, ThePortComesBackWhateverTheRandomBytes) {
    // The ports exercise the low and the high byte apart and together: 255 is 0x00FF, 256 is
    // 0x0100. A mix-up of the byte order would turn 1 into 256.
    const uint16_t ports[] = {1, 255, 256, 5690, 6257, 6699, 0x8001, 65535};
    const TestProbeRandom randoms[] = {{0, 0, 0, 0, 0},
                                       {1, 2, 3, 4, 5},
                                       {0x80, 0x7F, 0xFE, 0x01, 0xAA},
                                       {255, 255, 255, 255, 255}};
    for (uint16_t p : ports) {
        for (const TestProbeRandom& r : randoms) {
            const TestProbe probe = BuildTestProbe(p, r);
            // TestProbePort and ReadTestProbe are two ways to the port and must agree.
            EXPECT_EQ(TestProbePort(probe), p);
            uint16_t read = 0;
            ASSERT_TRUE(ReadTestProbe(probe.data(), probe.size(), read)) << p;
            EXPECT_EQ(read, p);
        }
    }
}

TEST(TestProbe, WhatIsNoProbeIsRefused) {
    const TestProbe good = BuildTestProbe(6699, {0x9C, 0x5E, 0xA7, 0x13, 0xD8});
    // One variable serves each refused read below and is checked once at the end, so a single
    // refusal that stored a port would show.
    uint16_t port = 4321;
    // Any one byte changed breaks the check, except the two that carry the port.
    for (size_t i = 2; i < kTestProbeSize; ++i) {
        // A fresh copy each time keeps the damage to one flipped bit in one byte.
        TestProbe bad = good;
        bad[i] ^= 0x01;
        EXPECT_FALSE(ReadTestProbe(bad.data(), bad.size(), port)) << "byte " << i;
    }
    EXPECT_FALSE(ReadTestProbe(good.data(), 7, port)) << "short";
    // These are the bytes of the good probe with one more behind them; the length has to match
    // exactly.
    const uint8_t longer[9] = {0x47, 0x03, 0x9C, 0x5E, 0xA7, 0x13, 0x9A, 0xD8, 0};
    EXPECT_FALSE(ReadTestProbe(longer, sizeof longer, port)) << "long";
    // The builder accepts port 0, so refusing it is the reader's job.
    const TestProbe zero = BuildTestProbe(0, {1, 2, 3, 4, 5});
    EXPECT_FALSE(ReadTestProbe(zero.data(), zero.size(), port)) << "port 0";
    EXPECT_EQ(port, 4321) << "a refused probe sets no port";
}

}  // namespace
