#pragma once
// The client's node of the peer network ("ZOLP"). It runs as a primary (it answers probes, takes
// secondaries, keeps links to other primaries and matches searches against its index) or as a
// secondary (one uplink to a primary). This object chooses the mode, starts, stops and resets,
// ticks once a second, keeps the identity and the own address and dispatches the datagrams of
// the peer datagram socket, each kind to the part that acts on it. The parts share the engine's
// context (PeerNetContext.h): the face the network manager sees (PeerNetwork.h), the probe
// table, the channel listing, the own searches and shared files, the TCP hand-over, the status
// texts and the answer router (AnswerRouter.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

class CPeerNetEngine : public CPeerNetwork, public IPeerNetControl, public IDatagramReceiver {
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
    bool NoCacheHostAnswers() const { return peerstatus::NoCacheHostAnswers(*m_ctx); }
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
    uint16_t UserIdSuffix() const { return m_ctx->userIdSuffix; }
    // The address other users reach this user at; 0 while stopped.
    uint32_t GetOwnIp() const { return m_ctx->GetOwnIp(); }
    uint16_t GetOwnPort() const { return m_ctx->GetOwnPort(); }
    const PrimaryTier& Tier() const { return m_ctx->tier; }
    uint32_t PrimaryLimit() const { return m_ctx->primaryLimit; }
    uint32_t PrimaryBandwidthLimit() const override { return m_ctx->primaryLimit; }
    // Datagrams a part took and refused (see CPeerNetContext::droppedDatagrams).
    uint64_t DroppedDatagrams() const { return m_ctx->droppedDatagrams; }

    // What the engine is made of.
    CPeerNetContext& Context() const override { return *m_ctx; }
    CHostCache& HostCache() { return *m_hostCache; }
    CPrimaryLinkManager& Links() { return m_links; }
    CPeerSearchEngine& SearchEngine() { return m_search; }
    CSecondaryRegistry& Secondaries() { return m_secondaries; }
    CPrimaryUplink* Uplink() const { return m_ctx->uplink.get(); }
    CAnswerRouter& Answers() { return m_answers; }
    CProbeTable& Probes() { return m_probes; }
    CChannelListing& ChannelListing() { return m_channelListing; }
    COwnSearches& OwnSearches() { return m_ownSearches; }
    COwnShares& OwnShares() { return m_ownShares; }
    CPeerHandover& Handover() { return m_handover; }
    // The service of datagram exchanges; null until it exists (tests set a fake).
    IUdpRequestService* UdpRequests() const { return m_ctx->udp; }
    void SetUdpRequests(IUdpRequestService* service) { m_ctx->udp = service; }

    // IDatagramReceiver
    bool OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* payload, size_t length) override;

    // CNetwork, beside what CPeerNetwork answers
    void Disconnect() override { Stop(); }
    void Tick() override;

    // Where routed packets leave (the links) and the owner part of a result datagram (the own
    // user or a secondary); tests replace them.
    virtual uint32_t SendRouted(uint8_t* packet, size_t length);
    virtual size_t GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max);
    virtual uint16_t TcpListenPort() const;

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
