// The '^' datagram and its sub-records: with a valid cookie in front whatever follows is read
// inside the datagram only, and the '~' and probe answers beside it never read past their end.
// Input: a flag byte (bit 0: put the valid cookie in bytes 1..4) and the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "peernet/HostCache.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/PrimaryLinkManager.h"

namespace {

constexpr uint32_t kSender = 0x0500001Eu;  // 30.0.0.5

class Origin : public IRoutedOrigin, public IHostCacheOwner, public ISearchEngineHost {
  public:
    uint32_t GetOwnIp() const override { return 0x0403020Au; }
    uint16_t GetOwnPort() const override { return 7000; }
    uint16_t OwnTcpPort() const override { return 6699; }
    int GetFreeLinkSlots() const override { return 3; }
    int GetFreeSecondarySlots() const override { return 4; }
    void OnRoutedPacket(const uint8_t*, size_t) override {}
    bool IsRunningPrimary() const override { return true; }
    int LinkTarget() const override { return 0; }
    int LinkAcceptLimit() const override { return 8; }
    void SendDatagram(int, uint32_t, uint16_t, const uint8_t* data, size_t n) override {
        if (n != 5 || data[0] != '~') abort();  // the only datagram this input can cause
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Origin* origin = new Origin;
    static CPrimaryLinkManager* links = new CPrimaryLinkManager(*origin);
    if (size < 2) return 0;
    // An exact-size copy: a read past the end is caught.
    std::vector<uint8_t> datagram(data + 1, data + size);
    if ((data[0] & 1) && datagram.size() >= 5) {
        datagram[0] = '^';
        const uint32_t cookie = links->CookieFor(data[0] >> 1 & 3, kSender);
        for (int i = 0; i < 4; ++i) datagram[1 + i] = static_cast<uint8_t>(cookie >> (8 * i));
    }
    links->OnDatagram(kSender, 7300, datagram.data(), datagram.size());
    origin->search.RunPendingForTest();
    return 0;
}
