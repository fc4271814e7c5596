#pragma once
// The socket manager's byte shares by quota class. One walk over the connected part of the
// registry sorts the throttled connections of each direction into their classes; the shares
// of a budget step then visit only the connections of the class they share out, instead of
// walking the whole registry twice for every class. Nothing a share does changes which
// connections belong to a class, so one collection serves a whole budget step.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/AsyncConnection.h"

class CSocketManager;

class CQuotaShares {
  public:
    // Quota classes that can be shared; a connection of another class takes no part.
    static constexpr int kClasses = 16;

    // The connections in state 2 that are throttled in a direction, by that direction's class.
    void Collect(const CSocketManager& manager);

    // Shares a budget among the class by weight. Connections that had spent their allowance
    // also share the old allowances and the carry; when none had, those go back to the caller.
    // Returns the bytes nobody took (0 for a budget of 0: the carry is dropped).
    uint64_t ShareSendBudget(int quotaClass, uint64_t budget, uint64_t carry);
    uint64_t ShareReceiveBudget(int quotaClass, uint64_t budget, uint64_t carry);
    // Gives bytes to the connections that were starved in the last budget share of the class;
    // returns them when there were none.
    uint64_t ShareSendLeftover(int quotaClass, uint64_t bytes);
    uint64_t ShareReceiveLeftover(int quotaClass, uint64_t bytes);

    size_t SendCount(int quotaClass) const { return Group(m_send, quotaClass).size(); }
    size_t ReceiveCount(int quotaClass) const { return Group(m_receive, quotaClass).size(); }

  private:
    using Groups = std::vector<ConnectionQuota*>[kClasses];
    static const std::vector<ConnectionQuota*>& Group(const Groups& groups, int quotaClass);
    static uint64_t ShareBudget(std::vector<ConnectionQuota*>& group, uint64_t budget,
                                uint64_t carry);
    static uint64_t ShareLeftover(std::vector<ConnectionQuota*>& group, uint64_t bytes);

    Groups m_send;
    Groups m_receive;
};

// a x b / c without overflow (c > 0), and additions and subtractions that stop at the ends.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c);
inline uint64_t SaturatingSub(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}
inline uint32_t Saturate32(uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}
