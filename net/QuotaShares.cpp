#include "net/QuotaShares.h"

#include "net/SocketManager.h"

namespace {
const std::vector<ConnectionQuota*> kNoGroup;
}  // namespace

uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
    unsigned __int128 v = static_cast<unsigned __int128>(a) * b / c;
    return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}

void CQuotaShares::Collect(const CSocketManager& manager) {
    for (auto& g : m_send) g.clear();
    for (auto& g : m_receive) g.clear();
    // The connected and listening connections stand first: the walk ends at the first idle one.
    manager.ForEachActive([this](CAsyncConnection& c) {
        if (c.State() != ConnState::Connected) return;
        ConnectionQuota& s = c.SendQuota();
        if (s.throttled && s.quotaClass >= 0 && s.quotaClass < kClasses)
            m_send[s.quotaClass].push_back(&s);
        ConnectionQuota& r = c.ReceiveQuota();
        if (r.throttled && r.quotaClass >= 0 && r.quotaClass < kClasses)
            m_receive[r.quotaClass].push_back(&r);
    });
}

const std::vector<ConnectionQuota*>& CQuotaShares::Group(const Groups& groups, int quotaClass) {
    if (quotaClass < 0 || quotaClass >= kClasses) return kNoGroup;
    return groups[quotaClass];
}

uint64_t CQuotaShares::ShareBudget(std::vector<ConnectionQuota*>& group, uint64_t budget,
                                   uint64_t carry) {
    if (budget == 0) return 0;
    uint64_t weights = 0, spare = carry, starved = 0;
    for (const ConnectionQuota* q : group) {
        weights += q->weight;
        spare += q->allowance;
        if (q->allowance == 0) starved += q->weight;
    }
    if (weights == 0) return budget + spare;
    for (ConnectionQuota* q : group) {
        uint64_t share = MulDiv(q->weight, budget, weights);
        if (q->allowance == 0) {
            if (starved != 0) share += MulDiv(q->weight, spare, starved);
            q->starvedWeight = Saturate32(starved);
        } else {
            q->starvedWeight = 0;
        }
        q->allowance = Saturate32(share);
    }
    return starved == 0 ? spare : 0;
}

uint64_t CQuotaShares::ShareLeftover(std::vector<ConnectionQuota*>& group, uint64_t bytes) {
    bool taken = false;
    for (ConnectionQuota* q : group) {
        if (q->starvedWeight == 0) continue;
        q->allowance =
            Saturate32(uint64_t{q->allowance} + MulDiv(q->weight, bytes, q->starvedWeight));
        q->starvedWeight = 0;
        taken = true;
    }
    return taken ? 0 : bytes;
}

uint64_t CQuotaShares::ShareSendBudget(int cls, uint64_t budget, uint64_t carry) {
    if (cls < 0 || cls >= kClasses) return budget == 0 ? 0 : budget + carry;
    return ShareBudget(m_send[cls], budget, carry);
}

uint64_t CQuotaShares::ShareReceiveBudget(int cls, uint64_t budget, uint64_t carry) {
    if (cls < 0 || cls >= kClasses) return budget == 0 ? 0 : budget + carry;
    return ShareBudget(m_receive[cls], budget, carry);
}

uint64_t CQuotaShares::ShareSendLeftover(int cls, uint64_t bytes) {
    if (cls < 0 || cls >= kClasses) return bytes;
    return ShareLeftover(m_send[cls], bytes);
}

uint64_t CQuotaShares::ShareReceiveLeftover(int cls, uint64_t bytes) {
    if (cls < 0 || cls >= kClasses) return bytes;
    return ShareLeftover(m_receive[cls], bytes);
}
