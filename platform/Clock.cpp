/*
 * Reads milliseconds from CLOCK_MONOTONIC unless a replacement function is installed in a global
 * pointer, which NowMs checks first.
 */
#include "platform/Clock.h"

#include <time.h>

#include <atomic>

namespace platform {
namespace {
std::function<uint64_t()>* g_testClock = nullptr;
}

uint64_t NowMs() {
    if (g_testClock) return (*g_testClock)();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u +
           static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

void SetClockForTest(std::function<uint64_t()> clock) {
    delete g_testClock;
    g_testClock = clock ? new std::function<uint64_t()>(std::move(clock)) : nullptr;
}

ManualClock::ManualClock(uint64_t startMs) : m_now(startMs) {
    // The lambda keeps this object's address, so the destructor must uninstall it before m_now
    // goes away.
    SetClockForTest([this] { return m_now.load(); });
}

ManualClock::~ManualClock() {
    SetClockForTest({});
}

}  // namespace platform
