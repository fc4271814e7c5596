#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/EventLoop.h"

namespace platform {

int WinsockError(int e) {
    switch (e) {
        case 0:
            return 0;
        case EINTR:
            return wsa::kInterrupted;
        case EACCES:
        case EPERM:
            return wsa::kAccess;
        case EFAULT:
            return wsa::kFault;
        case EINVAL:
            return wsa::kInvalid;
        case EMFILE:
        case ENFILE:
            return wsa::kTooManyFiles;
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EAGAIN:
        case EINPROGRESS:
            return wsa::kWouldBlock;
        case EALREADY:
            return wsa::kAlready;
        case EBADF:
        case ENOTSOCK:
            return wsa::kNotSocket;
        case EDESTADDRREQ:
            return wsa::kDestAddrRequired;
        case EMSGSIZE:
            return wsa::kMsgSize;
        case EPROTOTYPE:
            return wsa::kProtoType;
        case ENOPROTOOPT:
            return wsa::kNoProtoOpt;
        case EPROTONOSUPPORT:
            return wsa::kProtoNoSupport;
        case ESOCKTNOSUPPORT:
            return wsa::kSocketNoSupport;
        case EOPNOTSUPP:
            return wsa::kOpNotSupp;
        case EPFNOSUPPORT:
            return wsa::kPfNoSupport;
        case EAFNOSUPPORT:
            return wsa::kAfNoSupport;
        case EADDRINUSE:
            return wsa::kAddrInUse;
        case EADDRNOTAVAIL:
            return wsa::kAddrNotAvail;
        case ENETDOWN:
            return wsa::kNetDown;
        case ENETUNREACH:
            return wsa::kNetUnreach;
        case ENETRESET:
            return wsa::kNetReset;
        case ECONNABORTED:
            return wsa::kConnAborted;
        // Writing to a stream the peer has reset.
        case EPIPE:
        case ECONNRESET:
            return wsa::kConnReset;
        case ENOMEM:
        case ENOBUFS:
            return wsa::kNoBufs;
        case EISCONN:
            return wsa::kIsConn;
        case ENOTCONN:
            return wsa::kNotConn;
        case ESHUTDOWN:
            return wsa::kShutdown;
        case ETIMEDOUT:
            return wsa::kTimedOut;
        case ECONNREFUSED:
            return wsa::kConnRefused;
        case EHOSTDOWN:
            return wsa::kHostDown;
        case EHOSTUNREACH:
            return wsa::kHostUnreach;
        default:
            return kUnmappedSocketError;
    }
}

uint64_t NewHandle() {
    static std::atomic<uint64_t> next{0x10000};
    return next.fetch_add(1);
}

namespace {

constexpr uint32_t kWatchEvents = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
// Unread bytes read away before a close, so the kernel ends the stream with FIN instead of a
// reset that would throw away what we sent last.
constexpr size_t kDrainBeforeClose = 1 << 20;

struct Record {
    int fd = -1;
    SocketHandle handle = 0;
    bool udp = false;
    EventLoop* loop = nullptr;
    EventLoop::WatchId watch = 0;
    std::shared_ptr<SocketCallback> callback;
    uint32_t selected = 0;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    bool peerClosed = false;  // the peer ended or reset the stream
    bool readable = false;    // a read (or accept) would not block, as far as we know
    // The last read filled the caller's buffer: more may wait, or not. Asked of the kernel only
    // when the read event is about to be delivered, since the caller usually reads on at once.
    bool readUnsure = false;
    bool readEnabled = true;   // a read (accept) event may be signalled
    bool writeWanted = false;  // a write event is owed once there is room
    bool closeReported = false;
    int streamError = 0;  // the reset that ended the stream, once taken from SO_ERROR
    uint32_t queued = 0;  // events of ours waiting in the queue
};

// A socket event, or a job posted under a handle.
struct Entry {
    uint64_t handle = 0;
    uint32_t eventWord = 0;
    uint32_t ownEvent = 0;  // the event bit when the layer itself raised it
    uint64_t seq = 0;
    std::function<void()> job;
};

struct HandleCount {
    size_t waiting = 0;
    size_t live = 0;
    uint64_t purgedBefore = 0;
};

struct Layer {
    std::unordered_map<SocketHandle, std::unique_ptr<Record>> sockets;
    std::deque<Entry> queue;
    std::unordered_map<uint64_t, HandleCount> counts;
    size_t live = 0;
    uint64_t nextSeq = 1;
    std::weak_ptr<int> scheduled;  // alive while a posted drain waits in the loop
};

Layer& L() {
    static Layer layer;
    return layer;
}

void IgnoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

Record* Find(SocketHandle h) {
    auto it = L().sockets.find(h);
    return it == L().sockets.end() ? nullptr : it->second.get();
}

void Push(uint64_t handle, uint32_t eventWord, uint32_t ownEvent, std::function<void()> job = {}) {
    Layer& l = L();
    HandleCount& c = l.counts[handle];
    ++c.waiting;
    ++c.live;
    ++l.live;
    l.queue.push_back(Entry{handle, eventWord, ownEvent, l.nextSeq++, std::move(job)});
}

// Takes the front entry; false when it had been purged.
bool Pop(Entry& out) {
    Layer& l = L();
    Entry e = std::move(l.queue.front());
    l.queue.pop_front();
    auto it = l.counts.find(e.handle);
    bool valid = true;
    if (it != l.counts.end()) {
        valid = e.seq >= it->second.purgedBefore;
        if (valid) {
            --it->second.live;
            --l.live;
        }
        if (--it->second.waiting == 0) l.counts.erase(it);
    }
    if (!valid) return false;
    if (e.ownEvent != 0) {
        if (Record* r = Find(e.handle)) r->queued &= ~e.ownEvent;
    }
    out = std::move(e);
    return true;
}

bool PollNow(int fd, short what);

// A read event of ours whose condition no longer holds (a later read emptied the socket) is
// dropped; the next edge raises a new one.
bool StillReadable(Record& r) {
    if (r.readUnsure) {
        r.readUnsure = false;
        r.readable = r.peerClosed || PollNow(r.fd, POLLIN);
    }
    if (r.readable) return true;
    r.readEnabled = true;
    return false;
}

// Delivers what waits now; events queued meanwhile wait for the next round.
void DeliverWaiting() {
    size_t n = L().queue.size();
    Entry e;
    while (n-- > 0 && !L().queue.empty()) {
        if (!Pop(e)) continue;
        if (e.job) {
            e.job();
            continue;
        }
        Record* r = Find(e.handle);
        if (!r || !r->callback) continue;
        if (e.ownEvent == kFdRead && !StillReadable(*r)) continue;
        auto callback = r->callback;  // the callback may close its socket or replace itself
        (*callback)(e.eventWord);
    }
}

void ScheduleDelivery() {
    Layer& l = L();
    if (!l.scheduled.expired() || l.queue.empty()) return;
    EventLoop* loop = MainLoop();
    if (!loop) return;
    auto token = std::make_shared<int>(0);
    l.scheduled = token;
    loop->Post([token] {
        L().scheduled.reset();
        DeliverWaiting();
        ScheduleDelivery();
    });
}

// Raises one of our events when the socket is selected for it and none of it waits already.
bool Signal(Record& r, uint32_t event, int error = 0) {
    if (!(r.selected & event)) return false;
    if (r.queued & event) return true;
    r.queued |= event;
    Push(r.handle, MakeEventWord(event, static_cast<uint32_t>(error)), event);
    return true;
}

int PendingError(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    return err;
}

bool PollNow(int fd, short what) {
    pollfd p{fd, what, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (what | POLLHUP | POLLERR));
}

void SignalRead(Record& r) {
    if (r.readable && r.readEnabled && Signal(r, r.listening ? kFdAccept : kFdRead))
        r.readEnabled = false;
}

void SignalClose(Record& r, int error) {
    if (r.closeReported || !r.peerClosed) return;
    if (Signal(r, kFdClose, error)) r.closeReported = true;
}

void OnEpoll(SocketHandle h, uint32_t ev) {
    Record* r = Find(h);
    if (!r) return;
    if (r->connecting) {
        if (!(ev & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return;
        r->connecting = false;
        int err = PendingError(r->fd);
        if (err != 0) {
            Signal(*r, kFdConnect, WinsockError(err));
        } else {
            r->connected = true;
            Signal(*r, kFdConnect);
            r->writeWanted = !Signal(*r, kFdWrite);
        }
    }
    if (r->listening) {
        if (ev & EPOLLIN) r->readable = true;
        SignalRead(*r);
    } else if (r->connected || r->udp) {
        if (ev & EPOLLIN) {
            r->readable = true;
            r->readUnsure = false;
        }
        bool ended = !r->udp && (ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR));
        if (ended) {
            r->peerClosed = true;
            r->readable = true;
        }
        SignalRead(*r);
        if ((ev & EPOLLOUT) && r->writeWanted && Signal(*r, kFdWrite)) r->writeWanted = false;
        if (ended) {
            // Reading SO_ERROR clears it; keep it so a later read reports the reset, not an end.
            if ((ev & EPOLLERR) && r->streamError == 0) r->streamError = PendingError(r->fd);
            SignalClose(*r, WinsockError(r->streamError));
        }
    }
    // Delivered once per loop pass, not per epoll event: with many busy sockets an inline drain
    // would read every socket again for each event of the same pass.
    ScheduleDelivery();
}

SocketHandle Register(int fd, bool udp, bool connected, int& error) {
    EventLoop* loop = MainLoop();
    auto rec = std::make_unique<Record>();
    rec->fd = fd;
    rec->handle = NewHandle();
    rec->udp = udp;
    rec->connected = connected;
    rec->loop = loop;
    SocketHandle h = rec->handle;
    // Edge-triggered: the record keeps the state, so a socket that has ended or failed never
    // keeps the loop spinning, and no epoll_ctl is needed per read or write.
    rec->watch = loop->Watch(fd, kWatchEvents, [h](uint32_t ev) { OnEpoll(h, ev); });
    if (rec->watch == 0) {
        error = WinsockError(errno);
        close(fd);
        return kInvalidSocket;
    }
    L().sockets.emplace(h, std::move(rec));
    return h;
}

SocketHandle Open(int type, int& error, int protocol = 0) {
    IgnoreSigpipe();
    if (!MainLoop()) {
        error = 10093;  // no loop: the socket layer is not started
        return kInvalidSocket;
    }
    int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        error = WinsockError(errno);
        return kInvalidSocket;
    }
    return Register(fd, type != SOCK_STREAM, false, error);
}

sockaddr_in MakeAddr(uint32_t ipNet, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ipNet;
    a.sin_port = htons(port);
    return a;
}

// After a read: whether anything is left, decided without a spurious event where it is cheap.
void AfterRead(Record& r, long n, size_t asked, int err) {
    r.readUnsure = false;
    if (n < 0) {
        r.readable = r.peerClosed || (err != EAGAIN && err != EWOULDBLOCK);
    } else if (r.peerClosed || n == 0) {
        r.readable = true;  // the end of the stream stays readable
    } else if (!r.udp && static_cast<size_t>(n) < asked) {
        r.readable = false;  // the stream gave all it had; new bytes raise a new edge
    } else {
        r.readable = true;
        r.readUnsure = true;
    }
    r.readEnabled = true;
    SignalRead(r);
    ScheduleDelivery();
}

void AfterWrite(Record& r, long n, int err) {
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) r.writeWanted = true;
}

}  // namespace

