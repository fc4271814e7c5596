#pragma once
// What the parts of the peer engine share: the engine's state (running, mode, identity, own
// address, tier), the objects it is made of, and the two ways out, datagrams and routed packets.
// The engine owns it and writes its state; the parts read it and send through it, and none of
// them knows the engine. It is also what the host cache, the links, the search engine, the
// secondaries, the uplink and the bandwidth throttle ask their questions of, answered in one
// place from that state.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/BandwidthThrottle.h"
#include "peernet/HostCache.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/PrimaryLinkManager.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/SecondaryRegistry.h"

class CAnswerRouter;
class CChannelListing;
class COwnSearches;
class IDatagramReceiver;
class IUdpRequestService;

// The values a primary bandwidth limit derives (one row of the tier table).
struct PrimaryTier {
    uint32_t byteRate;
    int secondariesLimit;
    int secondaryCapacity;  // advertised
    int linkTarget;
    int linkCapacity;  // advertised
    int linkAcceptLimit;
};

// The availability text as reported: the transfer manager's text ending in the client word
// (" available" appended when it does not end with it, a closing parenthesis allowed after it).
std::string ReportedAvailability(std::string_view uploadSlotsText);

class CPeerNetContext : public IHostCacheOwner,
                        public ISearchEngineHost,
                        public IRoutedOrigin,
                        public ISecondaryHost,
                        public IUplinkHost,
                        public IPeerBandwidth {
  public:
    CPeerNetContext();
    ~CPeerNetContext() override;
    CPeerNetContext(const CPeerNetContext&) = delete;
    CPeerNetContext& operator=(const CPeerNetContext&) = delete;

    bool running = false;
    bool primary = true;
    std::string screenName = "User";
    uint16_t userIdSuffix = 0;
    // A primary's own IP (network order): the bind address, then what the links report.
    uint32_t ownIp = 0;
    int connectionType = 0;  // "LocalConnectionType" as read at start
    uint64_t startTime = 0;
    uint32_t primaryLimit = 7168;  // bytes per second, as set
    PrimaryTier tier{2048, 12, 10, 6, 7, 8};
    // Datagrams a part took and refused (a probe with a bad token, a confirmation of no pending
    // probe). What no part takes the datagram socket counts.
    uint64_t droppedDatagrams = 0;

    CHostCache* hostCache = nullptr;
    CPrimaryLinkManager* links = nullptr;
    CPeerSearchEngine* search = nullptr;
    CSecondaryRegistry* secondaries = nullptr;
    std::unique_ptr<CPrimaryUplink> uplink;  // a running secondary's
    IUdpRequestService* udp = nullptr;       // null until it exists (tests set a fake)
    CChannelListing* channelListing = nullptr;
    COwnSearches* ownSearches = nullptr;
    CAnswerRouter* answers = nullptr;
    // Where a datagram to the own address is handed back to.
    IDatagramReceiver* dispatch = nullptr;

    std::string FormatUserId() const;
    bool IsOwnUser(std::string_view userIdText) const { return userIdText == FormatUserId(); }
    // A request's network text: none, or one of this network.
    static bool IsOurs(std::optional<std::string_view> network);
    // 0 stopped, 1 connecting, 2 connected.
    int ConnectionState() const;
    int FreeLinkAcceptSlots() const;
    // The owner part of a result datagram (ISearchEngineHost::GetUserInfo) for the own user or a
    // secondary.
    size_t UserInfo(uint16_t ownerId, uint8_t* out, size_t max) const;

    // What the host cache, the search engine, the links, the secondaries, the uplink and the
    // throttle ask.
    bool IsPrimary() const override { return primary; }
    bool IsRunningPrimary() const override { return running && primary; }
    // Queues a datagram when running. One to the own address (own IP and UDP port while
    // primary) is handed back to the dispatch through the event loop: a primary behind a
    // translating router would not reach itself through the socket.
    void SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                      size_t n) final;
    bool LinkBusyWithCacheHost() const override { return !links->NoCacheHostProbe(); }
    // A routed 'B' over the links with the records.
    void SendHostAnnouncement(const uint8_t* records, size_t n) override;
    // The address other users reach the own user at; 0 while stopped.
    uint32_t GetOwnIp() const override;
    uint16_t GetOwnPort() const override;
    uint16_t OwnTcpPort() const override { return TcpListenPort(); }
    int GetFreeLinkSlots() const override;
    int GetFreeSecondarySlots() const override;
    int LinkTarget() const override { return tier.linkTarget; }
    int LinkAcceptLimit() const override { return tier.linkAcceptLimit; }
    CHostCache& HostCache() override { return *hostCache; }
    CPeerSearchEngine& SearchEngine() override { return *search; }
    // A routed packet addressed to this primary: 'B', 'N', 'S', 'T', 'U', 'V' are acted on here.
    void OnRoutedPacket(const uint8_t* packet, size_t length) override;
    // A link peer reports the address it sees; taken after four equal reports in a row (at
    // once when forced), never a private, loopback or link-local address.
    void LearnOwnIp(uint32_t ipNet, bool forced) override;
    // The own user's searches that wait for the network, and leave.
    void OnRoutedHeld(uint32_t routedId, const RoutedRefusal& why) override;
    void OnRoutedReleased(uint32_t routedId) override;
    uint32_t PrimaryBandwidthLimit() const override { return primaryLimit; }
    uint32_t SecondaryRate() const override { return tier.byteRate; }
    int SecondariesLimit() const override { return tier.secondariesLimit; }
    uint16_t UserIdSuffix() const override { return userIdSuffix; }
    IUdpRequestService* UdpRequests() override { return udp; }
    void RefreshChannelListing() override;
    std::string GetScreenName() const override { return screenName; }
    uint16_t ConnectionType() const override { return static_cast<uint16_t>(connectionType); }
    std::string AvailabilityText() const override;
    // The id a secondary's primary gave it (the own channel info goes out again).
    void SetUserIdSuffix(uint16_t id) override;
    void MakeSearchResult(const uint8_t* datagram, size_t length, uint32_t ip, uint16_t port,
                          uint32_t searchId) override;
    void MakeBrowseEntry(const uint8_t* data, size_t length, std::string_view network,
                         std::string_view user) override;
    uint32_t RememberMessageId(const uint8_t* messageId) override;
    void OnUplinkStatusChanged() override;

    // What the engine reads of its surroundings and where routed packets leave: the engine
    // answers them (and tests replace them there).
    uint16_t TcpListenPort() const override = 0;
    virtual uint16_t UdpBoundPort() const = 0;
    virtual bool QueueDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                               size_t n) = 0;
    // Fills the routed header of packet (body at offset 17) and sends it over the links; the
    // routed id, 0 when nothing was sent.
    uint32_t SendRouted(uint8_t* packet, size_t length) override = 0;
    void WithdrawRouted(uint32_t routedId) override { links->Withdraw(routedId); }
    size_t GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max) override = 0;

  private:
    bool IsOwnAddress(uint32_t ipNet, uint16_t port) const;
    void PostToSelf(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n);

    // Jobs posted to the event loop hold it weakly: one that runs after the context is gone
    // does nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    uint32_t m_ownIpCandidate = 0;
    int m_ownIpRepeats = 0;
};
