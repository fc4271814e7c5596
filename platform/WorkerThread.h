#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// Readies the calling thread, one that is not the loop thread, for background work: crash
// reports cover it and asynchronous signals stay with the loop thread.
void EnterBackgroundThread();

// A background thread at the lowest priority that runs the jobs its owner queues, in order, and
// otherwise sleeps until a job comes or it is told to stop (no periodic wake-ups: a queued job
// runs at once, and an idle client stays asleep). Jobs hand their results back with
// EventLoop::Post. A job that does not end in time is left behind
// (detached): everything the thread touches besides its jobs lives in shared state.
class WorkerThread {
  public:
    struct Flags {
        std::atomic<bool> stop{false};    // the thread ends after the job it is running
        std::atomic<bool> cancel{false};  // jobs give up early; their results are not wanted
    };

    WorkerThread();
    ~WorkerThread();  // cancels and stops, waiting at most kDestroyWaitMs
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    static constexpr uint64_t kDestroyWaitMs = 4000;

    bool Start();  // starts the thread once; false when it cannot be started or was stopped
    bool Started() const { return m_started; }

    // Appends a job; starts the thread first when needed. False (job dropped) once stopped.
    bool Queue(std::function<void()> job);

    void Cancel() { m_state->flags.cancel.store(true); }
    bool Cancelled() const { return m_state->flags.cancel.load(); }
    bool StopRequested() const { return m_state->flags.stop.load(); }
    // For jobs that may outlive this object (after StopAndWait gave up on them).
    std::shared_ptr<const Flags> SharedFlags() const { return {m_state, &m_state->flags}; }

    // Sets the stop flag and waits at most maxMs for the thread to end. When it does not end in
    // time it is detached and left; false. True when it ended or never started.
    bool StopAndWait(uint64_t maxMs);

    bool OnThread() const { return m_started && m_id == std::this_thread::get_id(); }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;  // jobs or stop
        std::condition_variable ended;
        std::deque<std::function<void()>> jobs;
        bool done = false;
        Flags flags;
    };
    static void Body(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::thread::id m_id;
    bool m_started = false;
    bool m_detached = false;
};

}  // namespace platform
