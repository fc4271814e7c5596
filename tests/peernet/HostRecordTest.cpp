/*
 * Checks the 12-byte wire form of a host record against hand-written bytes in both directions, and
 * tables which addresses and ports IsAcceptableHostRecord takes or refuses.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "peernet/HostRecord.h"

TEST(HostRecord, EncodesTwelveBytesAddressInNetworkOrderPortsLittleEndian) {
    HostRecord r;
    r.ip = inet_addr("1.2.3.4");
    r.udpPort = 0x1234;
    r.tcpPort = 6699;
    r.linkCapacity = 3;
    r.secondaryCapacity = 4;
    r.ageSeconds = 0x0102;
    uint8_t b[kHostRecordSize];
    EncodeHostRecord(r, b);
    // 6699 is 0x1A2B, so its low byte 0x2B comes first; the address keeps the byte order inet_addr
    // gave it.
    const uint8_t golden[12] = {1, 2, 3, 4, 0x34, 0x12, 0x2B, 0x1A, 3, 4, 0x02, 0x01};
    EXPECT_EQ(0, std::memcmp(b, golden, 12));
    // Decoding starts from the golden bytes, not from b, so a mistake shared by both functions
    // cannot cancel out.
    HostRecord d = DecodeHostRecord(golden);
    EXPECT_EQ(r.ip, d.ip);
    EXPECT_EQ(r.udpPort, d.udpPort);
    EXPECT_EQ(r.tcpPort, d.tcpPort);
    EXPECT_EQ(3, d.linkCapacity);
    EXPECT_EQ(4, d.secondaryCapacity);
    EXPECT_EQ(0x0102, d.ageSeconds);
}

TEST(HostRecord, RecordsNamingUnreachableTargetsOrPortZeroAreRefused) {
    // Each refused row but the last changes a single value of the accepted first row.
    struct Case {
        const char* ip;
        uint16_t udp, tcp;
        bool ok;
    } cases[] = {
        {"1.2.3.4", 7940, 6699, true},    {"1.2.3.4", 0, 6699, false},
        {"1.2.3.4", 7940, 0, false},      {"0.0.0.9", 7940, 6699, false},
        {"127.0.0.1", 7940, 6699, false}, {"224.0.0.1", 7940, 6699, false},
        {"255.255.255.255", 1, 1, false},
    };
    for (const Case& c : cases) {
        HostRecord r;
        r.ip = inet_addr(c.ip);
        r.udpPort = c.udp;
        r.tcpPort = c.tcp;
        EXPECT_EQ(c.ok, IsAcceptableHostRecord(r)) << c.ip << " " << c.udp << " " << c.tcp;
    }
}
