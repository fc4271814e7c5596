#pragma once
// A socket of the client that holds a port the connection test wants to test: the test cannot
// bind a second socket there, so it asks the holder to tell it when the test server's answer
// arrives. The listener reports the next caller from the address, the datagram socket the next
// datagram; either is then taken out of the client's own traffic.
#include <cstdint>
#include <functional>
#include <utility>

class IConnectionTestTap {
  public:
    virtual ~IConnectionTestTap() = default;
    // True while this socket holds the port (host order).
    virtual bool HoldsTestPort(uint16_t port) const = 0;
    // The next arrival from ipNet (network order) calls report once instead of going its usual
    // way; a later call replaces the wait, an empty report ends it.
    virtual void ReportNextFrom(uint32_t ipNet, std::function<void()> report) = 0;
};

// One wait of a tap: the address and what to call.
class CTestTapWait {
  public:
    void Arm(uint32_t ipNet, std::function<void()> report) {
        m_ip = ipNet;
        m_report = std::move(report);
    }
    // True when the arrival from ipNet was the awaited one; its report has run then.
    bool Take(uint32_t ipNet) {
        if (!m_report || ipNet != m_ip) return false;
        std::function<void()> report = std::move(m_report);
        m_report = nullptr;
        report();
        return true;
    }

  private:
    uint32_t m_ip = 0;
    std::function<void()> m_report;
};
