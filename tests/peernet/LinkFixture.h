#pragma once
// A link manager over the fake engine, on the manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "peernet/LinkOrigin.h"
#include "peernet/PrimaryLink.h"
#include "peernet/PrimaryLinkManager.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"

namespace linktest {

// A routed packet of the kind with a body of bodyLength bytes (kind first), origin ip.
inline Bytes Packet(uint8_t kind, const char* origin, uint32_t id, uint8_t hops,
                    size_t bodyLength = 1) {
    Bytes p(kRoutedHeaderSize + bodyLength, 0);
    const uint32_t ip = inet_addr(origin);
    std::memcpy(p.data(), &ip, 4);
    p[4] = 0x10, p[5] = 0x27;  // UDP 10000
    p[6] = 0x2b, p[7] = 0x1a;  // TCP 6699
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(id >> (8 * i));
    p[12] = hops;
    p[13] = 3;
    p[14] = 4;
    p[15] = static_cast<uint8_t>(bodyLength);
    p[16] = static_cast<uint8_t>(bodyLength >> 8);
    p[17] = kind;
    for (size_t i = 1; i < bodyLength; ++i) p[17 + i] = static_cast<uint8_t>(i * 7 + id);
    return p;
}

class LinkTest : public ::testing::Test {
  protected:
    LinkTest() { origin.links = &links; }
    ~LinkTest() override { links.Reset(); }

    // Datagrams sent since the last call.
    std::vector<Datagram> TakeSent() { return std::exchange(origin.sent, {}); }

    platform::ManualClock clock;
    testsupport::NetFixture f;
    FakeOrigin origin;
    CPrimaryLinkManager links{origin};
};

}  // namespace linktest
