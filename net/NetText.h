#pragma once
// Small text and address helpers of the network base.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A strict dotted IPv4 address ("a.b.c.d", each 0..255, decimal); the result in network order.
bool ParseDottedIPv4(std::string_view text, uint32_t& ipNet);
// "a.b.c.d" of an address in network order.
std::string FormatDottedIPv4(uint32_t ipNet);

// The port of a "host:port" text: decimal digits only, 1 to 65535. Anything else (empty, a sign,
// a trailing byte, 0, a number that would wrap) is no port.
bool ParsePort(std::string_view text, uint16_t& port);

// Splits "host:port" at its last colon. Without a colon the host is the whole text and the port
// is defaultPort; false when there is a colon and no valid port behind it.
bool SplitHostPort(std::string_view text, uint16_t defaultPort, std::string& host, uint16_t& port);

// Addresses a peer hands over (host records, redirects, transfer targets) that are never dialled:
// 0/8, 127/8, 224/4, 255.255.255.255 (network order) and port 0. Loopback is let through while
// the memory-only setting "!AllowLoopbackTargets" is 1 (tests). What the user typed, the proxy
// and the DNS server are dialled as given.
bool IsBlockedConnectTarget(uint32_t ipNet, uint16_t port);

// Where an address (network order) leads: nowhere single (0/8, 224/4, 255.255.255.255), this
// machine (127/8), a local network (the private, shared and link-local ranges of IsPrivateIPv4)
// or the internet. While "!AllowLoopbackTargets" is 1 (tests) loopback stands for a local network.
enum class AddressScope { NoSingleHost, Loopback, LocalNetwork, Internet };
AddressScope ScopeOfAddress(uint32_t ipNet);

// Why IsBlockedConnectTarget refuses an address (its port aside): loopback, or no single host
// (0/8, 224/4, 255.255.255.255).
enum class TargetFault { None, Loopback, NoSingleHost };
TargetFault BlockedTargetFault(uint32_t ipNet);
// The same for a host the user typed for others to reach (a cache host, a test server): an
// address in any numeric form the name lookup reads, or a loopback name ("localhost",
// "*.localhost"); any other name is judged once it is looked up.
TargetFault CheckTypedTarget(std::string_view host);
