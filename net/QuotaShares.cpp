/*
 * Shares byte budgets among throttled connections by weight. Collect sorts pointers to their
 * quotas into one group per class and direction, and the shares write allowances straight through
 * those pointers, so a collection must not be used after one of its connections is destroyed. A
 * budget share replaces the allowances and marks those that stood at 0 through starvedWeight; a
 * leftover share adds to the marked ones and clears the mark, while a spare share ignores the
 * marks.
 */
#include "net/QuotaShares.h"

#include "net/SocketManager.h"

namespace {

// Splits bytes by weight along a walk so that the parts add up to the bytes exactly: each part
// is what the running weight's share grew by. Cutting every part down on its own lost up to a
// byte per connection and share, a tenth of a slow rate that a thousand connections share.
class WeightSplit {
  public:
    WeightSplit(uint64_t bytes, uint64_t totalWeight) : m_bytes(bytes), m_total(totalWeight) {}
    uint64_t Next(uint32_t weight) {
        // ShareBudget builds a split with total 0 when the starved connections have no weight;
        // this keeps MulDiv from dividing by 0.
        if (m_total == 0) return 0;
        m_weight += weight;
        // Taken from the running sum, so rounding evens out: 10 bytes over weights 1, 1, 1 reach
        // 3, 6 and 10, which gives parts of 3, 3 and 4.
        const uint64_t upTo = MulDiv(m_weight, m_bytes, m_total);
        const uint64_t part = upTo - m_given;
        m_given = upTo;
        return part;
    }

  private:
    uint64_t m_bytes;
    uint64_t m_total;
    uint64_t m_weight = 0;
    uint64_t m_given = 0;
};

}  // namespace

uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
    // The product needs up to 128 bits; a quotient beyond 64 bits is held at UINT64_MAX.
    unsigned __int128 v = static_cast<unsigned __int128>(a) * b / c;
    return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}

void CQuotaShares::Collect(const CSocketManager& manager) {
    for (auto& g : m_send) g.clear();
    for (auto& g : m_receive) g.clear();
    m_visited = 0;
    manager.ForEachThrottled([this](CAsyncConnection& c) {
        // Counted before the state test, so Visited also includes connections that join no group.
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
    // Allowances and starved marks stay as they were, too.
    if (budget == 0) return 0;
    if (!group) return budget + carry;
    uint64_t totalWeight = 0, spare = carry, starvedWeight = 0;
    for (const ConnectionQuota* q : *group) {
        totalWeight += q->weight;
        spare += q->allowance;
        if (q->allowance == 0) starvedWeight += q->weight;
    }
    if (totalWeight == 0) return budget + spare;
    // Budget 100, carry 0, two connections of weight 1 with allowances 30 and 0: spare is 30 and
    // starvedWeight 1. The first gets 50, the second 50 + 30 = 80, and nothing goes back.
    WeightSplit shares(budget, totalWeight);
    WeightSplit spares(spare, starvedWeight);
    for (ConnectionQuota* q : *group) {
        uint64_t share = shares.Next(q->weight);
        if (q->allowance == 0) {
            share += spares.Next(q->weight);
            q->starvedWeight = Saturate32(starvedWeight);
        } else {
            q->starvedWeight = 0;
        }
        q->allowance = Saturate32(share);
    }
    return starvedWeight == 0 ? spare : 0;
}

// The starved ones of a class all hold the class's starved weight from the same share.
uint64_t CQuotaShares::ShareLeftover(Group* group, uint64_t bytes) {
    if (!group) return bytes;
    uint64_t starvedWeight = 0;
    for (const ConnectionQuota* q : *group) {
        if (q->starvedWeight != 0) starvedWeight = q->starvedWeight;
    }
    if (starvedWeight == 0) return bytes;
    WeightSplit parts(bytes, starvedWeight);
    for (ConnectionQuota* q : *group) {
        if (q->starvedWeight == 0) continue;
        // Widened before the addition, so that a large sum stops at UINT32_MAX instead of
        // wrapping.
        q->allowance = Saturate32(uint64_t{q->allowance} + parts.Next(q->weight));
        // With the mark gone, a second leftover share before the next budget returns its bytes to
        // the caller.
        q->starvedWeight = 0;
    }
    return 0;
}

uint64_t CQuotaShares::ShareSpare(Groups& groups, std::span<const QuotaClass> classes,
                                  uint64_t bytes) {
    uint64_t totalWeight = 0;
    // One total and one split run across the classes, so the rounding of one class carries into
    // the next. A class named twice counts twice in both walks.
    for (QuotaClass c : classes) {
        if (const Group* g = Find(groups, c))
            for (const ConnectionQuota* q : *g) totalWeight += q->weight;
    }
    if (totalWeight == 0) return bytes;
    WeightSplit parts(bytes, totalWeight);
    for (QuotaClass c : classes) {
        if (Group* g = Find(groups, c))
            for (ConnectionQuota* q : *g)
                q->allowance = Saturate32(uint64_t{q->allowance} + parts.Next(q->weight));
    }
    return 0;
}

uint64_t CQuotaShares::ShareSendSpare(std::span<const QuotaClass> classes, uint64_t bytes) {
    return ShareSpare(m_send, classes, bytes);
}

uint64_t CQuotaShares::ShareReceiveSpare(std::span<const QuotaClass> classes, uint64_t bytes) {
    return ShareSpare(m_receive, classes, bytes);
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
