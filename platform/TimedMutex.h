#pragma once
// A mutex whose lock can be waited for with a time limit, for threads that must give up rather
// than wait behind another. Built on a plain mutex and a condition variable: std::timed_mutex
// waits through a call the thread sanitizer does not follow, which makes it report every
// timed lock as an unlock of a free mutex. Meets the standard's TimedLockable (std::unique_lock
// with a duration, std::lock_guard).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class TimedMutex {
  public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    void lock() {
        std::unique_lock<std::mutex> guard(m_guard);
        m_free.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    bool try_lock() {
        std::lock_guard<std::mutex> guard(m_guard);
        if (m_held) return false;
        m_held = true;
        return true;
    }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
        std::unique_lock<std::mutex> guard(m_guard);
        if (!m_free.wait_for(guard, wait, [this] { return !m_held; })) return false;
        m_held = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(m_guard);
            m_held = false;
        }
        m_free.notify_one();
    }

  private:
    std::mutex m_guard;
    std::condition_variable m_free;
    bool m_held = false;
};

}  // namespace platform