bool SetSocketCallback(SocketHandle socket, SocketCallback callback) {
    Record* r = Find(socket);
    if (!r) return false;
    r->callback = callback ? std::make_shared<SocketCallback>(std::move(callback)) : nullptr;
    return true;
}

void PostSocketEvent(SocketHandle socket, uint32_t eventWord) {
    Push(socket, eventWord, 0);
    ScheduleDelivery();
}

void PostHandleJob(uint64_t handle, std::function<void()> job) {
    if (!job) return;
    Push(handle, 0, 0, std::move(job));
    ScheduleDelivery();
}

void PurgeSocketEvents(SocketHandle socket) {
    Layer& l = L();
    auto it = l.counts.find(socket);
    if (it == l.counts.end()) return;
    l.live -= it->second.live;
    it->second.live = 0;
    it->second.purgedBefore = l.nextSeq;
    if (Record* r = Find(socket)) r->queued = 0;
}

size_t WaitingSocketEvents() {
    return L().live;
}

SocketHandle CreateTcpSocket(int& error) {
    return Open(SOCK_STREAM, error);
}

SocketHandle CreateUdpSocket(int& error) {
    return Open(SOCK_DGRAM, error);
}

SocketHandle CreateIcmpSocket(bool raw, int& error) {
    return Open(raw ? SOCK_RAW : SOCK_DGRAM, error, IPPROTO_ICMP);
}

