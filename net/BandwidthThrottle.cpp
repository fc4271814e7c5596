#include "net/BandwidthThrottle.h"

#include <algorithm>
#include <array>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "net/AsyncConnection.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "platform/Clock.h"

namespace {

constexpr uint64_t kMinStepMs = 20;
constexpr uint64_t kMaxStepMs = 1000;
// The general classes in the order every share walks them.
constexpr QuotaClass kGeneralOrder[] = {QuotaClass::Uploads, QuotaClass::Downloads,
                                        QuotaClass::Uplink, QuotaClass::OpenNap};

// The general classes are limited when their direction is enabled; the peer network's links and
// secondaries always; every other class never.
bool Throttled(QuotaClass quotaClass, bool enabled) {
    switch (quotaClass) {
        case QuotaClass::Downloads:
        case QuotaClass::Uploads:
        case QuotaClass::OpenNap:
        case QuotaClass::Uplink:
            return enabled;
        case QuotaClass::Secondaries:
        case QuotaClass::PrimaryLinks:
            return true;
        default:
            return false;
    }
}

struct ClassBudget {
    QuotaClass quotaClass;
    uint64_t bytes;
};
// The general classes' parts of a step's budget, in kGeneralOrder: a quarter each, the downloads
// taking what the division leaves over.
std::array<ClassBudget, 4> GeneralBudgets(uint64_t general) {
    const uint64_t quarter = general >> 2;
    return {{{QuotaClass::Uploads, quarter},
             {QuotaClass::Downloads, general - 3 * quarter},
             {QuotaClass::Uplink, quarter},
             {QuotaClass::OpenNap, quarter}}};
}

// What is left after the leftovers found nobody starved still holds the parts of the classes
// without members. Those go to the connections of the other classes all the same, starved or
// not: one that could not spend its whole allowance before the step would otherwise get only its
// own class's part, and a download alone would run at a quarter of the rate. The unspent
// allowances in the rest stay the carry, as before. Returns what was given.
template <class Share>
uint64_t Unclaimed(uint64_t left, uint64_t unclaimed, Share share) {
    const uint64_t offered = std::min(left, unclaimed);
    return offered == 0 ? 0 : offered - share(offered);
}

// Receiving reserves half again as much as sending for a primary.
uint64_t HalfAgain(uint64_t bytes) {
    return (3 * bytes) >> 1;
}

}  // namespace

CBandwidthThrottle::CBandwidthThrottle()
    : m_lastSecondTick(platform::NowMs()), m_lastBudgetTick(m_lastSecondTick) {}

CBandwidthThrottle::~CBandwidthThrottle() {
    if (!m_loop) return;
    if (m_timer != 0) m_loop->KillTimer(m_timer);
    if (m_dueStep != 0) m_loop->KillTimer(m_dueStep);
}

void CBandwidthThrottle::StartTimer(platform::EventLoop& loop) {
    if (m_loop) return;
    m_loop = &loop;
    ArmTimer(StepsHaveWork());
}

void CBandwidthThrottle::WakeSteps() {
    ArmTimer(true);
}

void CBandwidthThrottle::SetDatagramSocket(IDatagramBudget* socket) {
    m_datagram = socket;
    if (StepsHaveWork()) ArmTimer(true);
}

bool CBandwidthThrottle::StepsHaveWork() const {
    const CSocketManager* manager = services().socketManager;
    return (manager && manager->NeedsBudgetSteps()) ||
           (m_datagram && m_datagram->IsWaitingForBudget());
}

uint64_t CBandwidthThrottle::TimerPeriodMs() const {
    if (m_timer == 0) return 0;
    return m_stepping ? kTimerMs : kIdleTimerMs;
}

void CBandwidthThrottle::ArmTimer(bool stepping) {
    if (!m_loop) return;
    if (m_timer != 0 && stepping == m_stepping) return;
    if (m_timer != 0) m_loop->KillTimer(m_timer);
    m_timer = 0;
    m_stepping = stepping;
    if (!stepping) {
        ArmIdleTimer();
        return;
    }
    // A fresh rhythm: the next budget step counts the ticks from here, not the idle spell. A
    // step the idle spell left due runs first, on the loop's next pass (not inside whoever woke
    // the steps), for one step's time: what waits after a quiet spell, the results of a search
    // above all, goes at once instead of counter-limit ticks later, and no more bytes flow than
    // the steps would have given.
    m_counter = 1;
    const uint64_t now = platform::NowMs();
    if (now >= m_lastBudgetTick + StepPeriodMs() && m_dueStep == 0) {
        m_dueStep = m_loop->SetOneShot(0, [this] { RunDueStep(); });
    } else if (m_dueStep == 0) {
        m_lastBudgetTick = now;
    }
    m_timer = m_loop->SetTimer(kTimerMs, [this] { OnTimer(); });
}

