/*
 * Keeps the listening port and the list of callers still negotiating. The listener calls Accept,
 * which puts each caller into a new negotiator; from then on the negotiator runs on its own events
 * and takes itself out of the list through Remove when it is destroyed. SetListenPort swaps
 * listeners without touching that list.
 */
#include "net/IncomingConnections.h"

#include <algorithm>
#include <string>

#include "net/IncomingListener.h"
#include "net/IncomingNegotiator.h"
#include "net/NetworkManager.h"
#include "net/UserNotice.h"

CIncomingConnections::CIncomingConnections() = default;

CIncomingConnections::~CIncomingConnections() {
    // The listener goes first, so no new caller can join while the list is emptied.
    m_listener.reset();
    // Each negotiator takes itself out of the list as it goes.
    while (!m_pending.empty()) delete m_pending.back();
}

CIncomingNegotiator* CIncomingConnections::NewNegotiator() {
    return new CIncomingNegotiator(*this);
}

bool CIncomingConnections::SetListenPort(uint16_t port) {
    if (!m_listener) m_listener = std::make_unique<CIncomingListener>(*this);
    if (port == 0) {
        m_listener->Close("");
        SetListeningPort(0);
        return true;
    }
    // The state is checked too: a listener that has stopped listening is replaced even when the
    // port number is the same.
    if (port == m_listeningPort && m_listener->State() == ConnState::Listening) return true;
    auto next = std::make_unique<CIncomingListener>(*this);
    int error = 0;
    if (!next->Listen(port, &error)) {
        ShowPortRefused(kTextNoListen, port, error, kTextKeepsListening, m_listeningPort,
                        kTextPassiveMode);
        return false;
    }
    // The old listener's socket closes with it; callers it accepted stay.
    m_listener = std::move(next);
    SetListeningPort(port);
    return true;
}

void CIncomingConnections::SetListeningPort(uint16_t port) {
    if (port == m_listeningPort) return;
    // Stored before the call, so a network that asks for the port while being told reads the new
    // one.
    m_listeningPort = port;
    if (CNetworkManager* networks = services().networkManager) networks->OnListenPortChanged();
}

void CIncomingConnections::Accept() {
    // The oldest goes when its close is delivered.
    if (m_pending.size() > kDropOldestAbove) m_pending.front()->Close("Error Negotiating 270");
    // With 1001 waiting, the oldest is told to close and the new caller still joins, making 1002
    // until that close is delivered. At 1024 the new caller is accepted and dropped at once.
    CIncomingNegotiator* n = NewNegotiator();
    bool accepted = m_listener && m_listener->AcceptInto(*n);
    if (accepted && m_testWait.Take(n->GetRemoteIp())) accepted = false;
    if (accepted && m_pending.size() < kMaxPending)
        m_pending.push_back(n);
    else
        delete n;
}

void CIncomingConnections::CheckTimeouts() {
    // Closing queues the close; nothing leaves the list during the walk.
    for (CIncomingNegotiator* n : std::vector<CIncomingNegotiator*>(m_pending)) n->CheckTimeout();
}

void CIncomingConnections::Remove(CIncomingNegotiator* negotiator) {
    auto it = std::find(m_pending.begin(), m_pending.end(), negotiator);
    // A negotiator that Accept deletes without listing it also comes through here, so not finding
    // it is normal.
    if (it != m_pending.end()) m_pending.erase(it);
}
