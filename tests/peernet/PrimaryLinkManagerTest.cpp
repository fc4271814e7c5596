/*
 * Sends packets through a manager that has been given no links and checks what SendRouted leaves
 * in the caller's buffer. The send fills the first 17 bytes in place and returns the id it wrote
 * there, so a buffer needs that space reserved ahead of its body. The id joins a counter in its
 * low 24 bits to a varying top byte, which is why the tests mask or shift it before comparing.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "peernet/LinkFixture.h"
#include "peernet/PrimaryLinkManager.h"
#include "platform/Clock.h"

namespace {

using Origin = linktest::FakeOrigin;

uint32_t U32At(const std::vector<uint8_t>& p, size_t at) {
    // Each byte promotes to int, so the top one is cast first: shifting 0x80 or more by 24 would
    // otherwise run into the sign bit. The caller must leave four readable bytes from `at`.
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}

TEST(PrimaryLinkManager, RoutedHeaderIsByteExact) {
    // Time stands still unless advanced, so the send time can be compared for equality at the end.
    platform::ManualClock clock;
    Origin origin;
    CPrimaryLinkManager links(origin);
    std::vector<uint8_t> packet(17 + 3, 0xEE);
    packet[17] = 'S';
    const uint32_t id = links.SendRouted(packet.data(), packet.size());
    EXPECT_EQ(id & 0xFFFFFF, 1000u);  // the counter starts at 1000
    const std::vector<uint8_t> expected = {1,
                                           2,
                                           3,
                                           4,  // origin IP as on the wire
                                           0x2b,
                                           0x1a,  // UDP port
                                           0x2b,
                                           0x1a,  // TCP port 6699
                                           static_cast<uint8_t>(id),
                                           static_cast<uint8_t>(id >> 8),
                                           static_cast<uint8_t>(id >> 16),
                                           static_cast<uint8_t>(id >> 24),
                                           0,  // hop count
                                           6,
                                           9,  // free link and secondary slots
                                           3,
                                           0,  // body length
                                           'S',
                                           0xEE,
                                           0xEE};  // the body is left alone
    EXPECT_EQ(packet, expected);
    EXPECT_EQ(links.LastRoutedSend(), clock.Now());
}

// Plain truncation would turn -3 into 253 and 300 into 44, advertising slots the origin doesn't
// have or hiding ones it does.
TEST(PrimaryLinkManager, SlotsAreClampedToAByte) {
    Origin origin;
    origin.linkSlots = -3;
    origin.secondarySlots = 300;
    CPrimaryLinkManager links(origin);
    std::vector<uint8_t> packet(18, 0);
    packet[17] = 'Z';
    ASSERT_NE(links.SendRouted(packet.data(), packet.size()), 0u);
    EXPECT_EQ(packet[13], 0);
    EXPECT_EQ(packet[14], 255);
    EXPECT_EQ(packet[15] | packet[16] << 8, 1);
}

TEST(PrimaryLinkManager, CounterRunsFrom1000To16MillionAndWraps) {
    Origin origin;
    CPrimaryLinkManager links(origin);
    std::vector<uint8_t> packet(18, 0);
    packet[17] = 'Z';
    // Four sends from here cross the wrap: the last value is still used, then counting resumes at
    // 1000, not 0. As 16000000 is below 2^24, the counter can't spill into the top byte.
    links.SetNextCounter(CPrimaryLinkManager::kLastRoutedCounter - 1);
    std::vector<uint32_t> lows;
    std::set<uint32_t> highs;
    for (int i = 0; i < 4; ++i) {
        const uint32_t id = links.SendRouted(packet.data(), packet.size());
        EXPECT_EQ(U32At(packet, 8), id);
        lows.push_back(id & 0xFFFFFF);
        highs.insert(id >> 24);
    }
    EXPECT_EQ(lows, (std::vector<uint32_t>{15999999, 16000000, 1000, 1001}));
    // The top byte is random: 200 ids do not all share one.
    for (int i = 0; i < 200; ++i) highs.insert(links.SendRouted(packet.data(), 18) >> 24);
    EXPECT_GT(highs.size(), 1u);
}

// A body needs at least its kind byte, so 18 bytes is the minimum. Zero can mean refusal because a
// real id has at least 1000 in its low 24 bits.
TEST(PrimaryLinkManager, TooShortPacketsGetNoId) {
    Origin origin;
    CPrimaryLinkManager links(origin);
    std::vector<uint8_t> packet(17, 0x55);
    EXPECT_EQ(links.SendRouted(packet.data(), packet.size()), 0u);
    EXPECT_EQ(packet, std::vector<uint8_t>(17, 0x55));
    EXPECT_EQ(links.SendRouted(nullptr, 40), 0u);
    // Nothing was used up: the next packet still gets the first id.
    packet.push_back('Z');
    EXPECT_EQ(links.SendRouted(packet.data(), packet.size()) & 0xFFFFFF, 1000u);
}

}  // namespace
