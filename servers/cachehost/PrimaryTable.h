#pragma once
// The primaries a cache host knows: those it has heard of (a confirmed probe, a report), newest
// first, at most kCapacity, each forgotten kForgetMs after it was last heard of; and those the
// operator named on the command line, kept for the program's life behind the others.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "peernet/HostRecord.h"
#include "servers/common/BoundedTable.h"

class CPrimaryTable {
  public:
    static constexpr size_t kCapacity = 10000;
    static constexpr uint64_t kForgetMs = 30 * 60 * 1000;

    CPrimaryTable();

    // A primary named by the operator: the first named comes first among them.
    void Pin(const HostRecord& record);
    // A primary heard of now: it becomes the newest, with these ports and capacities.
    void Heard(const HostRecord& record);
    // Forgets those not heard of for kForgetMs.
    void Expire();

    // Up to max records, the freshest first, none of the address leftOut; the age field says
    // how many seconds ago each was heard of.
    std::vector<HostRecord> Freshest(size_t max, uint32_t leftOut) const;

    size_t Size() const { return m_heard.Size(); }
    size_t PinnedCount() const { return m_pinned.size(); }

  private:
    struct Entry {
        HostRecord record;
        uint64_t atMs = 0;
    };

    CBoundedTable<Entry> m_heard;
    std::vector<HostRecord> m_pinned;
};
