#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds on one monotonic 64-bit clock. Every time-out and period of the client reads it.
uint64_t NowMs();

// Replaces the clock (tests); an empty function restores the real one.
void SetClockForTest(std::function<uint64_t()> clock);

// A clock that tests step by hand; installs itself while it lives. Threads may read it while the
// test steps it; install and remove it while no other thread runs.
class ManualClock {
  public:
    explicit ManualClock(uint64_t startMs = 1'000'000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    uint64_t Now() const { return m_now.load(); }
    void Advance(uint64_t ms) { m_now += ms; }
    void Set(uint64_t ms) { m_now.store(ms); }

  private:
    std::atomic<uint64_t> m_now;
};

}  // namespace platform
