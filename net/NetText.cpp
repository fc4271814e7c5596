#include "net/NetText.h"

#include <arpa/inet.h>

#include "core/SettingsStore.h"

namespace {
// Memory-only, for tests that run several clients on one machine: exactly 1 lets connections
// go to loopback addresses.
constexpr IntSetting kAllowLoopbackTargets{"!AllowLoopbackTargets", 0, 0, 1, 0};
}  // namespace

std::string CutText(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    size_t cut = maxBytes;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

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
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            v = v * 10 + (text[i++] - '0');
        if (i == start || v > 255) return false;
        host = (host << 8) | v;
    }
    if (i != text.size()) return false;
    ipNet = htonl(host);
    return true;
}

bool IsBlockedConnectTarget(uint32_t ipNet, uint16_t port) {
    if (port == 0) return true;
    uint32_t a = ntohl(ipNet);
    uint32_t top = a >> 24;
    if (top == 127) return ReadSetting(kAllowLoopbackTargets) != 1;
    return top == 0 || (a >> 28) == 0xE || a == 0xFFFFFFFFu;
}
