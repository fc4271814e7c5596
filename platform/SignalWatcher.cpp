/*
 * Turns signals into ordinary calls on the event loop: the constructor blocks them and watches a
 * signalfd, OnReadable drains it into the callback, and the destructor undoes both.
 */
#include "platform/SignalWatcher.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

SignalWatcher::SignalWatcher(EventLoop& loop, std::initializer_list<int> signals,
                             std::function<void(int)> fn)
    : m_loop(loop), m_fn(std::move(fn)), m_alive(std::make_shared<bool>(true)) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : signals) sigaddset(&set, sig);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    sigemptyset(&m_blocked);
    for (int sig : signals) {
        // With SIGINT already blocked and {SIGINT, SIGTERM} given, only SIGTERM is recorded, so
        // the caller's own block outlives the watcher.
        if (!sigismember(&old, sig)) sigaddset(&m_blocked, sig);
    }
    m_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0) {
        int err = errno;
        // A throwing constructor gets no destructor call, so the mask is restored here.
        pthread_sigmask(SIG_UNBLOCK, &m_blocked, nullptr);
        throw std::system_error(err, std::generic_category(), "signalfd");
    }
    m_watch = m_loop.Watch(m_fd, EPOLLIN, [this](uint32_t) { OnReadable(); });
}

SignalWatcher::~SignalWatcher() {
    *m_alive = false;
    m_loop.Unwatch(m_watch);
    close(m_fd);
    pthread_sigmask(SIG_UNBLOCK, &m_blocked, nullptr);
}

void SignalWatcher::OnReadable() {
    // This copy keeps the flag readable after fn destroys the watcher; it is tested before m_fd is
    // touched again.
    std::shared_ptr<bool> alive = m_alive;
    signalfd_siginfo info;
    while (*alive && read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        std::function<void(int)> fn = m_fn;  // fn may destroy the watcher and with it m_fn
        if (fn) fn(static_cast<int>(info.ssi_signo));
    }
}

}  // namespace platform
