#pragma once
// A rate per address: each address may do `burst` things at once and one more every msPerToken.
// The addresses heard of last are remembered, at most maxAddresses; one pushed out by newer ones
// starts again with a full allowance, which costs a sender nothing it could not have had anyway
// by waiting, and keeps the memory bounded whatever the number of addresses.
#include <cstddef>
#include <cstdint>

#include "servers/common/BoundedTable.h"

class CRateLimiter {
  public:
    CRateLimiter(uint32_t burst, uint64_t msPerToken, size_t maxAddresses);

    // Takes one from the address's allowance; false when it has none left now.
    bool Allow(uint32_t ipNet);

    size_t Size() const { return m_table.Size(); }
    size_t Capacity() const { return m_table.Capacity(); }

  private:
    struct Allowance {
        uint64_t atMs = 0;
        uint64_t creditMs = 0;  // time worth of tokens, up to burst x msPerToken
    };

    uint64_t m_msPerToken;
    uint64_t m_fullMs;
    CBoundedTable<Allowance> m_table;
};
