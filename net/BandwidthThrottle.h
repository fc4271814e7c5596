#pragma once
// The one bandwidth throttle: on a 50 ms timer it turns the configured rates into byte budgets
// for the time that has passed, shares them out as per-connection allowances by quota class and
// weight, replays the reads and writes that waited for allowance and lets the peer network's
// datagram socket send again. As a primary the peer links and the secondaries get a reserved
// share the user's limits cannot squeeze. The same timer drives the main window's second tick.
// The 50 ms timer runs only while a step has work: a throttled connection, a deferred read or
// write, or the datagram socket waiting for budget. Otherwise the timer wakes only for the second
// tick, once a second on the second's boundary, and whoever gets work for a step wakes it.
//
// Quota classes (QuotaClass in Throttle.h). Downloads, Uploads, Uplink and OpenNap are limited
// in a direction when the user enabled that direction's limit; they split the general budget in
// quarters, Downloads taking what the division leaves over. Secondaries and PrimaryLinks carry a
// primary's peer network: always throttled, they share the reservation the peer network asks
// for, outside the user's limits. None is never throttled.
//
// Spare bytes: a class's budget share hands back what nobody of the class could use (no member,
// or nobody had spent the last allowance), and a "carry" given to a share goes only to members
// that had spent theirs. Both directions walk the general classes in one order: Uploads,
// Downloads, Uplink, OpenNap. Receiving passes the remainder on from class to class, so what
// the uploads' side did not read (they receive little but requests) goes first to the
// downloads, which receive the file data. Sending gives no carry: a chain in that order would
// hand the uploads' unused bytes to the downloads' requests. It adds the remainders up instead
// and offers the sum as a leftover in the same order, so the uploads, which send the file data,
// take it first. When no starved connection takes the leftover, the parts of the classes without
// members still go out in the same step, by weight to every connection of the other general
// classes. What is left of a step is the carry of the next, which a primary offers to its links
// first, and when sending their remainder to the datagram socket. Shares by weight add up to the
// bytes shared exactly.
#include <cstdint>

#include "core/Setting.h"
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
    static constexpr uint64_t kIdleTimerMs = 1000;
    static constexpr uint32_t kDefaultLimit = 15000;
    static constexpr uint32_t kMinimumLimit = 2000;
    static constexpr int32_t kMaxCounterLimit = 20;
    // Limits in bytes a second; the counter in timer ticks between two budgets.
    static constexpr IntSetting kIncomingLimit{"BandwidthThrottle_IncomingLimit",
                                               int32_t{kDefaultLimit}, 0, INT32_MAX};
    static constexpr IntSetting kOutgoingLimit{"BandwidthThrottle_OutgoingLimit",
                                               int32_t{kDefaultLimit}, 0, INT32_MAX};
    static constexpr IntSetting kCounterLimit{"BandwidthThrottle_CounterLimit", 4, 0,
                                              kMaxCounterLimit};
    static constexpr BoolSetting kIncomingEnabled{"BandwidthThrottle_IncomingEnabled", false};
    static constexpr BoolSetting kOutgoingEnabled{"BandwidthThrottle_OutgoingEnabled", false};

    struct Limits {
        uint64_t incoming;
        uint64_t outgoing;
    };
    // What the limits are raised to at least: kMinimumLimit, and as a primary with the primary
    // bandwidth limit R the peer network's reservation, R + 2000 out and half again as much in.
    static Limits MinimumLimits(bool primary, uint32_t primaryLimit);

    CBandwidthThrottle();
    ~CBandwidthThrottle() override;
    CBandwidthThrottle(const CBandwidthThrottle&) = delete;
    CBandwidthThrottle& operator=(const CBandwidthThrottle&) = delete;

    void LoadSettings() override;
    void SetThrottleFlags(CAsyncConnection& connection) override;
    void SetSecondTick(ISecondTick* receiver) override { m_secondTick = receiver; }
    void WakeSteps() override;
    void SetDatagramSocket(IDatagramBudget* socket);

    // Starts the timer on the loop (once; the destructor stops it): 50 ms while a step has work,
    // else once a second for the second tick alone.
    void StartTimer(platform::EventLoop& loop);
    // The 50 ms step: a budget step every counter-limit ticks, the second tick when the second
    // of the clock has changed.
    void OnTimer();
    // One budget step for elapsed milliseconds.
    void ComputeBudgets(uint64_t elapsedMs);

    uint32_t IncomingLimit() const { return m_incomingLimit; }
    uint32_t OutgoingLimit() const { return m_outgoingLimit; }
    int32_t CounterLimit() const { return m_counterLimit; }
    bool IncomingEnabled() const override { return m_incomingEnabled; }
    bool OutgoingEnabled() const override { return m_outgoingEnabled; }
    uint64_t IncomingCarry() const { return m_incomingCarry; }
    uint64_t OutgoingCarry() const { return m_outgoingCarry; }
    bool HasTimer() const { return m_timer != 0; }
    // The period of the running timer: kTimerMs, kIdleTimerMs, or 0 before StartTimer.
    uint64_t TimerPeriodMs() const;
    const CQuotaShares& Shares() const { return m_shares; }

  private:
    // One direction's budgets of a step, in bytes.
    struct StepBudgets {
        uint64_t general = 0;      // the general classes' part of the user's limit
        uint64_t reservation = 0;  // a primary's reservation for its links and secondaries
        uint64_t secondaries = 0;  // the secondaries' part of the reservation
    };
    void ShareReceiving(bool primary, const StepBudgets& budgets);
    void ShareSending(bool primary, const StepBudgets& budgets);
    bool StepsHaveWork() const;
    // Switches between the 50 ms and the idle timer.
    void ArmTimer(bool stepping);
    // The time between two budget steps.
    uint64_t StepPeriodMs() const;
    // The budget step an idle spell left due, run when the steps wake.
    void RunDueStep();
    void ArmIdleTimer();
    void RunSecondTick(uint64_t now);

    uint64_t m_lastSecondTick;
    uint64_t m_lastBudgetTick;
    int32_t m_counterLimit = 4;
    int32_t m_counter = 1;  // ticks since the last budget step
    uint64_t m_incomingCarry = 0;
    uint64_t m_outgoingCarry = 0;
    platform::EventLoop* m_loop = nullptr;
    platform::EventLoop::TimerId m_timer = 0;
    platform::EventLoop::TimerId m_dueStep = 0;
    bool m_stepping = false;  // the running timer is the 50 ms one
    // The second tick runs from the timer on the loop's thread only: nothing needs a lock. A
    // modal loop inside it meets the timer again; budget steps then go on (the network stays
    // alive under a dialog), but the second tick does not start again inside itself.
    bool m_inSecondTick = false;
    uint32_t m_incomingLimit = 500000;
    uint32_t m_outgoingLimit = 500000;
    bool m_incomingEnabled = false;
    bool m_outgoingEnabled = false;
    IDatagramBudget* m_datagram = nullptr;
    ISecondTick* m_secondTick = nullptr;
    CQuotaShares m_shares;
};
