#include "net/BandwidthThrottle.h"

#include <algorithm>
#include <chrono>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "net/AsyncConnection.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "platform/Clock.h"

namespace {

constexpr uint64_t kMinStepMs = 20;
constexpr uint64_t kMaxStepMs = 1000;

// Limits in bytes a second; the counter in timer ticks between two budgets.
constexpr IntSetting kIncomingLimit{"BandwidthThrottle_IncomingLimit",
                                    int32_t{CBandwidthThrottle::kDefaultLimit}, 0, INT32_MAX};
constexpr IntSetting kOutgoingLimit{"BandwidthThrottle_OutgoingLimit",
                                    int32_t{CBandwidthThrottle::kDefaultLimit}, 0, INT32_MAX};
constexpr IntSetting kCounterLimit{"BandwidthThrottle_CounterLimit", 4, 0,
                                   CBandwidthThrottle::kMaxCounterLimit};
constexpr BoolSetting kIncomingEnabled{"BandwidthThrottle_IncomingEnabled", false};
constexpr BoolSetting kOutgoingEnabled{"BandwidthThrottle_OutgoingEnabled", false};

// Classes 1, 2, 5 and 7 are limited when their direction is enabled; the peer network's links
// (8) and secondaries (6) always; every other class never.
bool Throttled(int quotaClass, bool enabled) {
    switch (quotaClass) {
        case 1:
        case 2:
        case 5:
        case 7:
            return enabled;
        case 6:
        case 8:
            return true;
        default:
            return false;
    }
}

}  // namespace

CBandwidthThrottle::CBandwidthThrottle()
    : m_lastSecondTick(platform::NowMs()), m_lastBudgetTick(m_lastSecondTick) {}

CBandwidthThrottle::~CBandwidthThrottle() {
    if (m_timer != 0 && m_loop) m_loop->KillTimer(m_timer);
}

IPeerBandwidth* CBandwidthThrottle::PeerNet() {
    if (!g_networkManager) return nullptr;
    return dynamic_cast<IPeerBandwidth*>(g_networkManager->FindPeerNet());
}

void CBandwidthThrottle::StartTimer(platform::EventLoop& loop) {
    if (m_timer != 0) return;
    m_loop = &loop;
    m_timer = loop.SetTimer(kTimerMs, [this] { OnTimer(); });
}

void CBandwidthThrottle::LoadSettings() {
    uint64_t in = static_cast<uint32_t>(ReadSetting(kIncomingLimit));
    uint64_t out = static_cast<uint32_t>(ReadSetting(kOutgoingLimit));
    m_counterLimit = ReadSetting(kCounterLimit);
    IPeerBandwidth* peer = PeerNet();
    if (peer && peer->IsPrimary()) {
        uint64_t a = uint64_t{peer->PrimaryBandwidthLimit()} + kMinimumLimit;
        in = std::max(in, (3 * a) >> 1);
        out = std::max(out, a);
    }
    m_incomingLimit = Saturate32(std::max<uint64_t>(in, kMinimumLimit));
    m_outgoingLimit = Saturate32(std::max<uint64_t>(out, kMinimumLimit));
    m_incomingEnabled = ReadSetting(kIncomingEnabled);
    m_outgoingEnabled = ReadSetting(kOutgoingEnabled);
    if (g_socketManager) g_socketManager->ApplyThrottleFlags();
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
}

void CBandwidthThrottle::OnTimer() {
    if (g_appClosing) return;
    std::unique_lock<std::recursive_timed_mutex> lock(m_mutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(10))) return;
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
    if (!g_appClosing && m_secondTick && now / 1000 > m_lastSecondTick / 1000) {
        m_lastSecondTick = now;
        m_secondTick->OnSecondTick();
    }
}

