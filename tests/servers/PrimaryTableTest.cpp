// The cache host's primaries: freshest first, the asker left out, the operator's behind, each
// forgotten half an hour after it was last heard of, at most ten thousand.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "servers/cachehost/PrimaryTable.h"

namespace {

HostRecord Primary(uint32_t n, uint16_t udp = 5000) {
    HostRecord r;
    r.ip = htonl(0x0A000000 + n);  // 10.0.0.n
    r.udpPort = udp;
    r.tcpPort = 6000;
    r.linkCapacity = r.secondaryCapacity = 3;
    return r;
}

std::vector<uint32_t> Addresses(const std::vector<HostRecord>& records) {
    std::vector<uint32_t> out;
    for (const HostRecord& r : records) out.push_back(ntohl(r.ip) - 0x0A000000);
    return out;
}

TEST(PrimaryTable, FreshestFirstWithoutTheAskerThenThePinnedOnesNotTwice) {
    platform::ManualClock clock;
    CPrimaryTable t;
    t.Pin(Primary(100));
    t.Pin(Primary(101));
    t.Pin(Primary(100));  // once is enough
    t.Heard(Primary(1));
    clock.Advance(3000);
    t.Heard(Primary(2));
    t.Heard(Primary(101, 5999));  // a pinned primary heard of: its fresh record, once
    t.Heard(Primary(3));
    t.Heard(Primary(2, 5002));  // heard again: the newest, with its new port
    EXPECT_EQ(Addresses(t.Freshest(20, 0)), (std::vector<uint32_t>{2, 3, 101, 1, 100}));
    const std::vector<HostRecord> some = t.Freshest(20, Primary(3).ip);
    EXPECT_EQ(Addresses(some), (std::vector<uint32_t>{2, 101, 1, 100}));
    EXPECT_EQ(some[0].udpPort, 5002);
    EXPECT_EQ(some[1].udpPort, 5999);
    EXPECT_EQ(some[2].ageSeconds, 3);  // heard of three seconds ago
    EXPECT_EQ(Addresses(t.Freshest(2, 0)), (std::vector<uint32_t>{2, 3}));
}

TEST(PrimaryTable, APrimaryNotHeardOfForHalfAnHourIsForgottenThePinnedStay) {
    platform::ManualClock clock;
    CPrimaryTable t;
    t.Pin(Primary(100));
    t.Heard(Primary(1));
    clock.Advance(10 * 60 * 1000);
    t.Heard(Primary(2));
    clock.Advance(20 * 60 * 1000 - 1);
    EXPECT_EQ(Addresses(t.Freshest(20, 0)), (std::vector<uint32_t>{2, 1, 100}));
    clock.Advance(1);
    // Gone from the answers at once, from the table at the next expiry.
    EXPECT_EQ(Addresses(t.Freshest(20, 0)), (std::vector<uint32_t>{2, 100}));
    t.Expire();
    EXPECT_EQ(t.Size(), 1u);
    clock.Advance(10 * 60 * 1000);
    t.Expire();
    EXPECT_EQ(t.Size(), 0u);
    EXPECT_EQ(Addresses(t.Freshest(20, 0)), (std::vector<uint32_t>{100}));
}

TEST(PrimaryTable, TenThousandAtMostTheOldestDroppedFirst) {
    platform::ManualClock clock;
    CPrimaryTable t;
    for (uint32_t n = 1; n <= 12000; ++n) t.Heard(Primary(n));
    EXPECT_EQ(t.Size(), CPrimaryTable::kCapacity);
    const std::vector<HostRecord> freshest = t.Freshest(20, 0);
    ASSERT_EQ(freshest.size(), 20u);
    EXPECT_EQ(Addresses(freshest)[0], 12000u);
    // A primary of the first two thousand is not known any more; one of the last is.
    const std::vector<HostRecord> all = t.Freshest(20000, 0);
    EXPECT_EQ(all.size(), CPrimaryTable::kCapacity);
    EXPECT_EQ(Addresses(all).back(), 2001u);
}

}  // namespace
