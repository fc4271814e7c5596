/*
 * Passes each accept event of the listening socket on to the owning CIncomingConnections, clearing
 * the class and throttle flag of both quotas at construction and again before each accept.
 */
#include "net/IncomingListener.h"

#include "net/IncomingConnections.h"

namespace {
void ClearQuota(ConnectionQuota& q) {
    q.quotaClass = QuotaClass::None;
    q.throttled = false;
}
}  // namespace

CIncomingListener::CIncomingListener(CIncomingConnections& owner) : m_owner(owner) {
    ClearQuota(SendQuota());
    ClearQuota(ReceiveQuota());
    SendQuota().category = 0;
    ReceiveQuota().category = 0;
}

CIncomingListener::~CIncomingListener() = default;

void CIncomingListener::OnAccept() {
    ClearQuota(SendQuota());
    ClearQuota(ReceiveQuota());
    m_owner.Accept();
}
