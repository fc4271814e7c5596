#pragma once
// ICMP echo messages of the result-host ping: the 50-byte request we send and the reply a host
// sends back. Identifier and sequence travel in network byte order, as every ICMP tool shows
// them; the host only echoes them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace echo {

constexpr size_t kRequestSize = 50;
// The most a reply read takes in; longer datagrams are cut by the kernel.
constexpr size_t kMaxDatagram = 512;
constexpr uint8_t kTypeEchoReply = 0;
constexpr uint8_t kTypeEchoRequest = 8;

// The Internet checksum: the 16-bit words summed, the carries folded in, complemented.
uint16_t InternetChecksum(std::span<const uint8_t> bytes);

std::array<uint8_t, kRequestSize> BuildRequest(uint16_t identifier, uint16_t sequence);

struct Reply {
    uint16_t identifier = 0;
    uint16_t sequence = 0;
};

// An echo reply, or nothing for anything else (too short, another type, a header length that
// does not fit). withIpHeader: the datagram begins with the IP header (a raw socket's reads).
std::optional<Reply> ParseReply(std::span<const uint8_t> datagram, bool withIpHeader);

}  // namespace echo
