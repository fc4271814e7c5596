#include "net/SocksMessage.h"

#include <cstring>

namespace socks {
namespace {

void PutPort(std::vector<uint8_t>& out, uint16_t port) {
    out.push_back(static_cast<uint8_t>(port >> 8));
    out.push_back(static_cast<uint8_t>(port & 0xFF));
}

void PutAddress(std::vector<uint8_t>& out, uint32_t ipNet) {
    uint8_t b[4];
    std::memcpy(b, &ipNet, 4);
    for (uint8_t x : b) out.push_back(x);
}

void PutText(std::vector<uint8_t>& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<uint8_t>(c));
}

ReplyCheck Need(size_t n) { return {ReplyCheck::kNeedMore, n, 0, false}; }
ReplyCheck Fail(int slot) { return {ReplyCheck::kFailed, 0, slot, false}; }
ReplyCheck Done(size_t n, bool login = false) { return {ReplyCheck::kDone, n, 0, login}; }

}  // namespace

std::vector<uint8_t> Socks4Request(uint32_t ipNet, uint16_t port, std::string_view userId) {
    std::vector<uint8_t> out{0x04, 0x01};
    PutPort(out, port);
    PutAddress(out, ipNet);
    // The user id is NUL-terminated; a NUL inside would end it early on the proxy's side.
    for (char c : userId) {
        if (c == '\0') break;
        out.push_back(static_cast<uint8_t>(c));
    }
    out.push_back(0);
    return out;
}

std::vector<uint8_t> Socks5Greeting(bool offerLogin) {
    return {0x05, 0x01, static_cast<uint8_t>(offerLogin ? 0x02 : 0x00)};
}

std::vector<uint8_t> Socks5Login(std::string_view login, std::string_view password) {
    if (login.size() > kMaxSocks5Field || password.size() > kMaxSocks5Field) return {};
    std::vector<uint8_t> out{0x01, static_cast<uint8_t>(login.size())};
    PutText(out, login);
    out.push_back(static_cast<uint8_t>(password.size()));
    PutText(out, password);
    return out;
}

std::vector<uint8_t> Socks5ConnectByAddress(uint32_t ipNet, uint16_t port) {
    std::vector<uint8_t> out{0x05, 0x01, 0x00, 0x01};
    PutAddress(out, ipNet);
    PutPort(out, port);
    return out;
}

std::vector<uint8_t> Socks5ConnectByName(std::string_view host, uint16_t port) {
    if (host.empty() || host.size() > kMaxSocks5Field) return {};
    std::vector<uint8_t> out{0x05, 0x01, 0x00, 0x03, static_cast<uint8_t>(host.size())};
    PutText(out, host);
    PutPort(out, port);
    return out;
}

ReplyCheck CheckSocks4Reply(const uint8_t* data, size_t len) {
    if (len >= 1 && data[0] != 0) return Fail(11061);
    if (len >= 2) {
        switch (data[1]) {
        case 0x5A: break;
        case 0x5B: return Fail(11062);
        case 0x5C: return Fail(11063);
        case 0x5D: return Fail(11064);
        default: return Fail(11065);
        }
    }
    return len >= 8 ? Done(8) : Need(8);
}

ReplyCheck CheckSocks5MethodReply(const uint8_t* data, size_t len, bool loginOffered) {
    if (len < 2) return Need(2);
    // The version byte is not examined: some proxies answer the method choice with another one.
    uint8_t method = data[1];
    if (method == 0x00) return Done(2);
    if (!loginOffered) return Fail(11068);
    if (method == 0x02) return Done(2, true);
    if (method == 0x01) return Fail(11066);
    return Fail(11067);
}

ReplyCheck CheckSocks5LoginReply(const uint8_t* data, size_t len) {
    if (len < 2) return Need(2);
    return data[1] == 0 ? Done(2) : Fail(11070);
}

ReplyCheck CheckSocks5ConnectReply(const uint8_t* data, size_t len) {
    if (len >= 1 && data[0] != 5) return Fail(11044);
    if (len >= 2 && data[1] != 0) {
        switch (data[1]) {
        case 1: return Fail(11045);
        case 2: return Fail(11046);
        case 3: return Fail(11047);
        case 4: return Fail(11048);
        case 5: return Fail(11049);
        case 6: return Fail(11050);
        case 7: return Fail(11051);
        case 8: return Fail(11052);
        default: return Fail(11053);
        }
    }
    // A granted reply is read whole, so that the first tunnelled byte is the peer's.
    if (len < 4) return Need(4);
    size_t total;
    switch (data[3]) {
    case 1: total = 4 + 4 + 2; break;
    case 4: total = 4 + 16 + 2; break;
    case 3:
        if (len < 5) return Need(5);
        total = 4 + 1 + size_t{data[4]} + 2;
        break;
    default: return Fail(11043);
    }
    return len >= total ? Done(total) : Need(total);
}

}  // namespace socks
