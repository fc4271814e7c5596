#pragma once
#include <functional>
#include <memory>

#include "platform/EventLoop.h"

namespace testsupport {

// An event loop installed as the main loop while it lives, driven by the test.
class LoopRunner {
  public:
    LoopRunner();
    ~LoopRunner();
    LoopRunner(const LoopRunner&) = delete;
    LoopRunner& operator=(const LoopRunner&) = delete;

    platform::EventLoop& Loop() { return *m_loop; }
    // Runs the loop until pred() holds or timeoutMs of real time have passed; returns pred().
    // The default is long: a loaded machine may keep a worker thread or a peer process from the
    // processor for seconds, and a wait that succeeds ends as soon as it does.
    static constexpr int kDefaultWaitMs = 20000;
    bool RunUntil(const std::function<bool()>& pred, int timeoutMs = kDefaultWaitMs);
    // Runs the loop for about ms of real time.
    void RunFor(int ms);

  private:
    std::unique_ptr<platform::EventLoop> m_loop;
};

}  // namespace testsupport
