#pragma once
// The one bandwidth throttle: on a 50 ms timer it turns the configured rates into byte budgets
// for the time that has passed, shares them out as per-connection allowances by quota class and
// weight, replays the reads and writes that waited for allowance and lets the peer network's
// datagram socket send again. As a primary the peer links and the secondaries get a reserved
// share the user's limits cannot squeeze. The same timer drives the main window's second tick.
#include <cstdint>
#include <mutex>

#include "net/QuotaShares.h"
#include "net/Throttle.h"
#include "platform/EventLoop.h"

// What the throttle reads of the peer network engine. The engine implements it beside CNetwork
// and is services().peerBandwidth while it lives; the throttle asks for it at every use.
class IPeerBandwidth {
  public:
    virtual ~IPeerBandwidth() = default;
    virtual bool IsPrimary() const = 0;
    // Bytes per second reserved for the peer network as a primary.
    virtual uint32_t PrimaryBandwidthLimit() const = 0;
    // Bytes per second of that reservation given to the secondaries.
    virtual uint32_t SecondaryRate() const = 0;
};

// The peer network's datagram socket as the throttle drives it; registered at start-up.
class IDatagramBudget {
  public:
    virtual ~IDatagramBudget() = default;
    // This step's grant and the links' unused bytes; returns what it gives back.
    virtual uint64_t RefillBudget(uint64_t grant, uint64_t extra) = 0;
    // Adds bytes to its budget.
    virtual void AddBudget(uint64_t bytes) = 0;
    // Sending stopped because the budget was spent.
    virtual bool IsWaitingForBudget() const = 0;
    virtual void Flush() = 0;
    virtual void Receive() = 0;
    // Leaves both of its blocking states.
    virtual void ClearBlocking() = 0;
    // Switches its byte budget on, empty.
    virtual void StartBudget() = 0;
};

class CBandwidthThrottle : public IBandwidthThrottle {
  public:
    static constexpr uint64_t kTimerMs = 50;
    static constexpr uint32_t kDefaultLimit = 15000;
    static constexpr uint32_t kMinimumLimit = 2000;
    static constexpr int32_t kMaxCounterLimit = 20;

    CBandwidthThrottle();
    ~CBandwidthThrottle() override;
    CBandwidthThrottle(const CBandwidthThrottle&) = delete;
    CBandwidthThrottle& operator=(const CBandwidthThrottle&) = delete;

    void LoadSettings() override;
    void SetThrottleFlags(CAsyncConnection& connection) override;
    void SetSecondTick(ISecondTick* receiver) override { m_secondTick = receiver; }
    void SetDatagramSocket(IDatagramBudget* socket) { m_datagram = socket; }

    // Starts the 50 ms timer on the loop (once; the destructor stops it).
    void StartTimer(platform::EventLoop& loop);
    // The timer step: a budget step every counter-limit ticks, the second tick when the second
    // of the clock has changed.
    void OnTimer();
    // One budget step for elapsed milliseconds.
    void ComputeBudgets(uint64_t elapsedMs);

    uint32_t IncomingLimit() const { return m_incomingLimit; }
    uint32_t OutgoingLimit() const { return m_outgoingLimit; }
    int32_t CounterLimit() const { return m_counterLimit; }
    bool IncomingEnabled() const { return m_incomingEnabled; }
    bool OutgoingEnabled() const { return m_outgoingEnabled; }
    uint64_t IncomingCarry() const { return m_incomingCarry; }
    uint64_t OutgoingCarry() const { return m_outgoingCarry; }
    bool HasTimer() const { return m_timer != 0; }

  private:
    void ShareReceiving(bool primary, uint64_t a3h, uint64_t s3h, uint64_t general);
    void ShareSending(bool primary, uint64_t a, uint64_t s, uint64_t general);

    // A system mutex can be taken again by its owner: a second tick that runs a modal loop may
    // meet the timer again.
    std::recursive_timed_mutex m_mutex;
    uint64_t m_lastSecondTick;
    uint64_t m_lastBudgetTick;
    int32_t m_counterLimit = 4;
    int32_t m_counter = 1;
    uint64_t m_incomingCarry = 0;
    uint64_t m_outgoingCarry = 0;
    platform::EventLoop* m_loop = nullptr;
    platform::EventLoop::TimerId m_timer = 0;
    uint32_t m_incomingLimit = 500000;
    uint32_t m_outgoingLimit = 500000;
    bool m_incomingEnabled = false;
    bool m_outgoingEnabled = false;
    IDatagramBudget* m_datagram = nullptr;
    ISecondTick* m_secondTick = nullptr;
    CQuotaShares m_shares;
};
