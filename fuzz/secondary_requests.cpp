// A secondary's requests as its primary dispatches them: any sequence of frame types and
// payloads, each payload in a buffer of exactly its length (no NUL behind it, so a text read past
// the end is caught), against a host with a real host cache and search engine and a datagram
// service that takes everything. No request may read outside its payload, and the searches stay
// within their slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/Services.h"
#include "net/SocketManager.h"
#include "peernet/HostCache.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/SecondaryConnection.h"
#include "peernet/SecondaryRegistry.h"
#include "peernet/UdpRequestService.h"

namespace {

constexpr uint16_t kTypes[] = {900,  909,  910,  1001, 4001, 4002, 4003, 4004,
                               5001, 5100, 5199, 6001, 6002, 6005, 7001, 7002,
                               8001, 8010, 8020, 8030, 8040, 9101, 65000};
constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

class TakingUdp : public IUdpRequestService {
  public:
    void Whois(uint16_t, std::string_view network, std::string_view user) override {
        Touch(network), Touch(user);
    }
    void SendPrivateMessage(std::string_view from, std::string_view network, std::string_view to,
                            std::string_view text) override {
        Touch(from), Touch(network), Touch(to), Touch(text);
    }
    void AcknowledgeMessage(std::string_view network, std::string_view user, const uint8_t* id,
                            std::string_view status) override {
        Touch(network), Touch(user), Touch(status);
        Touch(std::string_view(reinterpret_cast<const char*>(id), 12));
    }
    void Browse(uint16_t, std::string_view network, std::string_view user) override {
        Touch(network), Touch(user);
    }
    void CancelBrowse(uint16_t, std::string_view network, std::string_view user) override {
        Touch(network), Touch(user);
    }
    void SendTransferMessage(const TransferNegotiation& m) override {
        Touch(m.network), Touch(m.peerUser), Touch(m.path), Touch(m.ownUser), Touch(m.reason);
    }
    void SendRenameNotice(uint32_t, uint16_t, std::string_view peer, std::string_view previous,
                          std::string_view current) override {
        Touch(peer), Touch(previous), Touch(current);
    }
    void Reset() override {}
    void Tick() override {}

    uint32_t sum = 0;

  private:
    // Reads every byte handed over, so a view that reaches outside its buffer is caught.
    void Touch(std::string_view text) {
        for (char c : text) sum += static_cast<uint8_t>(c);
    }
};

class Host : public ISecondaryHost, public ISearchEngineHost, public IHostCacheOwner {
  public:
    bool IsRunningPrimary() const override { return true; }
    int SecondariesLimit() const override { return 19; }
    uint16_t UserIdSuffix() const override { return 11111; }
    uint32_t GetOwnIp() const override { return 0x0100007F; }
    uint16_t GetOwnPort() const override { return 7000; }
    CHostCache& HostCache() override { return cache; }
    CPeerSearchEngine& SearchEngine() override { return engine; }
    uint32_t SendRouted(uint8_t* packet, size_t length) override {
        // The kind letter behind the links' header is always one of the four.
        if (length < 18 || !std::memchr("STUV", packet[17], 4)) abort();
        return ++routed;
    }
    IUdpRequestService* UdpRequests() override { return &udp; }
    void RefreshChannelListing() override {}
    size_t GetUserInfo(uint16_t, uint8_t*, size_t) override { return 0; }
    void SendDatagram(int, uint32_t, uint16_t, const uint8_t*, size_t) override {}
    bool IsPrimary() const override { return true; }
    bool LinkBusyWithCacheHost() const override { return false; }
    void SendHostAnnouncement(const uint8_t*, size_t) override {}

    uint32_t routed = 1000;
    TakingUdp udp;
    CHostCache cache{*this};
    CPeerSearchEngine engine{*this, false};
};

struct World {
    CSocketManager manager;
    Host host;
    CSecondaryRegistry registry{host};
    World() { services().socketManager = &manager; }
};

World& TheWorld() {
    static World* world = new World;
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    auto* conn = new CSecondaryConnection(w.registry, 20000);
    size_t at = 0;
    while (at + 3 <= size) {
        // A type of the catalogue by its index, or any type.
        uint8_t pick = data[at++];
        uint16_t type = kTypes[pick % kTypeCount];
        if (pick >= 0xF0 && at + 2 <= size) {
            type = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
            at += 2;
        }
        if (at + 2 > size) break;
        size_t length = static_cast<size_t>(data[at] | data[at + 1] << 8) % 4000;
        at += 2;
        if (length > size - at) length = size - at;
        std::unique_ptr<uint8_t[]> payload(new uint8_t[length == 0 ? 1 : length]);
        for (size_t i = 0; i < length; ++i) payload[i] = data[at + i];
        at += length;
        conn->Dispatch(type, length == 0 ? nullptr : payload.get(), length);
        if (conn->SearchCount() > CSecondaryConnection::kMaxSearches) abort();
        if (conn->UserIdText().size() > 96 || conn->AvailabilityText().size() > 200) abort();
    }
    uint16_t id = conn->Id();
    delete conn;
    if (w.host.engine.GetFileCount(id) != 0) abort();
    return 0;
}
