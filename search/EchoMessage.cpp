/*
 * Builds ICMP echo requests and picks the identifier and sequence out of echo replies. Both
 * directions use big-endian fields, and a reply may come with its IP header in front, which is
 * measured and stepped over first.
 */
#include "search/EchoMessage.h"

#include <vector>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"

namespace echo {

namespace {
constexpr size_t kIcmpHeader = 8;
constexpr size_t kMinIpHeaderWords = 5;
}  // namespace

uint16_t InternetChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const uint32_t high = bytes[i];
        // An odd last byte counts as the high half of a word padded with zero.
        const uint32_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        sum += (high << 8) | low;
    }
    sum = (sum >> 16) + (sum & 0xFFFF);
    // The first fold can carry again: 0x1FFFF becomes 0x10000, and this second one leaves 1 in the
    // low 16 bits.
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum);
}

std::array<uint8_t, kRequestSize> BuildRequest(uint16_t identifier, uint16_t sequence) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.U8(kTypeEchoRequest);
    w.U8(0);     // code
    w.U16Be(0);  // checksum, filled in below
    w.U16Be(identifier);
    w.U16Be(sequence);
    // The 42 bytes after the 8-byte header stay zero.
    std::array<uint8_t, kRequestSize> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    // Summed while the checksum field is still zero, since the field must not count itself.
    const uint16_t sum = InternetChecksum(out);
    out[2] = static_cast<uint8_t>(sum >> 8);
    out[3] = static_cast<uint8_t>(sum);
    return out;
}

std::optional<Reply> ParseReply(std::span<const uint8_t> datagram, bool withIpHeader) {
    if (datagram.size() < kIcmpHeader) return std::nullopt;
    size_t offset = 0;
    if (withIpHeader) {
        // A header length below the minimum, or one that leaves no room for the ICMP header
        // within what arrived, is no reply of ours.
        const size_t words = datagram[0] & 0x0F;
        if (words < kMinIpHeaderWords) return std::nullopt;
        // The length counts 4-byte words: 5 gives offset 20, so at least 28 bytes must have
        // arrived.
        offset = words * 4;
        if (offset + kIcmpHeader > datagram.size()) return std::nullopt;
    }
    ByteReader r(datagram.subspan(offset));
    const uint8_t type = r.U8();
    r.Skip(3);  // code and checksum
    Reply reply;
    reply.identifier = r.U16Be();
    reply.sequence = r.U16Be();
    if (!r.Ok() || type != kTypeEchoReply) return std::nullopt;
    return reply;
}

}  // namespace echo
