#pragma once
// A server's TCP listener and its callers on the loop. Each caller the limits admit gets the
// greeting at once, then has until its deadline to send a request of a fixed size; the handler
// turns the request into an answer, which goes out before the connection closes. A caller that
// is too slow, too many or too fast is closed; it never holds up another.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Socket.h"
#include "servers/common/ConnectionLimits.h"

class CStreamServer {
  public:
    struct Caller {
        uint32_t ip = 0;  // network order
        uint16_t port = 0;
        uint32_t localIp = 0;  // the address the caller reached us at
    };
    enum class Ending {
        Answered,  // the handler's answer went out (or it had none)
        Closed,    // the caller ended or reset the stream before its request was complete
        TimedOut,  // the deadline came first
    };
    struct Config {
        std::string greeting;
        size_t requestSize = 16;
        uint64_t deadlineMs = 10000;
        // The kernel keeps this many callers waiting for the accept; the loop accepts a batch of
        // them per pass, so this is far more than come between two passes at any rate the limits
        // let through (the system's somaxconn may cap it).
        int backlog = 1024;
        CConnectionLimits::Config limits;
    };
    // The answer to a complete request (empty: the connection just closes).
    using Handler = std::function<std::vector<uint8_t>(const Caller&, const uint8_t* request)>;
    // A caller the limits did not admit.
    using Refusal = std::function<void(const Caller&, CConnectionLimits::Verdict)>;
    // The end of an admitted caller.
    using Ended = std::function<void(const Caller&, Ending)>;

    static constexpr int kAcceptBatch = 64;

    CStreamServer(platform::EventLoop& loop, const Config& config, Handler handler,
                  Refusal refusal = {}, Ended ended = {});
    ~CStreamServer();
    CStreamServer(const CStreamServer&) = delete;
    CStreamServer& operator=(const CStreamServer&) = delete;

    bool Listen(uint32_t ipNet, uint16_t port, std::string& error);
    uint16_t Port() const;
    size_t OpenConnections() const { return m_connections.size(); }
    const CConnectionLimits& Limits() const { return m_limits; }

  private:
    struct Connection {
        platform::SocketHandle socket = platform::kInvalidSocket;
        Caller caller;
        std::vector<uint8_t> bytes;  // the request as it comes, then the answer
        size_t have = 0;             // request bytes read, then answer bytes sent
        bool answering = false;
        platform::EventLoop::TimerId deadline = 0;
    };

    void OnListenerEvent(uint32_t eventWord);
    void Admit(platform::SocketHandle socket);
    void OnEvent(platform::SocketHandle socket, uint32_t eventWord);
    // False once the connection has ended (it is gone then).
    bool Read(Connection& c);
    bool Write(Connection& c);
    void End(Connection& c, Ending ending);

    platform::EventLoop& m_loop;
    Config m_config;
    Handler m_handler;
    Refusal m_refusal;
    Ended m_ended;
    CConnectionLimits m_limits;
    platform::SocketHandle m_listener = platform::kInvalidSocket;
    std::unordered_map<platform::SocketHandle, std::unique_ptr<Connection>> m_connections;
};
