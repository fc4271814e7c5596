/*
 * Converts host records to and from their 12 wire bytes and decides which may be kept. The address
 * is copied as it stands, being in network order already, while the 16-bit numbers go low byte
 * first whatever the machine's own order.
 */
#include "peernet/HostRecord.h"

#include <cstring>

#include "net/NetText.h"

void EncodeHostRecord(const HostRecord& r, uint8_t out[kHostRecordSize]) {
    std::memcpy(out, &r.ip, 4);
    out[4] = static_cast<uint8_t>(r.udpPort);
    out[5] = static_cast<uint8_t>(r.udpPort >> 8);
    // Port 6699 is 0x1A2B and goes out as 0x2B, 0x1A.
    out[6] = static_cast<uint8_t>(r.tcpPort);
    out[7] = static_cast<uint8_t>(r.tcpPort >> 8);
    out[8] = r.linkCapacity;
    out[9] = r.secondaryCapacity;
    out[10] = static_cast<uint8_t>(r.ageSeconds);
    out[11] = static_cast<uint8_t>(r.ageSeconds >> 8);
}

HostRecord DecodeHostRecord(const uint8_t in[kHostRecordSize]) {
    HostRecord r;
    std::memcpy(&r.ip, in, 4);
    r.udpPort = static_cast<uint16_t>(in[4] | in[5] << 8);
    r.tcpPort = static_cast<uint16_t>(in[6] | in[7] << 8);
    r.linkCapacity = in[8];
    r.secondaryCapacity = in[9];
    r.ageSeconds = static_cast<uint16_t>(in[10] | in[11] << 8);
    return r;
}

bool IsAcceptableHostRecord(const HostRecord& r) {
    return r.udpPort != 0 && r.tcpPort != 0 && !IsBlockedConnectTarget(r.ip, r.tcpPort) &&
           !IsBlockedConnectTarget(r.ip, r.udpPort);
}
