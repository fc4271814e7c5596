#pragma once
// The 12-byte host record of the peer network, as every export and every answer carries it.
#include <cstddef>
#include <cstdint>

struct HostRecord {
    uint32_t ip = 0;  // network byte order, as on the wire
    uint16_t udpPort = 0;
    uint16_t tcpPort = 0;
    uint8_t linkCapacity = 0;
    uint8_t secondaryCapacity = 0;
    uint16_t ageSeconds = 0;  // ignored on import

    bool operator==(const HostRecord&) const = default;
};

constexpr size_t kHostRecordSize = 12;

void EncodeHostRecord(const HostRecord& record, uint8_t out[kHostRecordSize]);
HostRecord DecodeHostRecord(const uint8_t in[kHostRecordSize]);
// Records from peers name hosts to connect to later: no port 0 and nothing IsBlockedConnectTarget
// refuses may enter the host cache.
bool IsAcceptableHostRecord(const HostRecord& record);
