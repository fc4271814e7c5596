#pragma once
// A link manager over a fake engine: a real host cache and a search engine without its thread,
// the datagrams it sends and the routed packets it hands on recorded, the manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "peernet/HostCache.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/PrimaryLink.h"
#include "peernet/PrimaryLinkManager.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

struct Datagram {
    int priority;
    uint32_t ip;
    uint16_t port;
    Bytes bytes;
};

class FakeOrigin : public IRoutedOrigin, public IHostCacheOwner, public ISearchEngineHost {
  public:
    FakeOrigin() : cache(*this), search(*this, false) {}

    uint32_t ownIp = inet_addr("1.2.3.4");
    uint16_t ownPort = 0x1a2b;
    uint16_t tcpPort = 6699;
    int linkSlots = 6;
    int secondarySlots = 9;
    bool running = true;
    int linkTarget = 6;
    int acceptLimit = 8;
    std::vector<Bytes> routed;
    std::vector<Datagram> sent;
    std::vector<std::pair<uint32_t, bool>> learned;
    CPrimaryLinkManager* links = nullptr;

    // IRoutedOrigin
    uint32_t GetOwnIp() const override { return ownIp; }
    uint16_t GetOwnPort() const override { return ownPort; }
    uint16_t OwnTcpPort() const override { return tcpPort; }
    int GetFreeLinkSlots() const override { return linkSlots; }
    int GetFreeSecondarySlots() const override { return secondarySlots; }
    void OnRoutedPacket(const uint8_t* packet, size_t length) override {
        routed.emplace_back(packet, packet + length);
    }
    bool IsRunningPrimary() const override { return running; }
    int LinkTarget() const override { return linkTarget; }
    int LinkAcceptLimit() const override { return acceptLimit; }
    void SendDatagram(int priority, uint32_t ip, uint16_t port, const uint8_t* data,
                      size_t n) override {
        sent.push_back({priority, ip, port, Bytes(data, data + n)});
    }
    CHostCache& HostCache() override { return cache; }
    CPeerSearchEngine& SearchEngine() override { return search; }
    void LearnOwnIp(uint32_t ip, bool forced) override { learned.emplace_back(ip, forced); }

    // IHostCacheOwner
    bool IsPrimary() const override { return true; }
    bool LinkBusyWithCacheHost() const override { return links && !links->NoCacheHostProbe(); }
    void SendHostAnnouncement(const uint8_t*, size_t) override {}

    // ISearchEngineHost
    size_t GetUserInfo(uint16_t, uint8_t*, size_t) override { return 0; }

    CHostCache cache;
    CPeerSearchEngine search;
};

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
