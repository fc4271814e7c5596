#include "platform/EventLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <system_error>

#include "platform/Clock.h"

namespace platform {
namespace {

// Process-wide counters, so an id is never handed out twice even across loops.
std::atomic<uint64_t> g_nextTimerId{1};
std::atomic<uint64_t> g_nextWatchId{1};
std::atomic<EventLoop*> g_mainLoop{nullptr};
// Held while the main loop is set or cleared and while another thread posts to it, so a post
// never reaches a loop that is being destroyed.
std::mutex g_mainLoopMutex;

// The wake eventfd is registered under data 0, which no watch id ever takes.
constexpr uint64_t kWakeTag = 0;
constexpr int kEventsPerPass = 128;

// The loop whose pass runs on this thread now, if any.
thread_local const EventLoop* t_passLoop = nullptr;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Heap order: earliest due first, equal due in arming order.
struct Later {
    template <class E>
    bool operator()(const E& a, const E& b) const {
        return a.dueMs != b.dueMs ? a.dueMs > b.dueMs : a.seq > b.seq;
    }
};

}  // namespace

EventLoop::EventLoop() {
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (m_epollFd < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        int err = errno;
        close(m_epollFd);
        throw std::system_error(err, std::generic_category(), "eventfd");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &ev) != 0) {
        int err = errno;
        close(m_wakeFd);
        close(m_epollFd);
        throw std::system_error(err, std::generic_category(), "epoll_ctl");
    }
}

EventLoop::~EventLoop() {
    {
        std::lock_guard<std::mutex> lock(g_mainLoopMutex);
        EventLoop* self = this;
        g_mainLoop.compare_exchange_strong(self, nullptr);
    }
    // Callbacks may hold objects whose destructors call back into the loop: take everything out
    // first so such calls see empty tables.
    {
        auto timers = std::move(m_timers);
        auto watches = std::move(m_watches);
        auto running = std::move(m_running);
        std::vector<std::function<void()>> posted;
        {
            std::lock_guard<std::mutex> lock(m_postMutex);
            posted.swap(m_posted);
        }
        auto idle = std::move(m_idleHook);
    }
    close(m_wakeFd);
    close(m_epollFd);
}

void EventLoop::Post(std::function<void()> fn) {
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        wasEmpty = m_posted.empty();
        m_posted.push_back(std::move(fn));
    }
    // Only the first job of a batch needs to wake the loop; it takes the whole batch at once.
    if (!wasEmpty) return;
    if (t_passLoop == this)
        m_wakeOwed = true;
    else
        Wake();
}

void EventLoop::WakeIfOwed() {
    if (!m_wakeOwed) return;
    m_wakeOwed = false;
    Wake();
}

