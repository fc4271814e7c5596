#include "net/QuotaShares.h"

#include "net/SocketManager.h"

uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
    unsigned __int128 v = static_cast<unsigned __int128>(a) * b / c;
    return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}

void CQuotaShares::Collect(const CSocketManager& manager) {
    for (auto& g : m_send) g.clear();
    for (auto& g : m_receive) g.clear();
    m_visited = 0;
    manager.ForEachThrottled([this](CAsyncConnection& c) {
        ++m_visited;
        if (c.State() != ConnState::Connected) return;
        ConnectionQuota& send = c.SendQuota();
        if (Group* g = send.throttled ? Find(m_send, send.quotaClass) : nullptr)
            g->push_back(&send);
        ConnectionQuota& receive = c.ReceiveQuota();
        if (Group* g = receive.throttled ? Find(m_receive, receive.quotaClass) : nullptr)
            g->push_back(&receive);
    });
}

size_t CQuotaShares::SendCount(QuotaClass quotaClass) const {
    const Group* g = Find(m_send, quotaClass);
    return g ? g->size() : 0;
}

size_t CQuotaShares::ReceiveCount(QuotaClass quotaClass) const {
    const Group* g = Find(m_receive, quotaClass);
    return g ? g->size() : 0;
}

uint64_t CQuotaShares::ShareBudget(Group* group, uint64_t budget, uint64_t carry) {
    if (budget == 0) return 0;
    if (!group) return budget + carry;
    uint64_t totalWeight = 0, spare = carry, starvedWeight = 0;
    for (const ConnectionQuota* q : *group) {
        totalWeight += q->weight;
        spare += q->allowance;
        if (q->allowance == 0) starvedWeight += q->weight;
    }
    if (totalWeight == 0) return budget + spare;
    for (ConnectionQuota* q : *group) {
        uint64_t share = MulDiv(q->weight, budget, totalWeight);
        if (q->allowance == 0) {
            if (starvedWeight != 0) share += MulDiv(q->weight, spare, starvedWeight);
            q->starvedWeight = Saturate32(starvedWeight);
        } else {
            q->starvedWeight = 0;
        }
        q->allowance = Saturate32(share);
    }
    return starvedWeight == 0 ? spare : 0;
}

uint64_t CQuotaShares::ShareLeftover(Group* group, uint64_t bytes) {
    if (!group) return bytes;
    bool taken = false;
    for (ConnectionQuota* q : *group) {
        if (q->starvedWeight == 0) continue;
        q->allowance =
            Saturate32(uint64_t{q->allowance} + MulDiv(q->weight, bytes, q->starvedWeight));
        q->starvedWeight = 0;
        taken = true;
    }
    return taken ? 0 : bytes;
}

uint64_t CQuotaShares::ShareSendBudget(QuotaClass quotaClass, uint64_t budget, uint64_t carry) {
    return ShareBudget(Find(m_send, quotaClass), budget, carry);
}

uint64_t CQuotaShares::ShareReceiveBudget(QuotaClass quotaClass, uint64_t budget, uint64_t carry) {
    return ShareBudget(Find(m_receive, quotaClass), budget, carry);
}

uint64_t CQuotaShares::ShareSendLeftover(QuotaClass quotaClass, uint64_t bytes) {
    return ShareLeftover(Find(m_send, quotaClass), bytes);
}

uint64_t CQuotaShares::ShareReceiveLeftover(QuotaClass quotaClass, uint64_t bytes) {
    return ShareLeftover(Find(m_receive, quotaClass), bytes);
}
