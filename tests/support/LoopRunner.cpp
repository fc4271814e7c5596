/*
 * Drives a real event loop in short passes against the steady clock, so changes to the wall clock
 * can't stretch or cut a wait.
 */
#include "support/LoopRunner.h"

#include <chrono>

#include "platform/HostLookup.h"

namespace testsupport {

LoopRunner::LoopRunner() : m_loop(std::make_unique<platform::EventLoop>()) {
    platform::SetMainLoop(m_loop.get());
}

LoopRunner::~LoopRunner() {
    // Must come before the reset, while the loop still exists.
    platform::AbandonHostLookups();
    m_loop.reset();
}

bool LoopRunner::RunUntil(const std::function<bool()>& pred, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        // With timeoutMs 0 the loop never runs, but pred is asked twice.
        if (std::chrono::steady_clock::now() >= end) return pred();
        m_loop->RunOnce(5);
    }
    return true;
}

void LoopRunner::RunFor(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) m_loop->RunOnce(5);
}

}  // namespace testsupport
