/*
 * Writes and reads the texts that identify peers and channel hosts, decides when two user
 * references match, and packs network texts into one NUL-separated list. Both formatters print the
 * number AddressValue makes, and ParseChannelHost undoes it byte by byte. List building and
 * splitting both stop at the first empty text.
 */
#include "net/Network.h"

#include <cstdio>
#include <cstring>

#include "core/Util.h"

namespace {
constexpr std::string_view kPeerPrefix = "Tulgo";
constexpr size_t kUserIdSuffix = 5;

// The address as a number whose lowest byte is its first byte.
uint32_t AddressValue(uint32_t ipNet) {
    uint8_t b[4];
    std::memcpy(b, &ipNet, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

bool IsPeerNetUser(std::string_view network) {
    return network.starts_with(kPeerPrefix);
}

std::string FormatUserAddress(uint32_t ipNet, uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "Tulgo %.8x%.4x", AddressValue(ipNet), port);
    return text;
}

std::string FormatChannelHost(uint32_t ipNet, uint16_t port) {
    char text[16];
    std::snprintf(text, sizeof text, "_%.8X%.4X", AddressValue(ipNet), port);
    return text;
}

bool ParseChannelHost(std::string_view channel, uint32_t& ipNet, uint16_t& port) {
    // The underscore and 12 digits alone make 13 characters, so at least one more must stand in
    // front.
    if (channel.size() <= 13) return false;
    uint32_t value = 0, portValue = 0;
    if (!ParseHexU32(channel.substr(channel.size() - 12, 8), value) ||
        !ParseHexU32(channel.substr(channel.size() - 4), portValue))
        return false;
    if (value == 0 || value == 0xFFFFFFFFu || portValue == 0) return false;
    // AddressValue turned back: the lowest byte is the address's first.
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::memcpy(&ipNet, b, 4);
    port = static_cast<uint16_t>(portValue);
    return true;
}

bool SameUser(std::string_view a, std::string_view b, std::string_view userA,
              std::string_view userB) {
    if (a.starts_with(kPeerPrefix)) {
        if (!b.starts_with(kPeerPrefix)) return false;
        if (userA == userB) return true;
        // "anna12345" and "anna67890" match on "anna". Names of 5 characters or fewer have nothing
        // left to compare, so they match only when identical.
        if (userA.size() != userB.size() || userA.size() < kUserIdSuffix + 1) return false;
        size_t keep = userA.size() - kUserIdSuffix;
        return userA.substr(0, keep) == userB.substr(0, keep);
    }
    size_t ea = a.find(']');
    size_t eb = b.find(']');
    if (ea != std::string_view::npos && eb != std::string_view::npos) {
        // "x]1" and "x]2" count as the same network; the bracket and what follows it are ignored.
        if (a.substr(0, ea) != b.substr(0, eb)) return false;
    } else if (a != b) {
        return false;
    }
    return userA == userB;
}

std::string MakeNetworkList(const std::vector<std::string>& networks) {
    std::string list;
    for (const std::string& n : networks) {
        // Cut at an embedded NUL, which would otherwise split one entry into two.
        std::string_view text = std::string_view(n).substr(0, n.find('\0'));
        if (text.empty()) break;  // an empty text ends the list
        list.append(text);
        list.push_back('\0');
    }
    // "a" and "b" give a, NUL, b, NUL, NUL; no networks give a single NUL.
    list.push_back('\0');
    return list;
}

std::vector<std::string_view> SplitNetworkList(std::string_view list) {
    std::vector<std::string_view> texts;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find('\0', pos);
        if (end == std::string_view::npos) end = list.size();
        if (end == pos) break;
        // The views point into the caller's buffer, which must outlive them.
        texts.push_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    return texts;
}
