/*
 * Takes a bootstrap entry's host and port to an address or, when the proxy resolves names, to the
 * entry's index. Start either answers the owning cache at once or leaves a lookup running that
 * ends in Connect or OnClose. m_active marks that running lookup.
 */
#include "peernet/HostCacheQuery.h"

#include "net/NetText.h"
#include "net/SocketManager.h"
#include "peernet/HostCache.h"

namespace {
constexpr int kProxyResolvesNames = 3;
}

void CHostCacheQuery::Start(std::string_view hostAndPort, size_t entryIndex) {
    Reset();
    m_active = false;
    CSocketManager* sockets = services().socketManager;
    if (sockets && sockets->Proxy().type == kProxyResolvesNames) {
        size_t colon = hostAndPort.rfind(':');
        uint16_t port = 0;
        if (colon == std::string_view::npos || !ParsePort(hostAndPort.substr(colon + 1), port)) {
            m_owner.OnCacheHostQueryFailed();
            return;
        }
        m_owner.OnCacheHostNamed(entryIndex, port);
        return;
    }
    m_active = true;
    // A numeric address comes straight back through Connect; a name once it is looked up.
    ConnectTo(hostAndPort, 0);
}

void CHostCacheQuery::Abort() {
    m_active = false;
    Reset();
}

void CHostCacheQuery::Connect(uint32_t ipNet, uint16_t port) {
    // Cleared before Reset, so an OnClose from here on reports no failure.
    m_active = false;
    Reset();
    OnStatusChanged();
    m_owner.OnCacheHostResolved(ipNet, port);
}

void CHostCacheQuery::OnClose() {
    if (m_active) {
        m_active = false;
        m_owner.OnCacheHostQueryFailed();
    }
}