void EventLoop::Wake() {
    uint64_t one = 1;
    ssize_t r;
    do {
        r = write(m_wakeFd, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

void EventLoop::Quit() {
    m_quit.store(true);
    Wake();
}

EventLoop::TimerId EventLoop::SetTimer(uint64_t intervalMs, std::function<void()> fn) {
    // A zero period would fire on every pass; one millisecond is the finest rhythm.
    intervalMs = std::max<uint64_t>(intervalMs, 1);
    return AddTimer(intervalMs, intervalMs, std::move(fn));
}

EventLoop::TimerId EventLoop::SetOneShot(uint64_t delayMs, std::function<void()> fn) {
    return AddTimer(delayMs, 0, std::move(fn));
}

EventLoop::TimerId EventLoop::AddTimer(uint64_t delayMs, uint64_t intervalMs,
                                       std::function<void()> fn) {
    TimerId id = g_nextTimerId.fetch_add(1);
    Timer& timer = m_timers[id];
    timer.intervalMs = intervalMs;
    timer.fn = std::make_shared<std::function<void()>>(std::move(fn));
    Arm(id, timer, SaturatingAdd(NowMs(), delayMs));
    return id;
}

void EventLoop::Arm(TimerId id, Timer& timer, uint64_t dueMs) {
    timer.dueMs = dueMs;
    timer.seq = m_nextSeq++;
    m_heap.push_back(HeapEntry{dueMs, timer.seq, id});
    std::push_heap(m_heap.begin(), m_heap.end(), Later{});
}

void EventLoop::KillTimer(TimerId id) {
    if (m_timers.erase(id) == 0) return;
    // Killed timers leave their heap entries behind; rebuild once they outnumber the live ones.
    if (m_heap.size() > 64 && m_heap.size() > 2 * m_timers.size()) CompactHeap();
}

bool EventLoop::HasTimer(TimerId id) const {
    return m_timers.count(id) != 0;
}

void EventLoop::CompactHeap() {
    m_heap.clear();
    m_heap.reserve(m_timers.size());
    for (const auto& [id, timer] : m_timers)
        m_heap.push_back(HeapEntry{timer.dueMs, timer.seq, id});
    std::make_heap(m_heap.begin(), m_heap.end(), Later{});
}

void EventLoop::PopStale() const {
    while (!m_heap.empty()) {
        const HeapEntry& top = m_heap.front();
        auto it = m_timers.find(top.id);
        if (it != m_timers.end() && it->second.seq == top.seq) return;
        std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
        m_heap.pop_back();
    }
}

std::optional<uint64_t> EventLoop::NextDeadline() const {
    PopStale();
    if (m_heap.empty()) return std::nullopt;
    return m_heap.front().dueMs;
}

EventLoop::WatchId EventLoop::Watch(int fd, uint32_t epollEvents,
                                    std::function<void(uint32_t)> fn) {
    if (fd < 0) return 0;
    WatchId id = g_nextWatchId.fetch_add(1);
    epoll_event ev{};
    ev.events = epollEvents;
    ev.data.u64 = id;
    // The number may still be registered for an older watch: either that fd was closed and the
    // number reused (the kernel dropped the old registration), or the same fd is watched again.
    // Either way the new watch takes the registration over; the old one gets no more events.
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        if (errno != EEXIST || epoll_ctl(m_epollFd, EPOLL_CTL_MOD, fd, &ev) != 0) return 0;
    }
    m_fdOwner[fd] = id;
    m_watches.emplace(id, std::make_shared<WatchEntry>(WatchEntry{fd, epollEvents, std::move(fn)}));
    return id;
}

void EventLoop::Modify(WatchId id, uint32_t epollEvents) {
    auto it = m_watches.find(id);
    if (it == m_watches.end()) return;
    WatchEntry& w = *it->second;
    w.events = epollEvents;
    auto owner = m_fdOwner.find(w.fd);
    if (owner == m_fdOwner.end() || owner->second != id) return;
    epoll_event ev{};
    ev.events = epollEvents;
    ev.data.u64 = id;
    epoll_ctl(m_epollFd, EPOLL_CTL_MOD, w.fd, &ev);
}

void EventLoop::Unwatch(WatchId id) {
    auto it = m_watches.find(id);
    if (it == m_watches.end()) return;
    int fd = it->second->fd;
    m_watches.erase(it);  // a callback running right now keeps its own reference
    auto owner = m_fdOwner.find(fd);
    if (owner != m_fdOwner.end() && owner->second == id) {
        m_fdOwner.erase(owner);
        // Fails harmlessly when the fd was already closed.
        epoll_event ev{};
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, &ev);
    }
}

void EventLoop::SetIdleHook(std::function<void()> fn) {
    m_idleHook = fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr;
}

void EventLoop::RunIdle() {
    auto hook = m_idleHook;  // the hook may replace itself
    if (hook) (*hook)();
}

bool EventLoop::RunOnce(int timeoutMs) {
    if (!Pass(0) && !m_quit.load()) {
        RunIdle();
        Pass(WaitMs(timeoutMs));
    }
    // The caller may wait on Fd() next.
    WakeIfOwed();
    return !m_quit.load();
}

void EventLoop::Run() {
    while (!m_quit.load()) {
        if (Pass(0) || m_quit.load()) continue;
        RunIdle();
        Pass(WaitMs(-1));
    }
    WakeIfOwed();
}

void EventLoop::Dispatch() {
    Pass(0);
    WakeIfOwed();
}

int EventLoop::WaitMs(int timeoutMs) const {
    if (m_quit.load()) return 0;
    auto deadline = NextDeadline();
    if (!deadline) return timeoutMs < 0 ? -1 : timeoutMs;
    uint64_t now = NowMs();
    uint64_t untilDue = *deadline <= now ? 0 : std::min<uint64_t>(*deadline - now, INT_MAX);
    if (timeoutMs < 0) return static_cast<int>(untilDue);
    return static_cast<int>(std::min<uint64_t>(untilDue, static_cast<uint64_t>(timeoutMs)));
}

bool EventLoop::Pass(int waitMs) {
    // Nested passes (a modal loop inside a callback) restore the outer pass's mark.
    struct PassMark {
        const EventLoop* outer;
        explicit PassMark(const EventLoop* loop) : outer(t_passLoop) { t_passLoop = loop; }
        ~PassMark() { t_passLoop = outer; }
    } mark(this);
    // Jobs that were posted without a wake are waiting: no waiting for more.
    if (m_wakeOwed) waitMs = 0;
    epoll_event events[kEventsPerPass];
    int n = epoll_wait(m_epollFd, events, kEventsPerPass, waitMs);
    if (n < 0) n = 0;  // EINTR: nothing collected
    bool ran = false;
    bool woken = false;
    for (int i = 0; i < n; ++i) {
        uint64_t id = events[i].data.u64;
        if (id == kWakeTag) {
            woken = true;
            continue;
        }
        // Looked up per event: a callback earlier in this pass may have unwatched this one.
        auto it = m_watches.find(id);
        if (it == m_watches.end()) continue;
        std::shared_ptr<WatchEntry> watch = it->second;
        ran = true;
        watch->fn(events[i].events);
    }
    // Jobs the callbacks above posted run in this pass too.
    if (woken || m_wakeOwed) {
        // Reset the eventfd before taking the queue: a job posted after the swap writes it again.
        uint64_t count;
        while (woken && read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        m_wakeOwed = false;
        std::lock_guard<std::mutex> lock(m_postMutex);
        if (m_runIndex >= m_running.size()) {
            m_running.clear();
            m_runIndex = 0;
            m_running.swap(m_posted);
        } else {
            // A nested pass: older jobs of the outer batch still wait, so the new ones go behind.
            std::move(m_posted.begin(), m_posted.end(), std::back_inserter(m_running));
            m_posted.clear();
        }
    }
    ran |= RunPosted();
    ran |= RunTimers();
    return ran;
}

bool EventLoop::RunPosted() {
    bool ran = false;
    while (m_runIndex < m_running.size()) {
        // Moved out first: a nested pass may reshape the batch while this job runs.
        std::function<void()> fn = std::move(m_running[m_runIndex++]);
        ran = true;
        if (fn) fn();
    }
    return ran;
}

bool EventLoop::RunTimers() {
    if (m_heap.empty()) return false;
    const uint64_t now = NowMs();
    // Timers armed during this pass wait for the next one, so a callback that re-arms itself
    // with no delay cannot keep the pass going forever.
    const uint64_t seqLimit = m_nextSeq;
    bool ran = false;
    while (!m_heap.empty()) {
        HeapEntry top = m_heap.front();
        if (top.dueMs > now || top.seq >= seqLimit) break;
        std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
        m_heap.pop_back();
        auto it = m_timers.find(top.id);
        if (it == m_timers.end() || it->second.seq != top.seq) continue;
        Timer& timer = it->second;
        std::shared_ptr<std::function<void()>> fn;
        if (timer.intervalMs == 0) {
            fn = std::move(timer.fn);
            m_timers.erase(it);
        } else {
            fn = timer.fn;
            uint64_t next = SaturatingAdd(timer.dueMs, timer.intervalMs);
            if (next <= now) {
                // After a stall: the next beat of the old rhythm that lies in the future.
                uint64_t missed = (now - timer.dueMs) / timer.intervalMs + 1;
                next = SaturatingAdd(timer.dueMs, missed * timer.intervalMs);
            }
            Arm(top.id, timer, next);
        }
        ran = true;
        if (*fn) (*fn)();
    }
    return ran;
}

EventLoop* MainLoop() {
    return g_mainLoop.load();
}

void SetMainLoop(EventLoop* loop) {
    std::lock_guard<std::mutex> lock(g_mainLoopMutex);
    g_mainLoop.store(loop);
}

bool PostToMainLoop(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(g_mainLoopMutex);
    EventLoop* loop = g_mainLoop.load();
    if (!loop) return false;
    loop->Post(std::move(fn));
    return true;
}

}  // namespace platform
