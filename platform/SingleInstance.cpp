#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/Paths.h"

namespace platform {
namespace {

constexpr size_t kMaxClients = 16;
constexpr int kBacklog = 16;

// The second start's own deadline: it must not depend on a clock a test has stopped.
uint64_t RealNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u +
           static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == getuid();
}

void PutU32(uint32_t v, unsigned char* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetU32(const unsigned char* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// Waits until fd is ready for events or the deadline passes.
bool WaitReady(int fd, short events, uint64_t deadline) {
    for (;;) {
        uint64_t now = RealNowMs();
        if (now >= deadline) return false;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadline - now, 60'000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Moves size bytes with op (a send or a receive on fd), waiting for events in between.
template <class Op>
bool TransferAll(int fd, size_t size, short events, uint64_t deadline, Op op) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = op(done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitReady(fd, events, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool SendAll(int fd, const char* data, size_t size, uint64_t deadline) {
    return TransferAll(fd, size, POLLOUT, deadline, [&](size_t done) {
        return send(fd, data + done, size - done, MSG_NOSIGNAL);
    });
}

bool ReceiveAll(int fd, unsigned char* out, size_t size, uint64_t deadline) {
    return TransferAll(fd, size, POLLIN, deadline,
                       [&](size_t done) { return recv(fd, out + done, size - done, 0); });
}

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};

enum class Probe { Answers, Nobody, Unreachable };

Probe ProbeSocket(const sockaddr_un& addr) {
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return Probe::Unreachable;
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return Probe::Answers;
    if (errno == EAGAIN) return Probe::Answers;  // a full backlog still means someone listens
    if (errno == ECONNREFUSED) return Probe::Nobody;
    return Probe::Unreachable;
}

}  // namespace

SingleInstance::SingleInstance(std::string markerName) {
    std::string dir = RuntimeDir();
    if (!dir.empty()) m_path = dir + "/" + markerName;
}

SingleInstance::~SingleInstance() {
    while (!m_clients.empty()) DropClient(m_clients.begin()->first);
    if (m_listenFd >= 0) {
        if (m_loop && m_listenWatch) m_loop->Unwatch(m_listenWatch);
        close(m_listenFd);
        unlink(m_path.c_str());
    }
    // The lock goes last, so nobody takes the name over while the socket is still ours.
    if (m_lockFd >= 0) close(m_lockFd);
}

SingleInstance::Handover SingleInstance::SendToRunning(
    const std::optional<std::string>& commandLine, int timeoutMs) {
    sockaddr_un addr;
    if (!MakeAddress(m_path, addr)) return Handover::NoneRunning;
    const uint64_t deadline = RealNowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));

    int raw = -1;
    for (;;) {
        raw = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (raw < 0) return Handover::NoneRunning;
        if (connect(raw, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
        int err = errno;
        close(raw);
        if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR) return Handover::NoneRunning;
        if (err != EAGAIN) return Handover::Foreign;
        if (RealNowMs() >= deadline) {
            // Someone listens but does not accept: a stopped or busy instance, when the
            // socket is ours.
            struct stat st {};
            return lstat(m_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()
                       ? Handover::Unacknowledged
                       : Handover::Foreign;
        }
        // The running instance's backlog is full; it drains without ever blocking.
        timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    Fd fd(raw);
    // A socket in a shared folder may belong to somebody else: tell them nothing.
    if (!PeerIsSameUser(fd.get())) return Handover::Foreign;

    // From here on an instance of this user is known to run, whatever it answers.
    const std::string text = commandLine.value_or(std::string());
    if (text.size() > UINT32_MAX) return Handover::Unacknowledged;
    std::string record(4, '\0');
    PutU32(static_cast<uint32_t>(text.size()), reinterpret_cast<unsigned char*>(record.data()));
    record += text;
    if (!SendAll(fd.get(), record.data(), record.size(), deadline)) return Handover::Unacknowledged;

    unsigned char ack[4];
    if (!ReceiveAll(fd.get(), ack, sizeof ack, deadline)) return Handover::Unacknowledged;
    return GetU32(ack) == text.size() ? Handover::Delivered : Handover::Unacknowledged;
}

bool SingleInstance::BindSocket(int fd) {
    sockaddr_un addr;
    if (!MakeAddress(m_path, addr)) return false;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
    if (errno != EADDRINUSE) return false;
    // We hold the lock, so whoever made this file is gone; still, take over only our own
    // socket, and only when nobody answers on it.
    struct stat st {};
    if (lstat(m_path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid())
        return false;
    if (ProbeSocket(addr) != Probe::Nobody) return false;
    if (unlink(m_path.c_str()) != 0) return false;
    return bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

bool SingleInstance::Listen(EventLoop& loop,
                            std::function<void(std::optional<std::string>)> handler) {
    if (m_listenFd >= 0) return false;
    sockaddr_un addr;
    if (!MakeAddress(m_path, addr)) return false;

    // The lock closes the window between another start's bind and its listen, in which its
    // fresh socket would look stale.
    Fd lock(open((m_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) return false;
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        m_heldElsewhere = errno == EWOULDBLOCK;
        return false;
    }

    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0 || !BindSocket(fd.get())) return false;
    // Nobody can connect before listen, so the mode is in place before the first client.
    if (chmod(m_path.c_str(), 0600) != 0 || listen(fd.get(), kBacklog) != 0) {
        unlink(m_path.c_str());
        return false;
    }
    m_loop = &loop;
    m_handler = std::move(handler);
    m_lockFd = lock.release();
    m_listenFd = fd.release();
    m_listenWatch = loop.Watch(m_listenFd, EPOLLIN, [this](uint32_t) { OnAcceptReady(); });
    return true;
}

void SingleInstance::OnAcceptReady() {
    // A bounded batch per wake-up; level triggering brings the rest on the next pass.
    for (int i = 0; i < kBacklog; ++i) {
        int raw = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (raw < 0) return;
        if (m_clients.size() >= kMaxClients || !PeerIsSameUser(raw)) {
            close(raw);
            continue;
        }
        uint64_t key = m_nextClient++;
        Client& c = m_clients[key];
        c.fd = raw;
        c.watch = m_loop->Watch(raw, EPOLLIN, [this, key](uint32_t) { OnClientReadable(key); });
        c.timer = m_loop->SetOneShot(kClientTimeoutMs, [this, key] {
            if (auto it = m_clients.find(key); it != m_clients.end()) it->second.timer = 0;
            DropClient(key);
        });
    }
}

void SingleInstance::OnClientReadable(uint64_t key) {
    auto it = m_clients.find(key);
    if (it == m_clients.end()) return;
    Client& c = it->second;
    char buf[4096];
    for (;;) {
        size_t want = sizeof buf;
        if (c.received.size() >= 4) {
            uint32_t length = GetU32(reinterpret_cast<const unsigned char*>(c.received.data()));
            if (length > kMaxRecordBytes) return DropClient(key);
            size_t missing = 4 + length - c.received.size();
            if (missing == 0) break;
            want = std::min(want, missing);
        } else {
            want = 4 - c.received.size();
        }
        ssize_t n = recv(c.fd, buf, want, 0);
        if (n > 0) {
            c.received.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        return DropClient(key);  // closed or failed before the record was whole
    }

    // The record is whole: the client leaves the table before the handler runs, so the
    // handler may do anything, even destroy this object.
    int fd = std::exchange(c.fd, -1);
    std::string text = c.received.substr(4);
    DropClient(key);
    auto handler = m_handler;
    if (handler) handler(text.empty() ? std::nullopt : std::optional<std::string>(text));
    unsigned char ack[4];
    PutU32(static_cast<uint32_t>(text.size()), ack);
    // A fresh socket's send buffer always takes four bytes; if not, the client sees Unacknowledged.
    send(fd, ack, sizeof ack, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
}

void SingleInstance::DropClient(uint64_t key) {
    auto it = m_clients.find(key);
    if (it == m_clients.end()) return;
    Client c = std::move(it->second);
    m_clients.erase(it);
    if (c.watch) m_loop->Unwatch(c.watch);
    if (c.timer) m_loop->KillTimer(c.timer);
    if (c.fd >= 0) close(c.fd);
}

}  // namespace platform
