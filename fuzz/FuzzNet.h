#pragma once
// The network base as the client wires it, on one loop with a manual clock, for targets that
// drive a real connection: the far end is a plain loopback socket the target writes the input
// into. Header only.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "fuzz/FuzzFolder.h"
#include "net/SocketManager.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Socket.h"

struct FuzzNet {
    FuzzNet() {
        g_programDir = FuzzFolder();
        platform::SetMainLoop(&loop);
        services().settings = &settings;
        services().language = &language;
        language.LoadDefaults();
        settings.SetInt("!AllowLoopbackTargets", 1);
        services().socketManager = &manager;
        manager.ReloadSettings();
        loop.SetIdleHook([this] { manager.FlushQueuedCloses(); });
    }

    // Lets the kernel hand over what peer sent (the loop alone never yields to it), then the
    // loop deliver what waits; connections read one piece per event.
    void Settle(int peer) {
        for (int i = 0; i < 200; ++i) {
            int unsent = 0;
            if (peer < 0 || ioctl(peer, SIOCOUTQNSD, &unsent) != 0 || unsent == 0) break;
            loop.RunOnce(1);
        }
        for (int i = 0; i < 400; ++i) {
            loop.RunOnce(0);
            if (platform::WaitingSocketEvents() == 0 && i > 4) return;
        }
    }

    platform::EventLoop loop;
    platform::ManualClock clock;
    CSettingsStore settings;
    CLanguageTable language;
    CSocketManager manager;
};

// A plain socket listening on a loopback port the system picks.
inline int ListenOnLoopback(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0)
        abort();
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// The far end sends each piece at once, not held back for the acknowledgement of the last.
inline int SendsAtOnce(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The far end of a connection the listener has waiting.
inline int AcceptPeer(int listener) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) abort();
    return SendsAtOnce(fd);
}

// A plain socket connected to a loopback port (the listen backlog takes it at once).
inline int ConnectToLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) abort();
    return SendsAtOnce(fd);
}

// What the socket holds now, read without waiting. Each read acknowledges at once, so the
// sender's next small segment is not held back for a delayed acknowledgement (which would come
// in real time, not on the manual clock).
inline std::string ReadWaiting(int fd) {
    std::string got;
    char buf[8192];
    const int one = 1;
    for (;;) {
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

// As much as the socket takes now: full or closed, the rest is lost, as on a real link.
inline void SendRaw(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t sent = send(fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent <= 0) return;
        data += sent;
        n -= static_cast<size_t>(sent);
    }
}
