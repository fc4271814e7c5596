#pragma once
// The test server's calls back: a TCP connect from the address a caller reached us at to the
// caller's own address, at the port its probe carried. A call is done when the connect succeeds
// (then it closes at once), fails, or kCallMs pass; at most kMaxCalls run at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "platform/EventLoop.h"
#include "platform/Socket.h"

class CConnectBack {
  public:
    static constexpr uint64_t kCallMs = 5000;
    static constexpr size_t kMaxCalls = 256;

    using Done = std::function<void(uint32_t ipNet, uint16_t port, bool connected)>;

    CConnectBack(platform::EventLoop& loop, Done done);
    ~CConnectBack();
    CConnectBack(const CConnectBack&) = delete;
    CConnectBack& operator=(const CConnectBack&) = delete;

    // done follows in every case, at once when the call cannot start.
    void Call(uint32_t fromIpNet, uint32_t ipNet, uint16_t port);
    size_t Active() const { return m_calls.size(); }

  private:
    struct Pending {
        uint32_t ip = 0;
        uint16_t port = 0;
        platform::EventLoop::TimerId deadline = 0;
    };

    void Finish(platform::SocketHandle socket, bool connected);

    platform::EventLoop& m_loop;
    Done m_done;
    std::unordered_map<platform::SocketHandle, Pending> m_calls;
};
