// Rates per address and the limits on connections, on the manual clock.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "servers/common/ConnectionLimits.h"
#include "servers/common/RateLimiter.h"

namespace {

int Allowed(CRateLimiter& limit, uint32_t ip, int tries) {
    int n = 0;
    for (int i = 0; i < tries; ++i) n += limit.Allow(ip);
    return n;
}

TEST(RateLimiter, ABurstThenOneEveryIntervalPerAddress) {
    platform::ManualClock clock;
    CRateLimiter limit(5, 2000, 100);
    EXPECT_EQ(Allowed(limit, 1, 7), 5);
    EXPECT_EQ(Allowed(limit, 2, 7), 5) << "another address has its own allowance";
    clock.Advance(1999);
    EXPECT_FALSE(limit.Allow(1));
    clock.Advance(1);
    EXPECT_TRUE(limit.Allow(1));
    EXPECT_FALSE(limit.Allow(1));
    // A long pause fills the allowance up to the burst, never beyond.
    clock.Advance(60000);
    EXPECT_EQ(Allowed(limit, 1, 10), 5);
}

TEST(RateLimiter, AddressesBeyondItsBoundPushOutTheLeastRecentAndStartAfresh) {
    platform::ManualClock clock;
    CRateLimiter limit(2, 1000, 1000);
    EXPECT_EQ(Allowed(limit, 7, 3), 2);
    for (uint32_t ip = 100; ip < 100100; ++ip) limit.Allow(ip);
    EXPECT_EQ(limit.Size(), 1000u);
    // 7 was pushed out: it is new again, with a full allowance and no more.
    EXPECT_EQ(Allowed(limit, 7, 3), 2);
}

TEST(ConnectionLimits, TotalPerAddressAndRateCapsAndTheirRelease) {
    platform::ManualClock clock;
    CConnectionLimits::Config c;
    c.total = 4;
    c.perAddress = 2;
    c.burst = 3;
    c.msPerConnection = 1000;
    CConnectionLimits limits(c);
    using V = CConnectionLimits::Verdict;
    EXPECT_EQ(limits.Admit(1), V::Admitted);
    EXPECT_EQ(limits.Admit(1), V::Admitted);
    EXPECT_EQ(limits.Admit(1), V::TooManyFromAddress);
    limits.Release(1);
    EXPECT_EQ(limits.Admit(1), V::Admitted);  // the third of its burst
    limits.Release(1);
    EXPECT_EQ(limits.Admit(1), V::TooFast);
    EXPECT_EQ(limits.OpenFrom(1), 1u);
    EXPECT_EQ(limits.Admit(2), V::Admitted);
    EXPECT_EQ(limits.Admit(3), V::Admitted);
    EXPECT_EQ(limits.Admit(3), V::Admitted);
    EXPECT_EQ(limits.Admit(4), V::TooMany);
    EXPECT_EQ(limits.Open(), 4u);
    limits.Release(3);
    clock.Advance(1000);
    EXPECT_EQ(limits.Admit(4), V::Admitted);
    // A release of an address with nothing open changes nothing.
    limits.Release(99);
    EXPECT_EQ(limits.Open(), 4u);
}

}  // namespace
