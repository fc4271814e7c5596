/*
 * Builds the requests of a SOCKS4 or SOCKS5 handshake and judges the proxy's replies. Nothing is
 * remembered between calls: a check starts at the first byte of the reply each time, so the caller
 * keeps what has arrived and passes all of it again once more has come. For SOCKS5 the order is
 * greeting, method reply, the login and its reply if the method reply sets sendLogin, then the
 * connect request and its reply. The length of a finished reply tells the caller how many bytes
 * belong to it.
 */
#include "net/SocksMessage.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"

namespace socks {
namespace {

// The value already lies in memory in network order, so its bytes are copied as they stand; taking
// them out by shifts would reverse them on a little-endian machine.
void PutAddress(ByteWriter& w, uint32_t ipNet) {
    uint8_t b[4];
    std::memcpy(b, &ipNet, 4);
    w.Bytes(b);
}

ReplyCheck Need(size_t n) {
    return {ReplyCheck::kNeedMore, n, 0, false};
}
ReplyCheck Fail(int slot) {
    return {ReplyCheck::kFailed, 0, slot, false};
}
ReplyCheck Done(size_t n, bool login = false) {
    return {ReplyCheck::kDone, n, 0, login};
}

}  // namespace

std::vector<uint8_t> Socks4Request(uint32_t ipNet, uint16_t port, std::string_view userId) {
    std::vector<uint8_t> out{0x04, 0x01};
    ByteWriter w(out);
    w.U16Be(port);
    PutAddress(w, ipNet);
    // The user id is NUL-terminated; a NUL inside would end it early on the proxy's side.
    w.CText(userId);
    return out;
}

std::vector<uint8_t> Socks5Greeting(bool offerLogin) {
    // One method is offered, not both: 0x02 (user name and password) or 0x00 (no login).
    return {0x05, 0x01, static_cast<uint8_t>(offerLogin ? 0x02 : 0x00)};
}

std::vector<uint8_t> Socks5Login(std::string_view login, std::string_view password) {
    if (login.size() > kMaxSocks5Field || password.size() > kMaxSocks5Field) return {};
    std::vector<uint8_t> out{0x01};
    ByteWriter w(out);
    w.CountedText8(login);
    w.CountedText8(password);
    return out;
}

std::vector<uint8_t> Socks5ConnectByAddress(uint32_t ipNet, uint16_t port) {
    std::vector<uint8_t> out{0x05, 0x01, 0x00, 0x01};
    ByteWriter w(out);
    PutAddress(w, ipNet);
    w.U16Be(port);
    return out;
}

std::vector<uint8_t> Socks5ConnectByName(std::string_view host, uint16_t port) {
    if (host.empty() || host.size() > kMaxSocks5Field) return {};
    std::vector<uint8_t> out{0x05, 0x01, 0x00, 0x03};
    ByteWriter w(out);
    w.CountedText8(host);
    w.U16Be(port);
    return out;
}

// The replies are read from what has arrived so far: a byte that is there is judged at once, a
// missing one asks for more.

ReplyCheck CheckSocks4Reply(std::span<const uint8_t> data) {
    ByteReader r(data);
    uint8_t version = r.U8();
    // Ok comes first because a failed read gives no byte to judge. With no data both tests are
    // passed over and the last line asks for 8 bytes.
    if (r.Ok() && version != 0) return Fail(11061);
    uint8_t status = r.U8();
    if (r.Ok()) {
        switch (status) {
            case 0x5A:
                break;
            case 0x5B:
                return Fail(11062);
            case 0x5C:
                return Fail(11063);
            case 0x5D:
                return Fail(11064);
            default:
                return Fail(11065);
        }
    }
    // A refusal is known after two bytes, but a grant counts only when the reply is whole: 00 5A
    // alone gives Need(8).
    return data.size() >= 8 ? Done(8) : Need(8);
}

ReplyCheck CheckSocks5MethodReply(std::span<const uint8_t> data, bool loginOffered) {
    ByteReader r(data);
    r.Skip(1);  // Not examined: some proxies answer the method choice with another version.
    uint8_t method = r.U8();
    if (r.Failed()) return Need(2);
    if (method == 0x00) return Done(2);
    // Method 0x00 has been accepted above, so without an offered login any other choice ends here,
    // 0x02 included.
    if (!loginOffered) return Fail(11068);
    if (method == 0x02) return Done(2, true);
    if (method == 0x01) return Fail(11066);
    return Fail(11067);
}

ReplyCheck CheckSocks5LoginReply(std::span<const uint8_t> data) {
    ByteReader r(data);
    r.Skip(1);
    uint8_t status = r.U8();
    if (r.Failed()) return Need(2);
    return status == 0 ? Done(2) : Fail(11070);
}

ReplyCheck CheckSocks5ConnectReply(std::span<const uint8_t> data) {
    ByteReader r(data);
    uint8_t version = r.U8();
    if (r.Ok() && version != 5) return Fail(11044);
    uint8_t status = r.U8();
    if (r.Ok() && status != 0) {
        switch (status) {
            case 1:
                return Fail(11045);
            case 2:
                return Fail(11046);
            case 3:
                return Fail(11047);
            case 4:
                return Fail(11048);
            case 5:
                return Fail(11049);
            case 6:
                return Fail(11050);
            case 7:
                return Fail(11051);
            case 8:
                return Fail(11052);
            default:
                return Fail(11053);
        }
    }
    // A granted reply is read whole, so that the first tunnelled byte is the peer's.
    r.Skip(1);
    uint8_t addressType = r.U8();
    // The length asked for grows in steps: 4 bytes to learn the address type, 5 for a name's
    // length, then the whole reply.
    if (r.Failed()) return Need(4);
    size_t total;
    switch (addressType) {
        case 1:
            total = 4 + 4 + 2;
            break;
        case 4:
            total = 4 + 16 + 2;
            break;
        case 3: {
            uint8_t nameLength = r.U8();
            if (r.Failed()) return Need(5);
            // Head, length byte, name and port: a name of 11 bytes makes 4 + 1 + 11 + 2 = 18.
            total = 4 + 1 + size_t{nameLength} + 2;
            break;
        }
        default:
            return Fail(11043);
    }
    return data.size() >= total ? Done(total) : Need(total);
}

}  // namespace socks