// All arithmetic in 64 bits, subtractions stopping at 0: a limit above 4 MB/s times a second
// of elapsed time does not fit 32 bits.
void CBandwidthThrottle::ComputeBudgets(uint64_t t) {
    // Without a peer network engine the budgets are those of a secondary: the connections that
    // wait for allowance must still get it.
    IPeerBandwidth* peer = PeerNet();
    bool primary = peer && peer->IsPrimary();
    uint64_t in = MulDiv(m_incomingLimit, t, 1000);
    uint64_t out = MulDiv(m_outgoingLimit, t, 1000);
    uint64_t a = peer ? MulDiv(peer->PrimaryBandwidthLimit(), t, 1000) : 0;
    uint64_t s = peer ? MulDiv(peer->SecondaryRate(), t, 1000) : 0;
    uint64_t a3h = (3 * a) >> 1;
    uint64_t generalIn, generalOut;
    if (primary) {
        in = std::max(in, a3h + 2 * t);
        out = std::max(out, a + 2 * t);
        generalIn = in - a3h;
        generalOut = out - a;
    } else {
        in = std::max(in, 2 * t);
        out = std::max(out, 2 * t);
        generalIn = in;
        generalOut = out;
    }
    m_incomingCarry = std::min(m_incomingCarry, in);
    m_outgoingCarry = std::min(m_outgoingCarry, out);
    if (g_socketManager) {
        m_shares.Collect(*g_socketManager);
        ShareReceiving(primary, a3h, (3 * s) >> 1, generalIn);
        ShareSending(primary, a, s, generalOut);
        g_socketManager->ReplayDeferredReads();
        g_socketManager->ReplayDeferredWrites();
    }
    if (m_datagram && m_datagram->IsWaitingForBudget()) m_datagram->Flush();
}

// Receiving passes the running remainder from class to class.
void CBandwidthThrottle::ShareReceiving(bool primary, uint64_t a3h, uint64_t s3h,
                                        uint64_t general) {
    uint64_t c = m_incomingCarry;
    if (primary) {
        c = m_shares.ShareReceiveBudget(8, SaturatingSub(a3h, s3h), c);
        c = m_shares.ShareReceiveBudget(6, s3h, c);
        if (c > 0) c = m_shares.ShareReceiveLeftover(8, c);
    }
    if (m_incomingEnabled) {
        uint64_t q = general >> 2;
        c = m_shares.ShareReceiveBudget(2, q, c);
        c = m_shares.ShareReceiveBudget(1, general - 3 * q, c);
        c = m_shares.ShareReceiveBudget(7, q, c);
        c = m_shares.ShareReceiveBudget(5, q, c);
        for (int cls : {2, 1, 7, 5}) c = m_shares.ShareReceiveLeftover(cls, c);
    }
    m_incomingCarry = c;
}

// Sending shares each class's budget with no carry and adds up what is left.
void CBandwidthThrottle::ShareSending(bool primary, uint64_t a, uint64_t s, uint64_t general) {
    uint64_t e = m_outgoingCarry;
    if (primary) {
        uint64_t half = s / 2;
        uint64_t x = m_shares.ShareSendBudget(8, SaturatingSub(a, s), e);
        uint64_t r = m_datagram ? m_datagram->RefillBudget(half, x) : half + x;
        if (r == 0) {
            e = m_shares.ShareSendBudget(6, half, 0);
            if (e > 0 && m_datagram) {
                uint64_t take = std::min(e, half);
                m_datagram->AddBudget(take);
                e -= take;
            }
        } else {
            e = m_shares.ShareSendBudget(6, half, r);
            if (e > 0) e = m_shares.ShareSendLeftover(8, e);
        }
    }
    if (m_outgoingEnabled) {
        uint64_t q = general >> 2;
        e += m_shares.ShareSendBudget(2, q, 0);
        e += m_shares.ShareSendBudget(1, general - 3 * q, 0);
        e += m_shares.ShareSendBudget(7, q, 0);
        e += m_shares.ShareSendBudget(5, q, 0);
        for (int cls : {2, 1, 7, 5}) e = m_shares.ShareSendLeftover(cls, e);
    }
    m_outgoingCarry = e;
}
