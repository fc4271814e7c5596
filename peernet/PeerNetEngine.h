#pragma once
// The client's node of the peer network ("ZOLP"). It runs as a primary (it answers probes and,
// later, takes secondaries and keeps links to other primaries) or as a secondary (one uplink to a
// primary). This object chooses the mode, starts, stops and resets, ticks once a second, keeps
// the identity and the own address, dispatches the datagrams of the peer datagram socket and
// takes the TCP connections the incoming negotiator hands over. While the uplink, the registry
// of secondaries and the link manager do not exist, a primary stays "connecting" and closes the
// sockets meant for them, and a secondary stays "connecting" without an uplink.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Setting.h"
#include "net/BandwidthThrottle.h"
#include "net/IncomingConnections.h"
#include "net/Network.h"
#include "peernet/HostCache.h"
#include "peernet/PeerDatagramSocket.h"
#include "peernet/PeerNetControl.h"
#include "peernet/ProtocolTables.h"

// The values a primary bandwidth limit derives (one row of the tier table).
struct PrimaryTier {
    uint32_t byteRate;
    int secondariesLimit;
    int secondaryCapacity;  // advertised
    int linkTarget;
    int linkCapacity;  // advertised
    int linkAcceptLimit;
};
// The row of the first tier whose limit the value does not exceed.
PrimaryTier PrimaryTierFor(uint32_t limit);

// Cuts the name to 40 characters and makes it end in three digits, appending random numbers
// where needed; true when it changed the name.
bool SanitizeScreenName(std::string& name);
// "Tulgo " followed by the IP (as the 32-bit number whose lowest byte is the address's first) and
// the port, in lowercase hex: always 18 characters.
std::string FormatUserAddress(uint32_t ipNet, uint16_t port);
// The reverse; 0 and 0 for a text that is not 18 characters long.
void ParseUserAddress(std::string_view text, uint32_t& ipNet, uint16_t& port);

