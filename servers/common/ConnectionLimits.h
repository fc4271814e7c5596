#pragma once
// Who may hold a connection to a server: at most `total` open at once, `perAddress` of them from
// one address, and from each address new ones at a limited rate. Over a limit the caller is
// closed at once, so a flood from a few addresses never takes the places of everyone else.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "servers/common/RateLimiter.h"

class CConnectionLimits {
  public:
    struct Config {
        size_t total = 1024;
        size_t perAddress = 8;
        uint32_t burst = 10;             // new connections from one address at once
        uint64_t msPerConnection = 200;  // and one more this often
        size_t rememberedAddresses = 4096;
    };
    enum class Verdict { Admitted, TooMany, TooManyFromAddress, TooFast };

    explicit CConnectionLimits(const Config& config);

    // Admitted callers count as open until Release.
    Verdict Admit(uint32_t ipNet);
    void Release(uint32_t ipNet);

    size_t Open() const { return m_open; }
    size_t OpenFrom(uint32_t ipNet) const;
    const Config& GetConfig() const { return m_config; }

  private:
    Config m_config;
    CRateLimiter m_rate;
    // Only addresses with open connections: never more entries than m_config.total.
    std::unordered_map<uint32_t, size_t> m_perAddress;
    size_t m_open = 0;
};