uint64_t CBandwidthThrottle::StepPeriodMs() const {
    return static_cast<uint64_t>(std::max(m_counterLimit, int32_t{1})) * kTimerMs;
}

void CBandwidthThrottle::RunDueStep() {
    m_dueStep = 0;
    if (g_appClosing) return;
    const uint64_t now = platform::NowMs();
    const uint64_t elapsed = std::clamp(now - m_lastBudgetTick, kMinStepMs, StepPeriodMs());
    m_counter = 1;
    m_lastBudgetTick = now;
    ComputeBudgets(elapsed);
}

// Due on the next boundary of the clock's second, so every tick sees a new second.
void CBandwidthThrottle::ArmIdleTimer() {
    const uint64_t now = platform::NowMs();
    m_timer = m_loop->SetOneShot(kIdleTimerMs - now % kIdleTimerMs, [this] {
        m_timer = 0;
        if (!g_appClosing) RunSecondTick(platform::NowMs());
        // The second tick may have registered a connection, which armed the 50 ms timer.
        if (m_timer == 0 && !m_stepping) ArmIdleTimer();
    });
}

CBandwidthThrottle::Limits CBandwidthThrottle::MinimumLimits(bool primary, uint32_t primaryLimit) {
    if (!primary) return {kMinimumLimit, kMinimumLimit};
    const uint64_t reservation = uint64_t{primaryLimit} + kMinimumLimit;
    return {HalfAgain(reservation), reservation};
}

void CBandwidthThrottle::LoadSettings() {
    m_counterLimit = ReadSetting(kCounterLimit);
    IPeerBandwidth* peer = services().peerBandwidth;
    const Limits least = peer ? MinimumLimits(peer->IsPrimary(), peer->PrimaryBandwidthLimit())
                              : MinimumLimits(false, 0);
    m_incomingLimit = Saturate32(
        std::max<uint64_t>(static_cast<uint32_t>(ReadSetting(kIncomingLimit)), least.incoming));
    m_outgoingLimit = Saturate32(
        std::max<uint64_t>(static_cast<uint32_t>(ReadSetting(kOutgoingLimit)), least.outgoing));
    m_incomingEnabled = ReadSetting(kIncomingEnabled);
    m_outgoingEnabled = ReadSetting(kOutgoingEnabled);
    if (services().socketManager) services().socketManager->ApplyThrottleFlags();
    if (m_datagram) {
        m_datagram->ClearBlocking();
        m_datagram->Flush();
        m_datagram->Receive();
        m_datagram->StartBudget();
        m_datagram->Flush();
        m_datagram->Receive();
    }
}

void CBandwidthThrottle::SetThrottleFlags(CAsyncConnection& c) {
    c.SendQuota().throttled = Throttled(c.SendQuota().quotaClass, m_outgoingEnabled);
    c.ReceiveQuota().throttled = Throttled(c.ReceiveQuota().quotaClass, m_incomingEnabled);
    if (services().socketManager) services().socketManager->NoteThrottleFlags(&c);
}

void CBandwidthThrottle::OnTimer() {
    if (g_appClosing) return;
    uint64_t now = platform::NowMs();
    if (m_counter < m_counterLimit) {
        ++m_counter;
    } else {
        uint64_t elapsed = std::clamp(now - m_lastBudgetTick, kMinStepMs, kMaxStepMs);
        m_counter = 1;
        m_lastBudgetTick = now;
        ComputeBudgets(elapsed);
    }
    // The main window's job waits for the main window.
    if (!g_appClosing) RunSecondTick(now);
    if (!StepsHaveWork()) ArmTimer(false);
}

void CBandwidthThrottle::RunSecondTick(uint64_t now) {
    if (!m_secondTick || m_inSecondTick || now / 1000 <= m_lastSecondTick / 1000) return;
    m_lastSecondTick = now;
    m_inSecondTick = true;
    m_secondTick->OnSecondTick();
    m_inSecondTick = false;
}

