#include "core/IdleRegistry.h"

namespace {
// Trivially destructible, so clients that are global objects may leave it at any point of exit.
WalkList<CIdleClient> g_idleClients;
}  // namespace

CIdleClient::~CIdleClient() { g_idleClients.Remove(m_link); }

void RegisterIdleClient(CIdleClient* client, bool add, bool once) {
    if (!client) return;
    if (add) {
        g_idleClients.PushFront(client->m_link);
        client->m_once = once;
    } else {
        g_idleClients.Remove(client->m_link);
    }
}

void RunIdleClients() {
    WalkList<CIdleClient>::Walk walk(g_idleClients);
    while (auto* link = walk.Take()) {
        CIdleClient* client = link->Owner();
        if (client->m_once) g_idleClients.Remove(*link);
        client->OnIdle();  // may remove or destroy any client; the walk's cursor is kept valid
    }
}
