#pragma once
// The SOCKS4 and SOCKS5 (with user name and password) messages a connection exchanges with its
// proxy: the requests it sends and a check of the reply bytes gathered so far.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace socks {

// Longest login, password or host name a SOCKS5 length byte can carry.
constexpr size_t kMaxSocks5Field = 255;

// What the reply bytes gathered so far say.
struct ReplyCheck {
    enum Kind { kNeedMore, kDone, kFailed };
    Kind kind = kNeedMore;
    size_t length =
        0;         // kNeedMore: bytes needed so far (more may follow); kDone: the reply's length
    int slot = 0;  // kFailed: language slot of the status text
    bool sendLogin = false;  // method reply kDone: the proxy asks for user name and password
};

// Requests. IPv4 addresses are in network order, ports in host order.
std::vector<uint8_t> Socks4Request(uint32_t ipNet, uint16_t port, std::string_view userId);
std::vector<uint8_t> Socks5Greeting(bool offerLogin);
// Empty when login or password is longer than kMaxSocks5Field.
std::vector<uint8_t> Socks5Login(std::string_view login, std::string_view password);
std::vector<uint8_t> Socks5ConnectByAddress(uint32_t ipNet, uint16_t port);
// Empty when the name is empty or longer than kMaxSocks5Field.
std::vector<uint8_t> Socks5ConnectByName(std::string_view host, uint16_t port);

// Replies: each looks at the bytes received so far after the request.
ReplyCheck CheckSocks4Reply(std::span<const uint8_t> data);
ReplyCheck CheckSocks5MethodReply(std::span<const uint8_t> data, bool loginOffered);
ReplyCheck CheckSocks5LoginReply(std::span<const uint8_t> data);
ReplyCheck CheckSocks5ConnectReply(std::span<const uint8_t> data);

inline ReplyCheck CheckSocks4Reply(const uint8_t* data, size_t len) {
    return CheckSocks4Reply({data, len});
}
inline ReplyCheck CheckSocks5MethodReply(const uint8_t* data, size_t len, bool loginOffered) {
    return CheckSocks5MethodReply({data, len}, loginOffered);
}
inline ReplyCheck CheckSocks5LoginReply(const uint8_t* data, size_t len) {
    return CheckSocks5LoginReply({data, len});
}
inline ReplyCheck CheckSocks5ConnectReply(const uint8_t* data, size_t len) {
    return CheckSocks5ConnectReply({data, len});
}

}  // namespace socks
