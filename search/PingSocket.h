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
    // Where the socket's events go; its pinger sets itself before the first Open.
    virtual void SetEventHandler(std::function<void(uint32_t eventWord)> handler) = 0;
    // 0 while none is open.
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

class CIcmpSocket final : public IPingSocket {
  public:
    CIcmpSocket() = default;
    ~CIcmpSocket() override;
    CIcmpSocket(const CIcmpSocket&) = delete;
    CIcmpSocket& operator=(const CIcmpSocket&) = delete;

    bool Open() override;
    void SetEventHandler(std::function<void(uint32_t eventWord)> handler) override {
        m_handler = std::move(handler);
    }
    uint64_t Handle() const override { return m_handle; }
    bool HasIpHeader() const override { return m_raw; }
    uint16_t Identifier() const override;
    void Send(uint32_t ipNet, std::span<const uint8_t> request) override;
    long Receive(std::span<uint8_t> buffer, uint32_t& fromIpNet) override;

  private:
    std::function<void(uint32_t eventWord)> m_handler;
    uint64_t m_handle = 0;
    bool m_raw = false;
};
