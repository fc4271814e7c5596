#pragma once
#include <signal.h>

#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/EventLoop.h"

namespace platform {

// Delivers signals on the loop thread: blocks them for the calling thread (and the threads it
// starts afterwards) and reads them from a signalfd. Create it on the loop thread before other
// threads start, or a thread that does not block the signals may take them first.
class SignalWatcher {
  public:
    SignalWatcher(EventLoop& loop, std::initializer_list<int> signals, std::function<void(int)> fn);
    ~SignalWatcher();  // unblocks what it blocked
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

  private:
    void OnReadable();

    EventLoop& m_loop;
    std::function<void(int)> m_fn;
    sigset_t m_blocked;  // the signals this watcher blocked that were not blocked before
    int m_fd = -1;
    EventLoop::WatchId m_watch = 0;
    std::shared_ptr<bool> m_alive;  // lets OnReadable notice that fn destroyed the watcher
};

}  // namespace platform
