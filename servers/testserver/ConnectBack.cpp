/*
 * Makes outgoing TCP connects whose only result is whether they succeeded. Call starts one and
 * files it in m_calls under its socket; the connect event or the timer, whichever comes first,
 * leads to Finish, which reports through m_done. Since Finish removes the entry, the later of the
 * two finds nothing and a call is reported once.
 */
#include "servers/testserver/ConnectBack.h"

#include <utility>

CConnectBack::CConnectBack(platform::EventLoop& loop, Done done)
    : m_loop(loop), m_done(std::move(done)) {}

// Calls still pending are dropped without a report to m_done.
CConnectBack::~CConnectBack() {
    for (const auto& [socket, call] : m_calls) {
        m_loop.KillTimer(call.deadline);
        platform::CloseSocket(socket);
    }
}

void CConnectBack::Call(uint32_t fromIpNet, uint32_t ipNet, uint16_t port) {
    // This and the other failures to start are reported from inside Call, so m_done can run before
    // Call returns.
    if (m_calls.size() >= kMaxCalls) return m_done(ipNet, port, false);
    int err = 0;
    const platform::SocketHandle s = platform::CreateTcpSocket(err);
    if (s == platform::kInvalidSocket) return m_done(ipNet, port, false);
    // From the address the caller reached, so it sees the server it tested call back.
    if (!platform::BindSocket(s, fromIpNet, 0, err) ||
        !platform::SetSocketCallback(s,
                                     [this, s](uint32_t word) {
                                         if (platform::EventOf(word) & platform::kFdConnect)
                                             Finish(s, platform::ErrorOf(word) == 0);
                                     }) ||
        !platform::SelectSocket(s, platform::kFdConnect, err) ||
        !platform::ConnectSocket(s, ipNet, port, err)) {
        platform::CloseSocket(s);
        return m_done(ipNet, port, false);
    }
    Pending call{ipNet, port, 0};
    call.deadline = m_loop.SetOneShot(kCallMs, [this, s] { Finish(s, false); });
    m_calls.emplace(s, call);
}

void CConnectBack::Finish(platform::SocketHandle socket, bool connected) {
    auto it = m_calls.find(socket);
    if (it == m_calls.end()) return;
    // Copied and erased before m_done runs, so Active no longer counts this call and its place is
    // free for a new one.
    const Pending call = it->second;
    m_calls.erase(it);
    m_loop.KillTimer(call.deadline);
    platform::CloseSocket(socket);
    m_done(call.ip, call.port, connected);
}
