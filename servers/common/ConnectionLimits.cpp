/*
 * Counts open connections in total and per address, and asks a rate limiter before admitting one
 * more.
 */
#include "servers/common/ConnectionLimits.h"

CConnectionLimits::CConnectionLimits(const Config& config)
    : m_config(config), m_rate(config.burst, config.msPerConnection, config.rememberedAddresses) {}

CConnectionLimits::Verdict CConnectionLimits::Admit(uint32_t ipNet) {
    if (m_open >= m_config.total) return Verdict::TooMany;
    if (OpenFrom(ipNet) >= m_config.perAddress) return Verdict::TooManyFromAddress;
    // Asked last, so a caller refused by either count never reaches the limiter.
    if (!m_rate.Allow(ipNet)) return Verdict::TooFast;
    ++m_perAddress[ipNet];
    ++m_open;
    return Verdict::Admitted;
}

void CConnectionLimits::Release(uint32_t ipNet) {
    auto it = m_perAddress.find(ipNet);
    // An address with nothing open is ignored, which keeps m_open from wrapping below zero.
    if (it == m_perAddress.end()) return;
    if (--it->second == 0) m_perAddress.erase(it);
    --m_open;
}

size_t CConnectionLimits::OpenFrom(uint32_t ipNet) const {
    auto it = m_perAddress.find(ipNet);
    return it == m_perAddress.end() ? 0 : it->second;
}
