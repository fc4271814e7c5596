#pragma once
#include <cstdint>

#include "core/WalkList.h"
#include "platform/EventLoop.h"

// Base of objects called by the one-second tick registry: first after a delay, then every
// period seconds; with period 0 once. To stop being called, use CTickRegistry::Unregister:
// Register with period 0 and a first delay arms one more call instead.
class CTickClient {
  public:
    CTickClient() = default;
    virtual ~CTickClient();  // leaves the registry, also in the middle of a walk
    CTickClient(const CTickClient&) = delete;
    CTickClient& operator=(const CTickClient&) = delete;

    virtual void OnTick() = 0;

    uint32_t Period() const { return m_period; }  // seconds; 0 = one call
    uint32_t Countdown() const {
        return m_countdown;
    }  // seconds to the next call; 0 = not counting

  private:
    friend class CTickRegistry;

    uint32_t m_period = 0;
    uint32_t m_countdown = 0;
    struct Hook : WalkListHook {
        explicit Hook(CTickClient* o) : owner(o) {}
        CTickClient* owner;
    } m_link{this};
};

// One global registry ticked by a repeating 1000 ms timer on platform::MainLoop().
class CTickRegistry {
  public:
    CTickRegistry() = delete;

    // Starts the timer when none runs (and a main loop is set). Period 0 with a first delay is
    // ONE CALL after that delay, not a removal; (0, 0) takes the client out like Unregister.
    // Otherwise the client is entered (once) with countdown = first delay, or the period when
    // that is 0, and period = the given period unless keepPeriod (then its period stays as it
    // was).
    static void Register(CTickClient* client, uint32_t firstDelaySec, uint32_t periodSec,
                         bool keepPeriod = false);
    // Stops the client's calls: it leaves the registry with countdown and period 0. Safe during
    // a walk (also from the client's own OnTick) and for a client that is not registered.
    static void Unregister(CTickClient* client);

    // The timer procedure: counts every client down by one second and calls those that are due.
    static void OnTimer();

    static platform::EventLoop::TimerId TimerId();  // 0 when no timer runs
};
