#pragma once
// Small text and address helpers of the network base.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// At most maxBytes of text, cut on a UTF-8 character boundary.
std::string CutText(std::string_view text, size_t maxBytes);

// A strict dotted IPv4 address ("a.b.c.d", each 0..255, decimal); the result in network order.
bool ParseDottedIPv4(std::string_view text, uint32_t& ipNet);

// Addresses a peer hands over (host records, redirects, transfer targets) that are never dialled:
// 0/8, 127/8, 224/4, 255.255.255.255 (network order) and port 0. Loopback is let through while
// the memory-only setting "!AllowLoopbackTargets" is 1 (tests). What the user typed, the proxy
// and the DNS server are dialled as given.
bool IsBlockedConnectTarget(uint32_t ipNet, uint16_t port);