void CloseSocket(SocketHandle socket) {
    auto it = L().sockets.find(socket);
    if (it == L().sockets.end()) return;
    std::unique_ptr<Record> r = std::move(it->second);
    L().sockets.erase(it);
    r->loop->Unwatch(r->watch);
    if (r->connected && !r->udp) {
        char buf[16384];
        size_t total = 0;
        while (total < kDrainBeforeClose) {
            ssize_t n = recv(r->fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            total += static_cast<size_t>(n);
        }
    }
    close(r->fd);
    PurgeSocketEvents(socket);
}

bool IsOpenSocket(SocketHandle socket) {
    return Find(socket) != nullptr;
}

size_t OpenSocketCount() {
    return L().sockets.size();
}

bool SelectSocket(SocketHandle socket, uint32_t events, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return false;
    }
    r->selected = events & kFdAll;
    // Selecting re-enables every event and raises those whose condition already holds.
    r->readEnabled = true;
    if (r->connected || r->udp) {
        if (!r->readable) r->readable = PollNow(r->fd, POLLIN);
        SignalRead(*r);
        r->writeWanted = true;
        if (PollNow(r->fd, POLLOUT) && Signal(*r, kFdWrite)) r->writeWanted = false;
        SignalClose(*r, 0);
    } else if (r->listening) {
        SignalRead(*r);
    }
    ScheduleDelivery();
    return true;
}

