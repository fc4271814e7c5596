/*
 * Turns text into addresses and ports, and sorts addresses by whether a connection may go there.
 * Addresses come in and go out in network order but are turned to host order inside, so that a
 * shift by 24 yields the first octet. CheckTypedTarget reduces a host text to an address, and
 * BlockedTargetFault puts it to IsBlockedConnectTarget before naming the reason.
 */
#include "net/NetText.h"

#include <arpa/inet.h>

#include "core/SettingsStore.h"
#include "core/Util.h"

namespace {
// Memory-only, for tests that run several clients on one machine: exactly 1 lets connections
// go to loopback addresses.
constexpr IntSetting kAllowLoopbackTargets{"!AllowLoopbackTargets", 0, 0, 1, 0};
}  // namespace

bool ParseDottedIPv4(std::string_view text, uint32_t& ipNet) {
    uint32_t host = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        size_t start = i;
        uint32_t v = 0;
        // Taking at most three digits keeps v at 999 or below; a fourth digit then fails the dot
        // or end check.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            v = v * 10 + (text[i++] - '0');
        if (i == start || v > 255) return false;
        host = (host << 8) | v;
    }
    if (i != text.size()) return false;
    ipNet = htonl(host);
    return true;
}

std::string FormatDottedIPv4(uint32_t ipNet) {
    const uint32_t host = ntohl(ipNet);
    return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
           std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
}

bool ParsePort(std::string_view text, uint16_t& port) {
    // Five digits reach 99999 at most, so v cannot wrap. Leading zeros count: "00080" is 80,
    // "000080" fails.
    if (text.empty() || text.size() > 5) return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v == 0 || v > 65535) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

bool SplitHostPort(std::string_view text, uint16_t defaultPort, std::string& host, uint16_t& port) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        host.assign(text);
        port = defaultPort;
        return true;
    }
    // The host is overwritten even when the port then proves invalid; port keeps its old value in
    // that case.
    host.assign(text.substr(0, colon));
    return ParsePort(text.substr(colon + 1), port);
}

bool IsBlockedConnectTarget(uint32_t ipNet, uint16_t port) {
    if (port == 0) return true;
    uint32_t a = ntohl(ipNet);
    uint32_t top = a >> 24;
    if (top == 127) return ReadSetting(kAllowLoopbackTargets) != 1;
    // A top nibble of 0xE covers first octets 224 to 239.
    return top == 0 || (a >> 28) == 0xE || a == 0xFFFFFFFFu;
}

AddressScope ScopeOfAddress(uint32_t ipNet) {
    const uint32_t a = ntohl(ipNet);
    if ((a >> 24) == 0 || (a >> 28) == 0xE || a == 0xFFFFFFFFu) return AddressScope::NoSingleHost;
    if ((a >> 24) == 127)
        return ReadSetting(kAllowLoopbackTargets) == 1 ? AddressScope::LocalNetwork
                                                       : AddressScope::Loopback;
    return IsPrivateIPv4(a) ? AddressScope::LocalNetwork : AddressScope::Internet;
}

TargetFault CheckTypedTarget(std::string_view host) {
    std::string lower(host);
    for (char& c : lower) c = AsciiLower(c);
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    // Loopback names skip the parsing below and are judged as 127.0.0.1.
    uint32_t ipNet = htonl(INADDR_LOOPBACK);
    const bool loopbackName = lower == "localhost" || lower.ends_with(".localhost");
    in_addr address{};
    if (!loopbackName) {
        // The lookup reads "127.1" and "0x7f000001" as addresses too.
        if (lower.empty() || inet_aton(lower.c_str(), &address) == 0) return TargetFault::None;
        ipNet = address.s_addr;
    }
    return BlockedTargetFault(ipNet);
}

TargetFault BlockedTargetFault(uint32_t ipNet) {
    // Port 1 is passed because port 0 would be refused whatever the address.
    if (!IsBlockedConnectTarget(ipNet, 1)) return TargetFault::None;
    return (ntohl(ipNet) >> 24) == 127 ? TargetFault::Loopback : TargetFault::NoSingleHost;
}
