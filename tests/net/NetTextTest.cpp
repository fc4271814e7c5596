/*
 * Checks by table how typed text becomes addresses and ports, and which targets may be dialled. No
 * socket is opened; the functions are called directly. The target checks also depend on
 * "!AllowLoopbackTargets", which they reach through the services scope, so those tests set up a
 * settings store first and go through their rows once for each value.
 */
#include <gtest/gtest.h>

#include "core/SettingsStore.h"
#include "net/NetText.h"
#include "support/NetFixture.h"
#include "support/ServicesFixture.h"

namespace {

using testsupport::Ip;

TEST(NetTextTest, PeerGivenTargetsOutsideTheUsableRangesAreBlocked) {
    CSettingsStore settings;
    // The functions under test take no settings argument, so the store has to be installed here.
    // The scope is declared after it and ends before it.
    ServicesFixture scope{{.settings = &settings}};
    struct Row {
        const char* ip;
        uint16_t port;
        bool blocked;
        // Differs from the column before only for 127.x.x.x with a usable port; port 0 and the
        // other ranges stay blocked whatever the setting.
        bool blockedWithLoopbackAllowed;
    } rows[] = {
        {"10.1.2.3", 6699, false, false},
        {"1.0.0.0", 1, false, false},
        {"223.255.255.255", 65535, false, false},
        {"10.1.2.3", 0, true, true},
        {"0.0.0.0", 80, true, true},
        {"0.255.255.255", 80, true, true},
        {"127.0.0.1", 80, true, false},
        {"127.255.0.9", 80, true, false},
        {"127.0.0.1", 0, true, true},
        {"224.0.0.1", 80, true, true},
        {"239.255.255.255", 80, true, true},
        {"240.0.0.1", 80, false, false},
        {"255.255.255.255", 80, true, true},
        {"128.0.0.1", 80, false, false},
    };
    for (int allow : {0, 1}) {
        settings.SetInt("!AllowLoopbackTargets", allow);
        for (const Row& r : rows) {
            EXPECT_EQ(IsBlockedConnectTarget(Ip(r.ip), r.port),
                      allow ? r.blockedWithLoopbackAllowed : r.blocked)
                << r.ip << ":" << r.port << " allow " << allow;
        }
    }
}

// A host typed for others to reach is judged as the address it would be dialled at, in every
// numeric form the lookup reads; names other than localhost wait for their lookup.
TEST(NetTextTest, TypedHostsThatWouldNeverBeDialledAreNamed) {
    CSettingsStore settings;
    ServicesFixture scope{{.settings = &settings}};
    using F = TargetFault;
    struct Row {
        const char* host;
        F fault;
        F faultWithLoopbackAllowed;
    } rows[] = {
        {"cache.example.net", F::None, F::None},
        {"198.18.0.9", F::None, F::None},
        {"127.0.0.1", F::Loopback, F::None},
        {"127.0.1.7", F::Loopback, F::None},
        {"127.1", F::Loopback, F::None},
        {"0x7f000001", F::Loopback, F::None},
        {"localhost", F::Loopback, F::None},
        {"LocalHost.", F::Loopback, F::None},
        {"node.localhost", F::Loopback, F::None},
        {"notlocalhost", F::None, F::None},
        {"0.0.0.0", F::NoSingleHost, F::NoSingleHost},
        {"0", F::NoSingleHost, F::NoSingleHost},
        {"224.0.0.1", F::NoSingleHost, F::NoSingleHost},
        {"239.1.2.3", F::NoSingleHost, F::NoSingleHost},
        {"255.255.255.255", F::NoSingleHost, F::NoSingleHost},
        {"240.0.0.1", F::None, F::None},
        {"", F::None, F::None},
    };
    for (int allow : {0, 1}) {
        settings.SetInt("!AllowLoopbackTargets", allow);
        for (const Row& r : rows)
            EXPECT_EQ(CheckTypedTarget(r.host), allow ? r.faultWithLoopbackAllowed : r.fault)
                << r.host << " allow " << allow;
    }
}

TEST(NetTextTest, PortsAreOneTo65535InDigitsAndNeverWrap) {
    struct Row {
        // Five digits are the most allowed, so "00080" is 80 but "000080" is refused. The large
        // rows would pass if the value wrapped: 111736 would become 46200 in 16 bits, and
        // 4294967377 would become 81 in 32 bits.
        const char* text;
        bool valid;
        uint16_t port;
    } rows[] = {
        {"1", true, 1},       {"6699", true, 6699},     {"65535", true, 65535}, {"00080", true, 80},
        {"0", false, 0},      {"65536", false, 0},      {"111736", false, 0},   {"", false, 0},
        {"80x", false, 0},    {"+80", false, 0},        {" 80", false, 0},      {"-1", false, 0},
        {"000080", false, 0}, {"4294967377", false, 0},
    };
    for (const Row& r : rows) {
        uint16_t port = 7;
        EXPECT_EQ(ParsePort(r.text, port), r.valid) << r.text;
        if (r.valid) {
            EXPECT_EQ(port, r.port) << r.text;
        }
    }
    struct Split {
        const char* text;
        bool valid;
        const char* host;
        uint16_t port;
    } splits[] = {
        {"example.org:6699", true, "example.org", 6699},
        {"example.org", true, "example.org", 1080},
        {"a:b:80", true, "a:b", 80},
        {"example.org:", false, "example.org", 0},
        {"127.0.0.1:111736", false, "127.0.0.1", 0},
    };
    for (const Split& r : splits) {
        std::string host;
        uint16_t port = 0;
        // The last colon splits, so "a:b:80" has the host "a:b". Without a colon the given 1080 is
        // the port, but a colon with nothing behind it is an error. The host is filled in even
        // when the port is bad.
        EXPECT_EQ(SplitHostPort(r.text, 1080, host, port), r.valid) << r.text;
        EXPECT_EQ(host, r.host) << r.text;
        if (r.valid) {
            EXPECT_EQ(port, r.port) << r.text;
        }
    }
}

}  // namespace

TEST(NetTextTest, DottedAddressesReadStrictlyAndWriteBackPlain) {
    // Leading zeros do not make a part octal: "010" reads as 10, not 8, and is written back
    // without the zero.
    const std::pair<const char*, const char*> good[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"255.255.255.255", "255.255.255.255"},
        {"0.0.0.0", "0.0.0.0"},
        {"010.001.000.009", "10.1.0.9"},
    };
    for (const auto& [typed, shown] : good) {
        uint32_t ip = 0;
        ASSERT_TRUE(ParseDottedIPv4(typed, ip)) << typed;
        EXPECT_EQ(FormatDottedIPv4(ip), shown);
    }
    for (const char* bad : {"", "10.0.0", "10.0.0.1.", "256.0.0.1", "1.2.3.4 ", " 1.2.3.4",
                            "a.b.c.d", "10.0.0.1:53", "1..2.3", "0x7f.0.0.1", "1234.0.0.1"}) {
        uint32_t ip = 0;
        EXPECT_FALSE(ParseDottedIPv4(bad, ip)) << "\"" << bad << "\"";
    }
}
