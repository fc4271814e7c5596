#include "core/TickRegistry.h"

#include "platform/Clock.h"

namespace {

CWalkList g_tickClients;

// The loop the timer was set on. The timer is only trusted, and only killed, while that loop is
// still the main loop: a loop clears itself as the main loop when it is destroyed.
platform::EventLoop* g_timerLoop = nullptr;
platform::EventLoop::TimerId g_timerId = 0;

constexpr uint64_t kTickMs = 1000;

bool TimerAlive() {
    platform::EventLoop* loop = platform::MainLoop();
    return g_timerId != 0 && loop && loop == g_timerLoop && loop->HasTimer(g_timerId);
}

// Due on the boundaries of the clock's seconds, where the throttle's idle timer is due too: an
// idle client wakes once a second for both. The next one is armed first, so a nested loop inside
// a tick finds it.
void ArmNextTick(platform::EventLoop* loop) {
    g_timerId = loop->SetOneShot(kTickMs - platform::NowMs() % kTickMs, [loop] {
        ArmNextTick(loop);
        CTickRegistry::OnTimer();
    });
    g_timerLoop = loop;
}

void StartTimer() {
    if (TimerAlive()) return;
    platform::EventLoop* loop = platform::MainLoop();
    if (!loop) {
        g_timerId = 0;
        g_timerLoop = nullptr;
        return;
    }
    ArmNextTick(loop);
}

void StopTimer() {
    if (TimerAlive()) g_timerLoop->KillTimer(g_timerId);
    g_timerId = 0;
    g_timerLoop = nullptr;
}

}  // namespace

CTickClient::~CTickClient() {
    if (g_tickClients.Empty())
        StopTimer();
    else
        g_tickClients.Remove(&m_link);
}

void CTickRegistry::Register(CTickClient* client, uint32_t firstDelaySec, uint32_t periodSec,
                             bool keepPeriod) {
    StartTimer();
    if (!client) return;
    if (periodSec == 0 && firstDelaySec == 0) {
        Unregister(client);
        return;
    }
    // A first delay with no period is a single call after the delay (the period stays 0).
    if (!client->m_link.InList()) g_tickClients.PushFront(&client->m_link);
    client->m_countdown = firstDelaySec != 0 ? firstDelaySec : periodSec;
    if (!keepPeriod) client->m_period = periodSec;
}

void CTickRegistry::Unregister(CTickClient* client) {
    if (!client) return;
    client->m_countdown = 0;
    client->m_period = 0;
    g_tickClients.Remove(&client->m_link);
}

void CTickRegistry::OnTimer() {
    CWalkList::Position walk(g_tickClients);
    while (auto* link = walk.Take()) {
        CTickClient* client = static_cast<CTickClient::Hook*>(link)->owner;
        if (client->m_countdown == 0) continue;
        if (--client->m_countdown != 0) continue;
        client->m_countdown = client->m_period;
        if (client->m_period == 0) g_tickClients.Remove(link);
        client->OnTick();  // may remove or destroy any client; the walk's cursor is kept valid
    }
}

platform::EventLoop::TimerId CTickRegistry::TimerId() {
    return TimerAlive() ? g_timerId : 0;
}
