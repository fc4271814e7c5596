#pragma once
#include <atomic>
#include <mutex>

namespace platform {
class EventLoop;
}

// The flags a library worker shares with its thread, and the thread's completion signal. The
// worker's job state lives next to it in a block the jobs own a share of, so a job that outlives
// the worker (stuck past the exit wait) never touches freed memory.
class CWorkerSignal {
  public:
    std::atomic<bool> busy{false};       // a job was handed to the thread, not yet delivered
    std::atomic<bool> ready{false};      // the thread finished that job
    std::atomic<bool> cancelled{false};  // its result is not wanted

    // Worker thread: the job is done. Wakes the loop, whose idle processing delivers, unless
    // shut-down began.
    void Finish(platform::EventLoop* loop);
    // Shut-down begins: sets the cancelled flag, and no Finish posts from now on (one that is
    // posting right now completes before this returns).
    void Stop();
    bool Stopped() const;

  private:
    mutable std::mutex m_mutex;
    bool m_stopped = false;  // guarded by m_mutex
};
