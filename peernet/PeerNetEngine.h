#pragma once
// The client's node of the peer network ("ZOLP"). It runs as a primary (it answers probes, takes
// secondaries, keeps links to other primaries and matches searches against its index) or as a
// secondary (one uplink to a primary). This object chooses the mode, starts, stops and resets,
// ticks once a second, keeps the identity and the own address and dispatches the datagrams of
// the peer datagram socket. What it is made of share its context (PeerNetContext.h): the face the
// network manager sees (PeerNetwork.h), the probe table, the channel listing, the own searches
// and shared files, the TCP hand-over and the answer router (AnswerRouter.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Setting.h"
#include "peernet/AnswerRouter.h"
#include "peernet/ChannelListing.h"
#include "peernet/HostCache.h"
#include "peernet/OwnSearches.h"
#include "peernet/OwnShares.h"
#include "peernet/PeerDatagramSocket.h"
#include "peernet/PeerHandover.h"
#include "peernet/PeerNetContext.h"
#include "peernet/PeerNetControl.h"
#include "peernet/PeerNetStatus.h"
#include "peernet/PeerNetwork.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/PrimaryLinkManager.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/ProbeTable.h"
#include "peernet/SecondaryRegistry.h"
#include "peernet/UdpRequestService.h"

// The row of the first tier whose limit the value does not exceed.
PrimaryTier PrimaryTierFor(uint32_t limit);

// Cuts the name to 40 characters and makes it end in three digits, appending random numbers
// where needed; true when it changed the name.
bool SanitizeScreenName(std::string& name);

