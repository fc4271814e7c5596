#pragma once
// Where a server's service logic sends its datagrams: the program's socket, or a test's record.
#include <cstddef>
#include <cstdint>

class IDatagramSink {
  public:
    virtual ~IDatagramSink() = default;
    virtual void SendDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n) = 0;
};
