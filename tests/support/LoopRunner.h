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
    bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
    // Runs the loop for about ms of real time.
    void RunFor(int ms);

  private:
    std::unique_ptr<platform::EventLoop> m_loop;
};

}  // namespace testsupport
