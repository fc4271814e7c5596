/*
 * Lets a test build a message from byte pieces, hand it to a service or socket and compare the
 * reply as plain values. Token, Cat and RecordBytes put messages together, while RecordsAt and
 * U32At take them apart. Raw32 and U32At undo each other, low byte first.
 */
#pragma once
// What the servers' tests share: a sink that records the datagrams a service sends, the pieces
// of the cache host's messages, and plain sockets that close themselves.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "peernet/HostRecord.h"
#include "peernet/ProtocolTables.h"
#include "servers/common/DatagramSink.h"
#include "support/NetFixture.h"

namespace servertest {

using Bytes = std::vector<uint8_t>;
using Hosts = std::vector<HostRecord>;
using testsupport::Ip;

// A program of the build.
inline std::string Bin(const std::string& name) {
    return std::string(TULGO_BIN_DIR) + "/" + name;
}

struct Sent {
    uint32_t ip;
    uint16_t port;
    Bytes bytes;
};

class RecordingSink : public IDatagramSink {
  public:
    void SendDatagram(uint32_t ip, uint16_t port, const uint8_t* data, size_t n) override {
        // The bytes are copied, so an entry outlives the sender's buffer. Entries pile up until a
        // test clears them.
        sent.push_back({ip, port, Bytes(data, data + n)});
    }
    std::vector<Sent> sent;
};

// Owns its descriptor, so do not copy it: each copy would close the same number. A negative value
// is left alone.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

inline HostRecord Host(const char* ip, uint16_t udp, uint16_t tcp, uint8_t caps = 4) {
    HostRecord r;
    r.ip = Ip(ip);
    r.udpPort = udp;
    r.tcpPort = tcp;
    r.linkCapacity = r.secondaryCapacity = caps;
    return r;
}

inline Bytes Token() {
    Bytes t(kDatagramTokenSize);
    MakeDatagramToken(t.data());
    return t;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes RecordBytes(const Hosts& records) {
    Bytes out;
    for (const HostRecord& r : records) {
        uint8_t b[kHostRecordSize];
        EncodeHostRecord(r, b);
        out.insert(out.end(), b, b + kHostRecordSize);
    }
    return out;
}

// The whole records from offset at, their ages left out.
inline Hosts RecordsAt(const Bytes& p, size_t at) {
    Hosts out;
    // A tail shorter than one record is ignored, and an offset past the end gives an empty list.
    for (; at + kHostRecordSize <= p.size(); at += kHostRecordSize) {
        HostRecord r = DecodeHostRecord(&p[at]);
        r.ageSeconds = 0;
        out.push_back(r);
    }
    return out;
}

inline uint32_t U32At(const Bytes& p, size_t at) {
    // The caller makes sure four bytes are there. The cast keeps a top byte of 0x80 or more out of
    // int's sign bit; 01 02 03 04 gives 0x04030201.
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}

inline Bytes Raw32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

}  // namespace servertest
