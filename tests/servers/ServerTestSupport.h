#pragma once
// What the servers' tests share: a sink that records the datagrams a service sends, and
// addresses by their dotted text.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "servers/common/DatagramSink.h"

namespace servertest {

struct Sent {
    uint32_t ip;
    uint16_t port;
    std::vector<uint8_t> bytes;
};

class RecordingSink : public IDatagramSink {
  public:
    void SendDatagram(uint32_t ip, uint16_t port, const uint8_t* data, size_t n) override {
        sent.push_back({ip, port, std::vector<uint8_t>(data, data + n)});
    }
    std::vector<Sent> sent;
};

inline uint32_t Ip(const char* dotted) {
    return inet_addr(dotted);
}

}  // namespace servertest