class CPeerNetEngine : public CPeerNetwork,
                       public IPeerNetControl,
                       public IDatagramReceiver,
                       public ISecondaryHost,
                       public IUplinkHost {
  public:
    static constexpr uint32_t kMinPrimaryMhz = 600;  // below it the default mode is secondary
    static constexpr uint32_t kMinCpuMhz = 255;      // below it no primary without the override

    static constexpr IntSetting kPrimaryBandwidthLimit{"ZOLProtocol_PrimaryBWLimit", 7168};
    static constexpr StringSetting kScreenName{"ZOLProtocol_ScreenName", "User"};
    static constexpr IntSetting kOverrideCpuRule{"ZOLP_OverrideCPURule", 0};
    static constexpr std::string_view kSecondaryModeKey = "ZOLProtocol_SecondaryMode";

    // The datagram socket may be missing (tests, or a client without one); the engine then
    // sends nothing. Registers itself as services().peerNet and its context as
    // services().peerBandwidth.
    // Without the search worker (tests) queued searches wait for SearchEngine().RunPendingForTest.
    explicit CPeerNetEngine(CPeerDatagramSocket* datagrams, bool searchWorker = true);
    ~CPeerNetEngine() override;

    // IPeerNetControl
    void LoadSettings() override;
    void Start() override;
    void Stop() override;
    void Reset() override;
    bool IsRunning() const override { return m_ctx->running; }
    bool IsPrimary() const override { return m_ctx->primary; }
    int GetConnectionState() const override { return m_ctx->ConnectionState(); }
    std::string GetStatusBarText() override {
        return peerstatus::StatusBarText(*m_ctx, WallClockSeconds());
    }
    std::string GetPanelStatusText() override { return peerstatus::PanelText(*m_ctx); }
    std::string FormatStateCaption() const override { return peerstatus::StateCaption(*m_ctx); }
    std::string FormatStateDetail() const override { return peerstatus::StateDetail(*m_ctx); }
    std::string GetScreenName() const override { return m_ctx->screenName; }
    bool LacksCacheHost() const { return peerstatus::LacksCacheHost(*m_ctx); }
    void SetScreenName(std::string_view name) override;
    void SetPrimaryMode() override;
    void SetSecondaryMode() override;
    void SetPrimaryBandwidth(uint32_t limit) override;
    void ApplySearchSettings() override { m_search.ApplySettings(); }
    void ReloadCacheHosts() override { m_hostCache->ReloadBootstrapList(); }
    uint32_t UnmetPrimaryPrerequisites() const override;
    void AnnounceRename(const std::vector<std::pair<std::string, std::string>>& peers) override;

    void SaveSettings();
    std::string FormatUserId() const { return m_ctx->FormatUserId(); }
    uint16_t UserIdSuffix() const override { return m_ctx->userIdSuffix; }
    // The address other users reach this user at; 0 while stopped.
    uint32_t GetOwnIp() const override { return m_ctx->GetOwnIp(); }
    uint16_t GetOwnPort() const override { return m_ctx->GetOwnPort(); }
    const PrimaryTier& Tier() const { return m_ctx->tier; }
    uint32_t PrimaryLimit() const { return m_ctx->primaryLimit; }
    uint32_t PrimaryBandwidthLimit() const override { return m_ctx->primaryLimit; }
    CProbeTable& Probes() { return m_probes; }
    CChannelListing& ChannelListing() { return m_channelListing; }
    COwnSearches& OwnSearches() { return m_ownSearches; }
    COwnShares& OwnShares() { return m_ownShares; }
    CPeerHandover& Handover() { return m_handover; }
    CHostCache& HostCache() override { return *m_hostCache; }
    CPeerSearchEngine& SearchEngine() override { return m_search; }
    CSecondaryRegistry& Secondaries() { return m_secondaries; }
    CPrimaryLinkManager& Links() { return m_links; }
    CPrimaryUplink* Uplink() const { return m_ctx->uplink.get(); }
    // The service of datagram exchanges; null until it exists (tests set a fake).
    void SetUdpRequests(IUdpRequestService* service) { m_ctx->udp = service; }
    // Datagrams this engine took and refused: a probe with a bad token, a confirmation of no
    // pending probe. What it does not take at all the datagram socket counts.
    uint64_t DroppedDatagrams() const { return m_ctx->droppedDatagrams; }

    // IDatagramReceiver
    bool OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* payload, size_t length) override;

    // CNetwork, beside what CPeerNetwork answers
    int AcknowledgeMessage(std::string_view network, std::string_view user, uint32_t messageId,
                           std::string_view status) override;
    void Disconnect() override { Stop(); }
    void Tick() override;
    void SendChannelText(const ChannelLine& line) override;
    CPeerNetContext& Context() const override { return *m_ctx; }

    // ISecondaryHost
    bool IsRunningPrimary() const override { return m_ctx->running && m_ctx->primary; }
    int SecondariesLimit() const override { return m_ctx->tier.secondariesLimit; }
    uint32_t SendRouted(uint8_t* packet, size_t length) override;
    // The owner part of a result datagram; tests add owners of their own.
    virtual size_t GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max);
    IUdpRequestService* UdpRequests() override { return m_ctx->udp; }
    void RefreshChannelListing() override { m_channelListing.RefreshForSecondary(); }

    // IUplinkHost
    uint16_t ConnectionType() const override {
        return static_cast<uint16_t>(m_ctx->connectionType);
    }
    std::string AvailabilityText() const override { return m_ctx->AvailabilityText(); }
    void SetUserIdSuffix(uint16_t id) override;
    void MakeSearchResult(const uint8_t* datagram, size_t length, uint32_t ip, uint16_t port,
                          uint32_t searchId) override {
        COwnSearches::DeliverResult(datagram, length, ip, port, searchId);
    }
    void MakeBrowseEntry(const uint8_t* data, size_t length, std::string_view network,
                         std::string_view user) override;
    void OnUplinkStatusChanged() override;
    // An incoming message's 12 id bytes, kept for its acknowledgement under the number returned
    // (the own user's messages in both modes).
    uint32_t RememberMessageId(const uint8_t* messageId) override;

    // Where answers for the own user or a secondary go, and the lookups about them.
    CAnswerRouter& Answers() { return m_answers; }

    // IUplinkHost; tests replace it.
    uint16_t TcpListenPort() const override;

  protected:
    // What the engine reads of its surroundings; tests replace them.
    virtual uint32_t CpuClockMhz() const;
    virtual uint16_t UdpBoundPort() const;
    virtual bool QueueDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                               size_t n);
    // Seconds of the wall clock (the blinking texts).
    virtual int64_t WallClockSeconds() const;

  private:
    class EngineContext;

    bool PrimaryAllowed() const { return UnmetPrimaryPrerequisites() == 0; }
    void Register();
    void DrawUserIdSuffix();
    static bool IsOurs(std::optional<std::string_view> network) {
        return CPeerNetContext::IsOurs(network);
    }
    void ForgetUplink();

    // First: what the members are made with.
    std::unique_ptr<CPeerNetContext> m_ctx;
    CPeerDatagramSocket* m_datagrams;
    std::unique_ptr<CHostCache> m_hostCache;
    CPrimaryLinkManager m_links;
    CPeerSearchEngine m_search;
    CSecondaryRegistry m_secondaries;
    CAnswerRouter m_answers;
    CProbeTable m_probes;
    CChannelListing m_channelListing;
    COwnSearches m_ownSearches;
    COwnShares m_ownShares;
    CPeerHandover m_handover;
    bool m_loading = false;
    bool m_registered = false;
    std::string m_previousUserId;
};
