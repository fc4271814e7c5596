#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace platform {

// The client's one event loop: an epoll reactor with window-less timers, a thread-safe job queue
// and an idle hook. Everything except Post and Quit is called on the loop's own thread.
//
// Callbacks may re-enter the loop (a modal dialog drives Dispatch from inside a callback): each
// pass keeps its own state, posted jobs stay in order, and a timer or watch removed by anyone is
// never called afterwards.
class EventLoop {
  public:
    using TimerId = uint64_t;  // never 0, never reused within a process
    using WatchId = uint64_t;  // never 0, never reused within a process

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Any thread; fn runs on the loop thread, jobs in the order they were posted.
    void Post(std::function<void()> fn);

    // Timers read NowMs(), so a test steps them with ManualClock and Dispatch/RunOnce(0).
    // A repeating timer keeps its rhythm; after a stall it skips the periods it missed.
    TimerId SetTimer(uint64_t intervalMs, std::function<void()> fn);
    TimerId SetOneShot(uint64_t delayMs, std::function<void()> fn);
    void KillTimer(TimerId id);  // safe inside fn and for unknown ids
    bool HasTimer(TimerId id) const;

    // Level-triggered. Callbacks are found by watch id, so a callback may close and unwatch its
    // own or any other fd; an fd number reused by a new Watch in the same pass never receives
    // events collected for the old registration.
    WatchId Watch(int fd, uint32_t epollEvents, std::function<void(uint32_t events)> fn);
    void Modify(WatchId id, uint32_t epollEvents);
    void Unwatch(WatchId id);  // after return no callback of this watch runs

    void SetIdleHook(std::function<void()> fn);  // run when the loop is about to wait

    // Does what is ready; if nothing was, runs the idle hook, waits up to timeoutMs (-1 = no
    // limit) and does what became ready. False once Quit was called (then it never waits).
    bool RunOnce(int timeoutMs);
    void Run();   // until Quit
    void Quit();  // any thread

    // Driving from another loop: Fd() is readable while watched fds or posted jobs are pending;
    // timers are announced by NextDeadline (an absolute NowMs() value).
    int Fd() const { return m_epollFd; }
    std::optional<uint64_t> NextDeadline() const;
    void Dispatch();  // does what is ready, never waits, no idle hook
    void RunIdle();   // runs the idle hook
    // A job posted from inside a pass of this loop needs no wake: the next pass takes it
    // without waiting. A driver about to wait on Fd() itself (a modal loop opened inside a
    // pass among them) writes the owed wake out first.
    void WakeIfOwed();

  private:
    struct Timer {
        uint64_t intervalMs = 0;  // 0 for a one-shot
        uint64_t dueMs = 0;
        uint64_t seq = 0;  // arming order; matches the live heap entry
        std::shared_ptr<std::function<void()>> fn;
    };
    struct HeapEntry {
        uint64_t dueMs;
        uint64_t seq;
        TimerId id;
    };
    struct WatchEntry {
        int fd;
        uint32_t events;
        std::function<void(uint32_t)> fn;
    };

    bool Pass(int waitMs);
    bool RunPosted();
    bool RunTimers();
    int WaitMs(int timeoutMs) const;
    TimerId AddTimer(uint64_t delayMs, uint64_t intervalMs, std::function<void()> fn);
    void Arm(TimerId id, Timer& timer, uint64_t dueMs);
    void PopStale() const;
    void CompactHeap();
    void Wake();

    int m_epollFd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_quit{false};

    bool m_wakeOwed = false;  // the loop thread's own posts that skipped Wake

    std::mutex m_postMutex;
    std::vector<std::function<void()>> m_posted;   // guarded by m_postMutex
    std::vector<std::function<void()>> m_running;  // the batch being run, shared by nested passes
    size_t m_runIndex = 0;

    std::unordered_map<TimerId, Timer> m_timers;
    mutable std::vector<HeapEntry> m_heap;  // min-heap on (due, seq); stale entries dropped lazily
    uint64_t m_nextSeq = 1;

    std::unordered_map<WatchId, std::shared_ptr<WatchEntry>> m_watches;
    std::unordered_map<int, WatchId> m_fdOwner;  // the watch registered with epoll for each fd

    std::shared_ptr<std::function<void()>> m_idleHook;
};

// The client's one loop, set by main (and by tests); null when none is set.
EventLoop* MainLoop();
void SetMainLoop(EventLoop* loop);
// Any thread: fn runs on the main loop's thread. False, and fn dropped, when there is no main
// loop; a loop that is being destroyed takes no more jobs.
bool PostToMainLoop(std::function<void()> fn);

}  // namespace platform