bool ConnectSocket(SocketHandle socket, uint32_t ipNet, uint16_t port, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return false;
    }
    sockaddr_in a = MakeAddr(ipNet, port);
    if (connect(r->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        r->connected = true;
        Signal(*r, kFdConnect);
        r->writeWanted = !Signal(*r, kFdWrite);
        ScheduleDelivery();
        return true;
    }
    int e = errno;
    if (e == EINPROGRESS || e == EAGAIN) {
        r->connecting = true;
        return true;
    }
    // Outcomes that a non-blocking connect reports later as its connect event.
    if (e == ECONNREFUSED || e == ETIMEDOUT || e == EHOSTUNREACH || e == ENETUNREACH ||
        e == ECONNRESET) {
        Signal(*r, kFdConnect, WinsockError(e));
        ScheduleDelivery();
        return true;
    }
    error = WinsockError(e);
    return false;
}

bool SetReuseAddress(SocketHandle socket, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return false;
    }
    int one = 1;
    if (setsockopt(r->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        error = WinsockError(errno);
        return false;
    }
    return true;
}

bool SetReceiveBufferSize(SocketHandle socket, size_t bytes, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return false;
    }
    const int value = static_cast<int>(std::min<size_t>(bytes, INT_MAX / 2));
    if (setsockopt(r->fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof value) != 0) {
        error = WinsockError(errno);
        return false;
    }
    return true;
}

