// Routed packets arriving on links: whatever arrives, a queued copy keeps the length its header
// gives, no queue holds more than its cap, nothing goes on past its kind's hop limit, and what is
// handed to the engine has a body. Input: records of a link number byte, a u16 length and the
// packet bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Services.h"
#include "net/SocketManager.h"
#include "peernet/HostCache.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/PrimaryLink.h"
#include "peernet/PrimaryLinkManager.h"

namespace {

class Origin : public IRoutedOrigin, public IHostCacheOwner, public ISearchEngineHost {
  public:
    uint32_t GetOwnIp() const override { return 0x0403020Au; }
    uint16_t GetOwnPort() const override { return 7000; }
    uint16_t OwnTcpPort() const override { return 6699; }
    int GetFreeLinkSlots() const override { return 3; }
    int GetFreeSecondarySlots() const override { return 4; }
    void OnRoutedPacket(const uint8_t* packet, size_t length) override {
        if (length <= kRoutedHeaderSize) abort();
        if (length != kRoutedHeaderSize + (packet[15] | packet[16] << 8)) abort();
        if (packet[17] < 'A' || packet[17] > 'Z') abort();
    }
    bool IsRunningPrimary() const override { return true; }
    int LinkTarget() const override { return 0; }
    int LinkAcceptLimit() const override { return 8; }
    void SendDatagram(int, uint32_t, uint16_t, const uint8_t*, size_t) override {}
    CHostCache& HostCache() override { return cache; }
    CPeerSearchEngine& SearchEngine() override { return search; }
    void LearnOwnIp(uint32_t, bool) override {}
    bool IsPrimary() const override { return true; }
    bool LinkBusyWithCacheHost() const override { return false; }
    void SendHostAnnouncement(const uint8_t*, size_t) override {}
    size_t GetUserInfo(uint16_t, uint8_t*, size_t) override { return 0; }

    CHostCache cache{*this};
    CPeerSearchEngine search{*this, false};
};

void CheckQueues(const CPrimaryLink& link) {
    for (size_t q = 0; q < CPrimaryLink::kQueueCount; ++q) {
        const auto& frames = link.QueueContents(q);
        if (frames.size() > CPrimaryLink::kMaxQueuedFrames) abort();
        for (const LinkFrame& f : frames) {
            const std::vector<uint8_t>& b = f.bytes;
            if (b.size() <= kRoutedHeaderSize) abort();
            if (b.size() != kRoutedHeaderSize + (b[15] | b[16] << 8)) abort();
            if (b[12] >= RoutedHopLimit(b[17]) && b[12] != 0) abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Links are connections: they need the socket manager, though none has a socket.
    static CSocketManager* manager = [] {
        auto* m = new CSocketManager;
        services().socketManager = m;
        return m;
    }();
    (void)manager;
    static Origin* origin = new Origin;
    CPrimaryLinkManager links(*origin);
    CPrimaryLink* link[3];
    for (uint32_t i = 0; i < 3; ++i) link[i] = links.AddNegotiatedLinkForTest(0x0100000Au + i);
    size_t at = 0;
    std::vector<uint8_t> packet;
    while (size - at >= 3) {
        const size_t which = data[at] % 3;
        size_t n = static_cast<size_t>(data[at + 1] | data[at + 2] << 8);
        at += 3;
        if (n > size - at) n = size - at;
        packet.assign(data + at, data + at + n);
        at += n;
        if (which == 2 && !packet.empty() && (packet[0] & 1)) {
            // Sometimes our own packet, so echoes happen.
            if (packet.size() > kRoutedHeaderSize) links.SendRouted(packet.data(), packet.size());
            continue;
        }
        link[which]->Dispatch(packet.data(), packet.size());
    }
    for (CPrimaryLink* l : link) CheckQueues(*l);
    return 0;
}