// All arithmetic in 64 bits, subtractions stopping at 0: a limit above 4 MB/s times a second
// of elapsed time does not fit 32 bits.
void CBandwidthThrottle::ComputeBudgets(uint64_t elapsedMs) {
    // Without a peer network engine the budgets are those of a secondary: the connections that
    // wait for allowance must still get it.
    IPeerBandwidth* peer = services().peerBandwidth;
    const bool primary = peer && peer->IsPrimary();
    uint64_t in = MulDiv(m_incomingLimit, elapsedMs, 1000);
    uint64_t out = MulDiv(m_outgoingLimit, elapsedMs, 1000);
    const uint64_t reservation = peer ? MulDiv(peer->PrimaryBandwidthLimit(), elapsedMs, 1000) : 0;
    const uint64_t secondaries = peer ? MulDiv(peer->SecondaryRate(), elapsedMs, 1000) : 0;
    StepBudgets receiving{0, HalfAgain(reservation), HalfAgain(secondaries)};
    StepBudgets sending{0, reservation, secondaries};
    // At least 2 bytes per millisecond always flow.
    if (primary) {
        in = std::max(in, receiving.reservation + 2 * elapsedMs);
        out = std::max(out, sending.reservation + 2 * elapsedMs);
        receiving.general = in - receiving.reservation;
        sending.general = out - sending.reservation;
    } else {
        in = std::max(in, 2 * elapsedMs);
        out = std::max(out, 2 * elapsedMs);
        receiving.general = in;
        sending.general = out;
    }
    m_incomingCarry = std::min(m_incomingCarry, in);
    m_outgoingCarry = std::min(m_outgoingCarry, out);
    if (services().socketManager) {
        m_shares.Collect(*services().socketManager);
        ShareReceiving(primary, receiving);
        ShareSending(primary, sending);
        services().socketManager->ReplayDeferredReads();
        services().socketManager->ReplayDeferredWrites();
    }
    if (m_datagram && m_datagram->IsWaitingForBudget()) m_datagram->Flush();
}

// Receiving passes the running remainder from class to class.
void CBandwidthThrottle::ShareReceiving(bool primary, const StepBudgets& budgets) {
    uint64_t remainder = m_incomingCarry;
    if (primary) {
        remainder = m_shares.ShareReceiveBudget(
            QuotaClass::PrimaryLinks, SaturatingSub(budgets.reservation, budgets.secondaries),
            remainder);
        remainder =
            m_shares.ShareReceiveBudget(QuotaClass::Secondaries, budgets.secondaries, remainder);
        if (remainder > 0)
            remainder = m_shares.ShareReceiveLeftover(QuotaClass::PrimaryLinks, remainder);
    }
    if (m_incomingEnabled) {
        uint64_t unclaimed = 0;
        for (const ClassBudget& b : GeneralBudgets(budgets.general)) {
            if (m_shares.ReceiveCount(b.quotaClass) == 0) unclaimed += b.bytes;
            remainder = m_shares.ShareReceiveBudget(b.quotaClass, b.bytes, remainder);
        }
        for (QuotaClass c : kGeneralOrder) remainder = m_shares.ShareReceiveLeftover(c, remainder);
        remainder -= Unclaimed(remainder, unclaimed, [this](uint64_t bytes) {
            return m_shares.ShareReceiveSpare(kGeneralOrder, bytes);
        });
    }
    m_incomingCarry = remainder;
}

// Sending shares each class's budget with no carry and adds up what is left.
void CBandwidthThrottle::ShareSending(bool primary, const StepBudgets& budgets) {
    uint64_t spare = m_outgoingCarry;
    if (primary) {
        const uint64_t half = budgets.secondaries / 2;
        const uint64_t linksLeft = m_shares.ShareSendBudget(
            QuotaClass::PrimaryLinks, SaturatingSub(budgets.reservation, budgets.secondaries),
            spare);
        // The datagram socket takes the other half of the secondaries' part and what the links
        // left.
        const uint64_t givenBack =
            m_datagram ? m_datagram->RefillBudget(half, linksLeft) : half + linksLeft;
        if (givenBack == 0) {
            spare = m_shares.ShareSendBudget(QuotaClass::Secondaries, half, 0);
            if (spare > 0 && m_datagram) {
                const uint64_t take = std::min(spare, half);
                m_datagram->AddBudget(take);
                spare -= take;
            }
        } else {
            spare = m_shares.ShareSendBudget(QuotaClass::Secondaries, half, givenBack);
            if (spare > 0) spare = m_shares.ShareSendLeftover(QuotaClass::PrimaryLinks, spare);
        }
    }
    if (m_outgoingEnabled) {
        uint64_t unclaimed = 0;
        for (const ClassBudget& b : GeneralBudgets(budgets.general)) {
            if (m_shares.SendCount(b.quotaClass) == 0) unclaimed += b.bytes;
            spare += m_shares.ShareSendBudget(b.quotaClass, b.bytes, 0);
        }
        for (QuotaClass c : kGeneralOrder) spare = m_shares.ShareSendLeftover(c, spare);
        spare -= Unclaimed(spare, unclaimed, [this](uint64_t bytes) {
            return m_shares.ShareSendSpare(kGeneralOrder, bytes);
        });
    }
    m_outgoingCarry = spare;
}
