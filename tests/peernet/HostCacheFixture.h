#pragma once
// A host cache with a recording owner on the manual clock, and records to feed it.
#include <arpa/inet.h>

#include <cstdint>
#include <vector>

#include "peernet/HostCache.h"
#include "platform/Clock.h"

namespace testsupport {

class RecordingCacheOwner : public IHostCacheOwner {
  public:
    struct Datagram {
        int priority;
        uint32_t ip;
        uint16_t port;
        std::vector<uint8_t> bytes;
    };
    bool IsPrimary() const override { return primary; }
    void SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                      size_t n) override {
        datagrams.push_back({priority, ipNet, port, std::vector<uint8_t>(data, data + n)});
    }
    bool LinkBusyWithCacheHost() const override { return linkBusy; }
    void SendHostAnnouncement(const uint8_t* records, size_t n) override {
        announcements.emplace_back(records, records + n);
    }

    bool primary = false;
    bool linkBusy = false;
    std::vector<Datagram> datagrams;
    std::vector<std::vector<uint8_t>> announcements;
};

// The n-th of many distinct addresses that every record check lets through (198.18/15 and on).
inline uint32_t NthAddress(uint32_t n) {
    return htonl(0xC6120000u + n);
}

inline HostRecord Record(uint32_t ip, uint8_t linkCapacity = 4, uint8_t secondaryCapacity = 4,
                         uint16_t udp = 7940, uint16_t tcp = 6699) {
    HostRecord r;
    r.ip = ip;
    r.udpPort = udp;
    r.tcpPort = tcp;
    r.linkCapacity = linkCapacity;
    r.secondaryCapacity = secondaryCapacity;
    return r;
}

struct HostCacheFixture {
    platform::ManualClock clock;
    RecordingCacheOwner owner;
    CHostCache cache{owner};

    // Steps the clock a second at a time, ticking the cache as the engine does.
    void TickFor(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.Advance(1000);
            cache.Tick();
        }
    }
    std::vector<uint32_t> RecentIps() const {
        std::vector<uint32_t> ips;
        cache.ForEachRecent([&](const Host& h) { ips.push_back(h.ip); });
        return ips;
    }
};

}  // namespace testsupport
