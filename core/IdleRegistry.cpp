/*
 * Keeps idle clients in one intrusive list and calls them in turn; a client's destructor unlinks
 * its hook, so none outlives its owner.
 */
#include "core/IdleRegistry.h"

namespace {
CWalkList g_idleClients;
}  // namespace

CIdleClient::~CIdleClient() {
    g_idleClients.Remove(&m_link);
}

void RegisterIdleClient(CIdleClient* client, bool add, bool once) {
    if (!client) return;
    if (add) {
        if (!client->m_link.InList()) g_idleClients.PushFront(&client->m_link);
        client->m_once = once;
    } else {
        g_idleClients.Remove(&client->m_link);
    }
}

void RunIdleClients() {
    CWalkList::Position walk(g_idleClients);
    while (auto* link = walk.Take()) {
        CIdleClient* client = static_cast<CIdleClient::Hook*>(link)->owner;
        // Unlinking before the call lets OnIdle register the client again or destroy it.
        if (client->m_once) g_idleClients.Remove(link);
        client->OnIdle();  // may remove or destroy any client; the walk's cursor is kept valid
    }
}
