#pragma once
// What the connection pages of the Settings window compute: the proxy type of their radios, which
// proxy fields apply to it, the ranges of their numbers and the check of a DNS server's address.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Setting.h"
#include "net/SocksMessage.h"

// Seconds before an outgoing connection attempt is given up, as the page keeps them.
inline constexpr int32_t kConnectTimeoutMin = 12;
inline constexpr int32_t kConnectTimeoutMax = 120;
// The name lookup's time-out as the DNS page shows and keeps it (the socket manager reads the
// same key and default with a wider range).
inline constexpr IntSetting kPageResolveTimeout{"Resolve_Timeout", 25, 25, 300};
// The ports the incoming-TCP and UDP pages propose while none is stored.
inline constexpr uint16_t kProposedTcpPort = 6699;
inline constexpr uint16_t kProposedUdpPort = 6257;
inline constexpr int32_t kDefaultDnsPort = 53;
// The proxy fields' limits in bytes: the address as the page has always held it; the login and
// password as the length bytes of a SOCKS5 login carry them (a SOCKS4 user id is the same login).
inline constexpr size_t kProxyAddressBytes = 64;
inline constexpr size_t kProxyLoginBytes = socks::kMaxSocks5Field;

enum class ProxyRadio { Direct, Socks4, Socks5 };

struct ProxyChoice {
    ProxyRadio radio = ProxyRadio::Direct;
    bool pushNames = false;  // SOCKS5 passes host names to the proxy
};

// "Proxy_Type" as the page shows it: 1 SOCKS4, 2 SOCKS5, 3 SOCKS5 passing names, else direct.
ProxyChoice ProxyChoiceOf(int32_t proxyType);
// And back: direct 0, SOCKS4 1, SOCKS5 2 or 3. The names box counts with SOCKS5 alone.
int32_t ProxyTypeOf(const ProxyChoice& choice);

// The fields a proxy kind uses: SOCKS4 has an address and a user id; SOCKS5 a login, password
// and the names box as well; a direct connection none.
struct ProxyFields {
    bool address = false;
    bool login = false;
    bool password = false;
    bool pushNames = false;
};
ProxyFields ProxyFieldsFor(ProxyRadio radio);

// The DNS page's address field read on commit. A dotted IPv4 address (blanks around it allowed)
// is stored as plain dotted text; anything else is stored as nothing, and the text says so and
// what resolves host names meanwhile (the stored server, or the operating system).
struct DnsAddressCheck {
    std::optional<std::string> store;
    std::string message;  // empty when stored
};
DnsAddressCheck CheckDnsServerAddress(std::string_view typed, std::string_view stored);
