#pragma once
// The ICMP socket a result-host ping sends through: a raw socket where the process may open one,
// else the kernel's echo socket, else none. Tests put a fake in its place.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

class IPingSocket {
  public:
    virtual ~IPingSocket() = default;
    // Opens the socket when none is open; false when no kind of ICMP socket can be had (the next
    // call tries again).
    virtual bool Open() = 0;
    // The socket events carry it; 0 while none is open.
    virtual uint64_t Handle() const = 0;
    // What a read returns begins with the IP header.
    virtual bool HasIpHeader() const = 0;
    // The identifier the replies to our requests carry.
    virtual uint16_t Identifier() const = 0;
    virtual void Send(uint32_t ipNet, std::span<const uint8_t> request) = 0;
    // One datagram; its size (cut to the buffer), or -1 when none waits.
    virtual long Receive(std::span<uint8_t> buffer, uint32_t& fromIpNet) = 0;
};

// The identifier of our requests: the low 16 bits of the process id.
uint16_t OwnPingIdentifier();

// Where the socket's events go (socket, event word).
using PingEventRoute = std::function<void(uint64_t socket, uint32_t eventWord)>;
// The client's route: the main window, which offers each event to its search windows in turn
// (IMasterDelivery::RouteSearchSocketEvent).
PingEventRoute MainWindowPingRoute();

class CIcmpSocket final : public IPingSocket {
  public:
    explicit CIcmpSocket(PingEventRoute route) : m_route(std::move(route)) {}
    ~CIcmpSocket() override;
    CIcmpSocket(const CIcmpSocket&) = delete;
    CIcmpSocket& operator=(const CIcmpSocket&) = delete;

    bool Open() override;
    uint64_t Handle() const override { return m_handle; }
    bool HasIpHeader() const override { return m_raw; }
    uint16_t Identifier() const override;
    void Send(uint32_t ipNet, std::span<const uint8_t> request) override;
    long Receive(std::span<uint8_t> buffer, uint32_t& fromIpNet) override;

  private:
    PingEventRoute m_route;
    uint64_t m_handle = 0;
    bool m_raw = false;
};
