/*
 * Answers the callbacks of the link manager, the host cache and the search engine from one object,
 * so the three can work together in a test. Tests steer the answers through the plain public
 * fields. What comes out is kept in call order: SendDatagram fills sent, OnRoutedPacket fills
 * routed and LearnOwnIp fills learned. The manager is built on this object, so links can only be
 * set afterwards.
 */
#pragma once
// A fake engine for the link manager: a real host cache and a search engine without its thread,
// the datagrams sent and the routed packets handed on recorded.
#include <arpa/inet.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "peernet/HostCache.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/PrimaryLinkManager.h"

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
    // Recorded only: ownIp keeps its value, so GetOwnIp answers as before until the test changes
    // the field.
    void LearnOwnIp(uint32_t ip, bool forced) override { learned.emplace_back(ip, forced); }

    // IHostCacheOwner
    bool IsPrimary() const override { return true; }
    // Without a manager the answer is false; with one, a link is busy exactly when
    // NoCacheHostProbe returns false.
    bool LinkBusyWithCacheHost() const override { return links && !links->NoCacheHostProbe(); }
    void SendHostAnnouncement(const uint8_t*, size_t) override {}

    // ISearchEngineHost
    size_t GetUserInfo(uint16_t, uint8_t*, size_t) override { return 0; }

    // Both are built on a reference to this object, so they stay declared last: the fields above
    // are then already set if a constructor calls back.
    CHostCache cache;
    CPeerSearchEngine search;
};

}  // namespace linktest
