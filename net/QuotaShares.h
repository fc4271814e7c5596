#pragma once
// The socket manager's byte shares by quota class. One walk over the throttled connections sorts
// the connected ones of each direction into their classes; the shares of a budget step then visit
// only the connections of the class they share out. Nothing a share does changes which
// connections belong to a class, so one collection serves a whole budget step.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "net/AsyncConnection.h"

class CSocketManager;

class CQuotaShares {
  public:
    // Quota class numbers that can be shared; a connection of another class takes no part.
    static constexpr int kClasses = 16;

    // The throttled connections in state 2, by each direction's class.
    void Collect(const CSocketManager& manager);
    // Connections the last collection looked at.
    size_t Visited() const { return m_visited; }

    // Shares a budget among the class by weight. Connections that had spent their allowance
    // also share the old allowances and the carry; when none had, those go back to the caller.
    // Returns the bytes nobody took (0 for a budget of 0: the carry is dropped).
    uint64_t ShareSendBudget(QuotaClass quotaClass, uint64_t budget, uint64_t carry);
    uint64_t ShareReceiveBudget(QuotaClass quotaClass, uint64_t budget, uint64_t carry);
    // Gives bytes to the connections that were starved in the last budget share of the class;
    // returns them when there were none.
    uint64_t ShareSendLeftover(QuotaClass quotaClass, uint64_t bytes);
    uint64_t ShareReceiveLeftover(QuotaClass quotaClass, uint64_t bytes);
    // Gives bytes by weight to every connection of the classes, starved or not; returns them when
    // the classes have nobody.
    uint64_t ShareSendSpare(std::span<const QuotaClass> classes, uint64_t bytes);
    uint64_t ShareReceiveSpare(std::span<const QuotaClass> classes, uint64_t bytes);

    size_t SendCount(QuotaClass quotaClass) const;
    size_t ReceiveCount(QuotaClass quotaClass) const;

  private:
    using Group = std::vector<ConnectionQuota*>;
    using Groups = Group[kClasses];
    // The class's group; null for a number outside the table.
    template <class G>
    static auto Find(G& groups, QuotaClass quotaClass) -> decltype(&groups[0]) {
        const int number = QuotaClassNumber(quotaClass);
        return number >= 0 && number < kClasses ? &groups[number] : nullptr;
    }
    static uint64_t ShareBudget(Group* group, uint64_t budget, uint64_t carry);
    static uint64_t ShareLeftover(Group* group, uint64_t bytes);
    static uint64_t ShareSpare(Groups& groups, std::span<const QuotaClass> classes, uint64_t bytes);

    Groups m_send;
    Groups m_receive;
    size_t m_visited = 0;
};

// a x b / c without overflow (c > 0), and additions and subtractions that stop at the ends.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c);
inline uint64_t SaturatingSub(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}
inline uint32_t Saturate32(uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}
