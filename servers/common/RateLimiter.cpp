/*
 * Keeps each address's allowance as milliseconds of credit, which grows with the clock up to a cap
 * and is spent one token's worth at a time.
 */
#include "servers/common/RateLimiter.h"

#include <algorithm>

#include "platform/Clock.h"

CRateLimiter::CRateLimiter(uint32_t burst, uint64_t msPerToken, size_t maxAddresses)
    : m_msPerToken(std::max<uint64_t>(msPerToken, 1)),
      m_fullMs(std::max<uint32_t>(burst, 1) * m_msPerToken),
      m_table(maxAddresses) {}

bool CRateLimiter::Allow(uint32_t ipNet) {
    const uint64_t now = platform::NowMs();
    Allowance* a = m_table.Use(AddressKey(ipNet));
    if (!a) {
        m_table.Put(AddressKey(ipNet), Allowance{now, m_fullMs - m_msPerToken});
        return true;
    }
    // With a burst of 5 and 2000 ms per token, an address that spent everything at 0 is refused at
    // 1500 but keeps that credit, so it passes at 2000.
    if (now > a->atMs) a->creditMs = std::min(m_fullMs, a->creditMs + (now - a->atMs));
    a->atMs = std::max(a->atMs, now);
    if (a->creditMs < m_msPerToken) return false;
    a->creditMs -= m_msPerToken;
    return true;
}