size_t ReceiveBufferSize(SocketHandle socket) {
    Record* r = Find(socket);
    int value = 0;
    socklen_t len = sizeof value;
    if (!r || getsockopt(r->fd, SOL_SOCKET, SO_RCVBUF, &value, &len) != 0 || value < 0) return 0;
    return static_cast<size_t>(value);
}

bool BindSocket(SocketHandle socket, uint32_t ipNet, uint16_t port, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return false;
    }
    sockaddr_in a = MakeAddr(ipNet, port);
    if (bind(r->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = WinsockError(errno);
        return false;
    }
    return true;
}

bool ListenSocket(SocketHandle socket, int backlog, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return false;
    }
    if (listen(r->fd, backlog) != 0) {
        error = WinsockError(errno);
        return false;
    }
    r->listening = true;
    r->readable = PollNow(r->fd, POLLIN);
    SignalRead(*r);
    ScheduleDelivery();
    return true;
}

SocketHandle AcceptSocket(SocketHandle listener, int& error) {
    Record* r = Find(listener);
    if (!r) {
        error = wsa::kNotSocket;
        return kInvalidSocket;
    }
    int fd = accept4(r->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    int e = errno;
    r->readEnabled = true;
    if (fd < 0) {
        r->readable = false;
        error = WinsockError(e);
        return kInvalidSocket;
    }
    r->readable = PollNow(r->fd, POLLIN);
    SignalRead(*r);
    ScheduleDelivery();
    return Register(fd, false, true, error);
}

long SendSocket(SocketHandle socket, const void* data, size_t length, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return -1;
    }
    ssize_t n = send(r->fd, data, length, MSG_NOSIGNAL);
    int e = errno;
    AfterWrite(*r, n, e);
    if (n < 0) error = WinsockError(e);
    return n;
}

long RecvSocket(SocketHandle socket, void* buffer, size_t size, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return -1;
    }
    ssize_t n = recv(r->fd, buffer, size, 0);
    int e = errno;
    if (n == 0 && r->streamError != 0) {
        n = -1;
        e = r->streamError;
    }
    AfterRead(*r, n, size, e);
    if (n < 0) error = WinsockError(e);
    return n;
}

long SendToSocket(SocketHandle socket, const void* data, size_t length, uint32_t ipNet,
                  uint16_t port, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return -1;
    }
    sockaddr_in a = MakeAddr(ipNet, port);
    ssize_t n =
        sendto(r->fd, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int e = errno;
    AfterWrite(*r, n, e);
    if (n < 0) error = WinsockError(e);
    return n;
}

long RecvFromSocket(SocketHandle socket, void* buffer, size_t size, uint32_t& fromIpNet,
                    uint16_t& fromPort, int& error) {
    Record* r = Find(socket);
    if (!r) {
        error = wsa::kNotSocket;
        return -1;
    }
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    ssize_t n = recvfrom(r->fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&a), &alen);
    int e = errno;
    fromIpNet = a.sin_addr.s_addr;
    fromPort = ntohs(a.sin_port);
    AfterRead(*r, n, size, e);
    if (n < 0) error = WinsockError(e);
    return n;
}

bool PeerAddress(SocketHandle socket, uint32_t& ipNet, uint16_t& port) {
    Record* r = Find(socket);
    if (!r) return false;
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    if (getpeername(r->fd, reinterpret_cast<sockaddr*>(&a), &alen) != 0) return false;
    ipNet = a.sin_addr.s_addr;
    port = ntohs(a.sin_port);
    return true;
}

bool LocalAddress(SocketHandle socket, uint32_t& ipNet, uint16_t& port) {
    Record* r = Find(socket);
    if (!r) return false;
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    if (getsockname(r->fd, reinterpret_cast<sockaddr*>(&a), &alen) != 0) return false;
    ipNet = a.sin_addr.s_addr;
    port = ntohs(a.sin_port);
    return true;
}

}  // namespace platform