class CPeerNetEngine : public CNetwork,
                       public IPeerNetControl,
                       public IIncomingPeer,
                       public IPeerBandwidth,
                       public IDatagramReceiver,
                       public IHostCacheOwner {
  public:
    static constexpr uint32_t kProbeExpiryMs = 30000;
    static constexpr size_t kMaxPendingProbes = 4091;
    static constexpr uint32_t kProbeAnswerValue = 72000;
    static constexpr size_t kMaxProbeRecords = 10;
    static constexpr uint32_t kMinPrimaryMhz = 600;  // below it the default mode is secondary
    static constexpr uint32_t kMinCpuMhz = 255;      // below it no primary without the override

    static constexpr IntSetting kPrimaryBandwidthLimit{"ZOLProtocol_PrimaryBWLimit", 7168};
    static constexpr StringSetting kScreenName{"ZOLProtocol_ScreenName", "User"};
    static constexpr IntSetting kOverrideCpuRule{"ZOLP_OverrideCPURule", 0};
    static constexpr IntSetting kConnectionType{"LocalConnectionType", 0};
    static constexpr std::string_view kSecondaryModeKey = "ZOLProtocol_SecondaryMode";

    // Text slots of the status texts.
    static constexpr int kTextOffline = 4000;
    static constexpr int kTextOnline = 4001;
    static constexpr int kTextPrimaryConnections = 4002;
    static constexpr int kTextSecondaryConnections = 4003;
    static constexpr int kTextSeeking = 4004;
    static constexpr int kTextConnecting = 4005;
    static constexpr int kTextReady = 4006;
    static constexpr int kTextFinding = 4007;
    static constexpr int kTextDetailReady = 4008;
    static constexpr int kTextDetailFinding = 4009;
    static constexpr int kTextDetailOffline = 4010;

    // The datagram socket may be missing (tests, or a client without one); the engine then
    // sends nothing. Registers itself as services().peerNet and services().peerBandwidth.
    explicit CPeerNetEngine(CPeerDatagramSocket* datagrams);
    ~CPeerNetEngine() override;

    // IPeerNetControl
    void LoadSettings() override;
    void Start() override;
    void Stop() override;
    void Reset() override;
    bool IsRunning() const override { return m_running; }
    bool IsPrimary() const override { return m_primary; }
    int GetConnectionState() const override;
    std::string GetStatusBarText() override;
    std::string GetPanelStatusText() override;
    std::string FormatStateCaption() const override;
    std::string FormatStateDetail() const override;
    std::string GetScreenName() const override { return m_screenName; }
    void SetScreenName(std::string_view name) override;
    void SetPrimaryMode() override;
    void SetSecondaryMode() override;
    void SetPrimaryBandwidth(uint32_t limit) override;
    uint32_t UnmetPrimaryPrerequisites() const override;
    void AnnounceRename(const std::vector<std::pair<std::string, std::string>>&) override {}

    void SaveSettings();
    std::string FormatUserId() const;
    uint16_t UserIdSuffix() const { return m_userIdSuffix; }
    // The address other users reach this user at; 0 while stopped.
    uint32_t GetOwnIp() const;
    uint16_t GetOwnPort() const;
    // A link peer reports the address it sees; taken after four equal reports in a row (at
    // once when forced), never a private, loopback or link-local address.
    void LearnOwnIp(uint32_t ipNet, bool forced);
    // Queues a datagram when running.
    void SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                      size_t n) override;
    int GetFreeLinkSlots() const;
    int GetFreeLinkAcceptSlots() const;
    int GetFreeSecondarySlots() const;
    const PrimaryTier& Tier() const { return m_tier; }
    uint32_t PrimaryLimit() const { return m_primaryLimit; }
    size_t PendingProbeCount() const { return m_probes.size(); }
    CHostCache& HostCache() { return *m_hostCache; }
    // Datagrams this engine took and refused: a probe with a bad token, a confirmation of no
    // pending probe. What it does not take at all the datagram socket counts.
    uint64_t DroppedDatagrams() const { return m_droppedDatagrams; }

    // IDatagramReceiver
    bool OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* payload, size_t length) override;

    // IIncomingPeer
    bool CheckHandshakeBlock(int kind, const uint8_t* block) const override;
    void AcceptLink(platform::SocketHandle socket) override;
    void AcceptConnection(platform::SocketHandle socket, int kind) override;
    void AcceptMember(platform::SocketHandle socket) override;

    // IPeerBandwidth
    uint32_t PrimaryBandwidthLimit() const override { return m_primaryLimit; }
    uint32_t SecondaryRate() const override { return m_tier.byteRate; }

    // IHostCacheOwner
    bool LinkBusyWithCacheHost() const override { return false; }
    void SendHostAnnouncement(const uint8_t*, size_t) override {}

    // CNetwork
    void CancelSearch(std::optional<std::string_view>, uint32_t) override {}
    int GetChannelHostState(std::string_view network) override;
    void HostChannel(std::string_view, std::string&) override {}
    int AcknowledgeMessage(std::string_view, std::string_view, uint32_t,
                           std::string_view) override {
        return 0;
    }
    void Disconnect() override { Stop(); }
    void OnUploadStatusChanged() override;
    std::string GetOwnName(std::string_view) override { return m_screenName; }
    void Tick() override;
    void Unignore(std::string_view, std::string_view) override {}
    void Ignore(std::string_view, std::string_view) override {}
    void RemoveFromHotlist(std::string_view, std::string_view) override {}
    void AddToHotlist(std::string_view, std::string_view) override {}
    void SendPrivateMessage(std::string_view, std::string_view, std::string_view) override {}
    void Browse(std::string_view, std::string_view) override {}
    void CancelBrowse(std::string_view, std::string_view) override {}
    void Whois(std::string_view, std::string_view) override {}
    void AcceptUpload(std::string_view, std::string_view, std::string_view) override {}
    void ReportUploadQueued(std::string_view, std::string_view, std::string_view, int) override {}
    void RefuseUpload(std::string_view, std::string_view, std::string_view, uint32_t) override {}
    void RequestPush(std::string_view, std::string_view, std::string_view) override {}
    void RequestDownload(std::string_view, std::string_view, std::string_view, int) override {}
    void Search(std::optional<std::string_view>, uint32_t, uint32_t, std::string_view,
                std::string_view) override {}
    void SendChannelText(std::string_view, std::string_view, std::string_view) override {}
    void JoinChannel(std::string_view, std::string_view, std::string_view) override {}
    int PartChannel(std::string_view, std::string_view) override { return 0; }
    size_t ListConnectedNetworks(std::vector<std::string>& names) override;
    size_t ListOfflineNetworks(std::vector<std::string>& names) override;
    size_t ListAllNetworks(std::vector<std::string>& names) override;
    bool OwnsUser(std::string_view network) override;
    void RefreshChannelList(std::string_view) override {}
    void OnShutdown() override {}
    void OnIdle() override {}

  protected:
    // What the engine reads of its surroundings; tests replace them.
    virtual uint32_t CpuClockMhz() const;
    virtual uint16_t TcpListenPort() const;
    virtual uint16_t UdpBoundPort() const;
    virtual bool QueueDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                               size_t n);
    // Seconds of the wall clock (the blinking texts).
    virtual int64_t WallClockSeconds() const;

  private:
    struct PendingProbe {
        uint32_t ip;
        uint16_t udpPort;
        uint16_t tcpPort;
        uint64_t time;
        uint8_t tokens[2 * kDatagramTokenSize];
        uint8_t linkCapacity;
        uint8_t secondaryCapacity;
    };

    bool PrimaryAllowed() const { return UnmetPrimaryPrerequisites() == 0; }
    void Register();
    void DrawUserIdSuffix();
    void OnProbe(uint32_t ip, uint16_t port, const uint8_t* p);
    void OnProbeConfirmation(uint32_t ip, uint16_t port, const uint8_t* p);
    void ExpireProbes();
    std::string NetworkPrefix() const { return "Tulgo"; }

    CPeerDatagramSocket* m_datagrams;
    std::unique_ptr<CHostCache> m_hostCache;
    uint32_t m_primaryLimit = 7168;
    PrimaryTier m_tier{2048, 12, 10, 6, 7, 8};
    bool m_running = false;
    bool m_primary = true;
    bool m_loading = false;
    bool m_registered = false;
    std::string m_screenName = "User";
    uint16_t m_userIdSuffix = 0;
    std::string m_previousUserId;
    uint32_t m_ownIp;
    uint32_t m_ownIpCandidate = 0;
    int m_ownIpRepeats = 0;
    uint64_t m_startTime = 0;
    int m_connectionType = 0;
    std::string m_availability;
    std::deque<PendingProbe> m_probes;  // newest first
    uint64_t m_droppedDatagrams = 0;
};
