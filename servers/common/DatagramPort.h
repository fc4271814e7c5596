#pragma once
// A server's UDP socket on the loop. What arrives goes to the receiver, a batch per read event so
// a flood cannot hold the loop; what is sent goes out at once or not at all: a full send buffer
// drops the datagram, so nothing queues up behind a flood.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Socket.h"

class CDatagramPort {
  public:
    // The bytes as they arrived, any length (longer ones are cut to kReadSize); the receiver may
    // change them in place.
    using Receiver = std::function<void(uint32_t ipNet, uint16_t port, uint8_t* data, size_t n)>;
    static constexpr size_t kReadSize = 4096;
    static constexpr int kBatch = 64;

    CDatagramPort() = default;
    ~CDatagramPort();
    CDatagramPort(const CDatagramPort&) = delete;
    CDatagramPort& operator=(const CDatagramPort&) = delete;

    // Binds to ip:port (port 0: one the system picks); error says why not.
    bool Open(uint32_t ipNet, uint16_t port, std::string& error);
    void Close();
    void SetReceiver(Receiver receiver) { m_receiver = std::move(receiver); }
    uint16_t Port() const;

    bool SendTo(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n);

    uint64_t Received() const { return m_received; }
    uint64_t SendsDropped() const { return m_sendsDropped; }

  private:
    void OnEvent(uint32_t eventWord);

    platform::SocketHandle m_socket = platform::kInvalidSocket;
    Receiver m_receiver;
    uint64_t m_received = 0;
    uint64_t m_sendsDropped = 0;
    uint8_t m_buffer[kReadSize];
};

// The text of a socket call's failure ("Address already in use").
std::string SocketErrorText(int winsockError);
