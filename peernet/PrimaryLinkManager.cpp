#include "peernet/PrimaryLinkManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace {

uint8_t SlotByte(int slots) {
    return static_cast<uint8_t>(std::clamp(slots, 0, 255));
}

}  // namespace

CPrimaryLinkManager::CPrimaryLinkManager(IRoutedOrigin& origin)
    : m_origin(origin), m_counter(kFirstRoutedCounter) {}

CPrimaryLinkManager::~CPrimaryLinkManager() = default;

uint32_t CPrimaryLinkManager::SendRouted(uint8_t* packet, size_t length) {
    if (!packet || length <= kRoutedHeaderSize || length - kRoutedHeaderSize > 0xFFFF) return 0;
    // The counter names the packet among this origin's; the random top byte keeps two runs of
    // the same origin from reusing each other's ids.
    const uint32_t routedId = m_counter | (platform::RandomU32() & 0xFFu) << 24;
    m_counter = m_counter >= kLastRoutedCounter ? kFirstRoutedCounter : m_counter + 1;

    std::vector<uint8_t> header;
    header.reserve(kRoutedHeaderSize);
    ByteWriter w(header);
    uint8_t ip[4];
    const uint32_t ownIp = m_origin.GetOwnIp();
    std::memcpy(ip, &ownIp, sizeof ip);
    w.Bytes(ip);
    w.U16Le(m_origin.GetOwnPort());
    w.U16Le(m_origin.OwnTcpPort());
    w.U32Le(routedId);
    w.U8(0);  // hop count at the origin
    w.U8(SlotByte(m_origin.GetFreeLinkSlots()));
    w.U8(SlotByte(m_origin.GetFreeSecondarySlots()));
    w.U16Le(static_cast<uint16_t>(length - kRoutedHeaderSize));
    std::memcpy(packet, header.data(), kRoutedHeaderSize);
    m_lastRoutedSend = platform::NowMs();
    // No links exist yet: the packet is queued nowhere.
    return routedId;
}
