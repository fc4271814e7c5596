#pragma once
// Plain loopback sockets for tests and benchmarks that play callers without the network base.
// Header-only, system headers only, so the benchmarks can use it too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

namespace testsupport {

inline sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A loopback socket (SOCK_STREAM or SOCK_DGRAM) bound to a port for a listen that comes a moment
// later, perhaps in another program. The port lies below the range the system picks automatic
// bindings from: every connect and every first datagram of every program running takes one of
// those, and on a busy machine one of them would sometimes take the port before the listen.
// Falls back to the system's choice when that range leaves no room below it.
inline int BindLoopbackPortForLater(int type, uint16_t& port) {
    constexpr unsigned kFirst = 10000;
    unsigned low = 32768, high = 60999;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%u %u", &low, &high) != 2) low = 32768;
        std::fclose(f);
    }
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (low > kFirst + 1000) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        thread_local std::minstd_rand pick(static_cast<unsigned>(getpid()) * 2654435761u ^
                                           static_cast<unsigned>(now));
        for (int attempt = 0; attempt < 64; ++attempt) {
            const auto candidate = static_cast<uint16_t>(kFirst + pick() % (low - kFirst));
            sockaddr_in a = LoopbackAddress(candidate);
            if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                port = candidate;
                return fd;
            }
        }
    }
    sockaddr_in a = LoopbackAddress(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback TCP port that was free a moment ago.
inline uint16_t FreeLoopbackPort() {
    uint16_t port = 0;
    int fd = BindLoopbackPortForLater(SOCK_STREAM, port);
    if (fd >= 0) close(fd);
    return port;
}

// A loopback port held as another program would hold it, for as long as this lives: a TCP one
// listening, a UDP one bound.
class HeldLoopbackPort {
  public:
    explicit HeldLoopbackPort(int type = SOCK_STREAM)
        : m_fd(BindLoopbackPortForLater(type, m_port)) {
        if (m_fd >= 0 && type == SOCK_STREAM) listen(m_fd, 1);
    }
    ~HeldLoopbackPort() { Release(); }
    HeldLoopbackPort(const HeldLoopbackPort&) = delete;
    HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

    uint16_t Port() const { return m_port; }
    void Release() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

  private:
    uint16_t m_port = 0;
    int m_fd;
};

// A non-blocking socket whose connect to the loopback port has started.
inline int StartLoopbackCaller(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = LoopbackAddress(port);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Exactly n bytes from a socket, each piece within timeoutMs; false on a close or a pause.
inline bool ReadExactly(int fd, uint8_t* out, size_t n, int timeoutMs = 2000) {
    for (size_t have = 0; have < n;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        const ssize_t got = recv(fd, out + have, n - have, 0);
        if (got <= 0) return false;
        have += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace testsupport
