#include "peernet/PeerNetEngine.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "chat/ChannelManager.h"
#include "core/ByteReader.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/LocalBinding.h"
#include "net/NetText.h"
#include "net/SocketManager.h"
#include "platform/Clock.h"
#include "transfers/TransferServices.h"

namespace {

constexpr size_t kMaxScreenName = 40;
constexpr size_t kProbeSize = 11;
constexpr size_t kConfirmationSize = 13;
constexpr size_t kTokenPair = 2 * kDatagramTokenSize;

// The per-run address every socket of the client binds; the own IP starts as it.

constexpr struct {
    uint32_t upTo;
    PrimaryTier tier;
} kTiers[] = {
    {7168, {2800, 12, 9, 5, 6, 8}},     {8192, {2800, 14, 10, 7, 8, 9}},
    {9216, {3100, 15, 11, 7, 8, 9}},    {10240, {3300, 16, 12, 7, 9, 11}},
    {11264, {3800, 17, 13, 7, 10, 12}}, {12288, {3800, 18, 14, 7, 11, 13}},
    {13312, {4896, 19, 15, 7, 11, 14}}, {14336, {4896, 19, 15, 8, 11, 14}},
    {15360, {4896, 19, 15, 8, 12, 15}}, {17408, {5000, 19, 15, 8, 12, 15}},
    {18432, {5000, 19, 15, 8, 12, 16}},
};
constexpr PrimaryTier kTopTier{5000, 19, 15, 9, 12, 16};

uint32_t RandomIn(uint32_t first, uint32_t last) {
    return Random32() % (last - first + 1) + first;
}

bool EndsInThreeDigits(const std::string& s) {
    if (s.size() < 3) return false;
    for (size_t i = s.size() - 3; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Addresses that say nothing about where others reach us.
bool IsPrivateOrLocal(uint32_t ipNet) {
    const uint32_t h = ntohl(ipNet);
    const uint32_t a = h >> 24, b = (h >> 16) & 0xFF;
    return a == 0 || h == 0xFFFFFFFFu || a == 10 || (a == 172 && b >= 16 && b <= 31) ||
           (a == 169 && b == 254) || (a == 192 && b == 168) || (h >> 8) == 0x7F0000;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHex(std::string_view text, uint32_t& out) {
    out = 0;
    for (char c : text) {
        int d = HexDigit(c);
        if (d < 0) return false;
        out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

void CloseHandedSocket(platform::SocketHandle socket) {
    if (socket != platform::kInvalidSocket) platform::CloseSocket(socket);
}

}  // namespace

PrimaryTier PrimaryTierFor(uint32_t limit) {
    for (const auto& row : kTiers)
        if (limit <= row.upTo) return row.tier;
    return kTopTier;
}

bool SanitizeScreenName(std::string& name) {
    bool changed = false;
    if (name.size() > kMaxScreenName) {
        name.resize(kMaxScreenName);
        changed = true;
    }
    if (name.size() < 2) {
        name += std::to_string(RandomIn(1050, 9549));
        changed = true;
    }
    if (name.size() >= 5 && EndsInThreeDigits(name)) return changed;
    name += std::to_string(RandomIn(105, 954));
    return true;
}

std::string FormatUserAddress(uint32_t ipNet, uint16_t port) {
    uint8_t b[4];
    std::memcpy(b, &ipNet, 4);
    const uint32_t value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    char text[32];
    std::snprintf(text, sizeof text, "Tulgo %.8x%.4x", value, port);
    return text;
}

void ParseUserAddress(std::string_view text, uint32_t& ipNet, uint16_t& port) {
    ipNet = 0;
    port = 0;
    uint32_t value = 0, p = 0;
    if (text.size() != 18 || !ParseHex(text.substr(6, 8), value) ||
        !ParseHex(text.substr(14, 4), p))
        return;
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::memcpy(&ipNet, b, 4);
    port = static_cast<uint16_t>(p);
}

CPeerNetEngine::CPeerNetEngine(CPeerDatagramSocket* datagrams)
    : CNetwork("ZOLP"), m_datagrams(datagrams), m_hostCache(std::make_unique<CHostCache>(*this)) {
    m_ownIp = htonl(0x7F000001);
    if (uint32_t bound = LocalBindAddress()) m_ownIp = bound;
    SanitizeScreenName(m_screenName);
    DrawUserIdSuffix();
    if (!services().peerNet) services().peerNet = this;
    if (!services().peerBandwidth) services().peerBandwidth = this;
}

CPeerNetEngine::~CPeerNetEngine() {
    if (m_datagrams && m_registered) m_datagrams->SetReceiver(nullptr);
    if (services().incomingConnections && services().incomingConnections->PeerEngine() == this)
        services().incomingConnections->SetPeerEngine(nullptr);
    if (services().peerNet == this) services().peerNet = nullptr;
    if (services().peerBandwidth == this) services().peerBandwidth = nullptr;
}

uint32_t CPeerNetEngine::CpuClockMhz() const {
    return CpuMhz();
}

uint16_t CPeerNetEngine::TcpListenPort() const {
    return services().incomingConnections ? services().incomingConnections->ListeningPort() : 0;
}

uint16_t CPeerNetEngine::UdpBoundPort() const {
    return m_datagrams ? m_datagrams->BoundPort() : 0;
}

bool CPeerNetEngine::QueueDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                                   size_t n) {
    return m_datagrams && m_datagrams->Queue(priority, ipNet, port, data, n);
}

int64_t CPeerNetEngine::WallClockSeconds() const {
    return static_cast<int64_t>(std::time(nullptr));
}

void CPeerNetEngine::Register() {
    m_registered = true;
    if (m_datagrams) m_datagrams->SetReceiver(this);
    if (services().incomingConnections) services().incomingConnections->SetPeerEngine(this);
}

void CPeerNetEngine::DrawUserIdSuffix() {
    m_userIdSuffix = static_cast<uint16_t>(RandomIn(10000, 64999));
}

uint32_t CPeerNetEngine::UnmetPrimaryPrerequisites() const {
    uint32_t unmet = 0;
    if (CpuClockMhz() < kMinCpuMhz && ReadSetting(kOverrideCpuRule) == 0) unmet |= kSlowCpu;
    if (ReadSetting(kConnectionType) < 7) unmet |= kSlowConnection;
    if (ReadSetting(CSocketManager::kProxyType) != 0) unmet |= kProxy;
    if (TcpListenPort() == 0) unmet |= kNoTcpPort;
    if (UdpBoundPort() == 0) unmet |= kNoUdpPort;
    return unmet;
}

void CPeerNetEngine::LoadSettings() {
    m_loading = true;
    const IntSetting secondaryMode{kSecondaryModeKey, CpuClockMhz() < kMinPrimaryMhz ? 1 : 0};
    if (ReadSetting(secondaryMode) == 0 && PrimaryAllowed()) {
        SetPrimaryMode();
    } else {
        SetSecondaryMode();
    }
    SetPrimaryBandwidth(static_cast<uint32_t>(std::max(0, ReadSetting(kPrimaryBandwidthLimit))));
    m_screenName = ReadSetting(kScreenName);
    if (SanitizeScreenName(m_screenName)) {
        m_loading = false;
        SaveSettings();
        m_loading = true;
    }
    m_connectionType = ReadSetting(kConnectionType);
    m_loading = false;
}

void CPeerNetEngine::SaveSettings() {
    CSettingsStore* settings = services().settings;
    if (m_loading || !settings) return;
    settings->Set(IntSetting{kSecondaryModeKey, 0}, m_primary ? 0 : 1);
    settings->Set(kPrimaryBandwidthLimit, static_cast<int32_t>(m_primaryLimit));
    settings->Set(kScreenName, m_screenName);
}

void CPeerNetEngine::SetPrimaryMode() {
    if (!PrimaryAllowed()) return;
    const int state = GetConnectionState();
    if (!m_primary) Stop();
    m_primary = true;
    SaveSettings();
    Reset();
    if (state != 0) Start();
}

void CPeerNetEngine::SetSecondaryMode() {
    const int state = GetConnectionState();
    // Running as a secondary already: the uplink would be cycled; there is none yet.
    if (m_running && !m_primary) return;
    if (m_primary) Stop();
    m_primary = false;
    SaveSettings();
    Reset();
    if (state != 0) Start();
}

void CPeerNetEngine::SetPrimaryBandwidth(uint32_t limit) {
    m_primaryLimit = limit;
    m_tier = PrimaryTierFor(limit);
    SaveSettings();
}

void CPeerNetEngine::Start() {
    if (!m_registered) Register();
    // Running: a primary has nothing to do, a secondary would cycle its uplink.
    if (m_running) return;
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle) throttle->LoadSettings();
    Reset();
    m_startTime = platform::NowMs();
    m_connectionType = ReadSetting(kConnectionType);
    m_running = true;
}

void CPeerNetEngine::Stop() {
    if (!m_running) return;
    m_running = false;
    Reset();
}

void CPeerNetEngine::Reset() {
    m_running = false;
    m_probes.clear();
    DrawUserIdSuffix();
    m_hostCache->BuildBootstrapList();
    if (IChannelManager* channels = services().channelManager) channels->Reset();
}

void CPeerNetEngine::Tick() {
    if (!m_running) return;
    if (!m_registered) Register();
    if (IChannelManager* channels = services().channelManager) channels->Tick();
    m_hostCache->Tick();
    if (m_primary) ExpireProbes();
    // A secondary's uplink is made here once it exists; without one the tick ends.
}

void CPeerNetEngine::ExpireProbes() {
    const uint64_t now = platform::NowMs();
    std::erase_if(m_probes, [now](const PendingProbe& p) { return now - p.time > kProbeExpiryMs; });
}

int CPeerNetEngine::GetConnectionState() const {
    if (!m_running) return 0;
    // A primary is connected with its first negotiated link, a secondary with its uplink; until
    // those exist the engine stays connecting.
    return 1;
}

std::string CPeerNetEngine::GetPanelStatusText() {
    if (!m_running) return LangText(kTextOffline);
    if (!m_primary) return LangText(kTextOffline);  // no uplink
    char text[512];
    std::snprintf(text, sizeof text, "%s   %d %s    %d %s    %d / %d SPPM", LangText(kTextOnline),
                  0, LangText(kTextPrimaryConnections), 0, LangText(kTextSecondaryConnections), 0,
                  0);
    return text;
}

std::string CPeerNetEngine::GetStatusBarText() {
    if (!m_running || !m_primary) return "";
    char text[256];
    const int links = 0, secondaries = 0, spm = 0;
    if (links > 0 || WallClockSeconds() % 2 == 0) {
        std::snprintf(text, sizeof text, "  <%s P=%d S=%d spm=%d>",
                      LangText(links > 0 ? kTextOnline : kTextSeeking), links, secondaries, spm);
    } else {
        std::snprintf(text, sizeof text, "  <%s P=_ S=%d spm=%d>", LangText(kTextSeeking),
                      secondaries, spm);
    }
    return text;
}

std::string CPeerNetEngine::FormatStateCaption() const {
    static constexpr int kSlots[] = {kTextOffline, kTextFinding, kTextReady};
    return LangText(kSlots[GetConnectionState()]);
}

std::string CPeerNetEngine::FormatStateDetail() const {
    static constexpr int kSlots[] = {kTextDetailOffline, kTextDetailFinding, kTextDetailReady};
    return LangText(kSlots[GetConnectionState()]);
}

std::string CPeerNetEngine::FormatUserId() const {
    return m_screenName + "_" + std::to_string(m_userIdSuffix);
}

void CPeerNetEngine::SetScreenName(std::string_view name) {
    if (name.empty()) return;
    m_screenName = std::string(name);
    SanitizeScreenName(m_screenName);
    if (IChannelManager* channels = services().channelManager) channels->ResendOwnInfo();
    if (ITransferManager* transfers = services().transferManager) transfers->NotifyPeersOfRename();
    SaveSettings();
}

uint32_t CPeerNetEngine::GetOwnIp() const {
    return m_running && m_primary ? m_ownIp : 0;
}

uint16_t CPeerNetEngine::GetOwnPort() const {
    return m_running && m_primary ? UdpBoundPort() : 0;
}

void CPeerNetEngine::LearnOwnIp(uint32_t ipNet, bool forced) {
    if (IsPrivateOrLocal(ipNet) || ipNet == m_ownIp) return;
    if (!forced) {
        if (ipNet == m_ownIpCandidate) {
            ++m_ownIpRepeats;
        } else {
            m_ownIpCandidate = ipNet;
            m_ownIpRepeats = 0;
        }
        if (m_ownIpRepeats < 3) return;
    }
    m_ownIp = ipNet;
    m_ownIpCandidate = 0;
    m_ownIpRepeats = 0;
    if (ITransferManager* transfers = services().transferManager) transfers->NotifyPeersOfRename();
}

void CPeerNetEngine::SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                                  size_t n) {
    if (m_running) QueueDatagram(priority, ipNet, port, data, n);
}

int CPeerNetEngine::GetFreeLinkSlots() const {
    return m_running ? std::max(0, m_tier.linkCapacity) : 0;
}

int CPeerNetEngine::GetFreeLinkAcceptSlots() const {
    return m_running ? std::max(0, m_tier.linkAcceptLimit) : 0;
}

int CPeerNetEngine::GetFreeSecondarySlots() const {
    return m_running ? std::max(0, m_tier.secondaryCapacity) : 0;
}

bool CPeerNetEngine::OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n) {
    // A secondary answers no datagrams.
    if (!m_running || !m_primary || n == 0) return false;
    if (n == kProbeSize && p[0] == 'A') {
        OnProbe(ipNet, port, p);
        return true;
    }
    if (n == kConfirmationSize && p[0] == 'C') {
        OnProbeConfirmation(ipNet, port, p);
        return true;
    }
    // What no one takes the socket counts; counting it here too would count it twice.
    return m_hostCache->OnDatagram(ipNet, port, p, n);
}

void CPeerNetEngine::OnProbe(uint32_t ip, uint16_t port, const uint8_t* p) {
    if (!::CheckDatagramToken(p + 1)) {
        ++m_droppedDatagrams;
        return;
    }
    PendingProbe probe{};
    probe.ip = ip;
    probe.udpPort = port;
    ByteReader fields(p + 7, kProbeSize - 7);
    probe.linkCapacity = fields.U8();
    probe.secondaryCapacity = fields.U8();
    probe.tcpPort = fields.U16Le();
    probe.time = platform::NowMs();
    std::memcpy(probe.tokens, p + 1, kDatagramTokenSize);
    MakeDatagramToken(probe.tokens + kDatagramTokenSize);
    if (m_probes.size() >= kMaxPendingProbes) m_probes.resize(kMaxPendingProbes - 1);
    m_probes.push_front(probe);

    uint8_t answer[1 + kTokenPair];
    answer[0] = 'B';
    std::memcpy(answer + 1, probe.tokens, kTokenPair);
    SendDatagram(0, ip, port, answer, sizeof answer);
}

void CPeerNetEngine::OnProbeConfirmation(uint32_t ip, uint16_t port, const uint8_t* p) {
    const uint64_t now = platform::NowMs();
    auto it = std::find_if(m_probes.begin(), m_probes.end(), [&](const PendingProbe& probe) {
        return probe.ip == ip && probe.udpPort == port &&
               std::memcmp(probe.tokens, p + 1, kTokenPair) == 0;
    });
    // One the tick has not freed yet is as gone as one it has.
    if (it == m_probes.end() || now - it->time > kProbeExpiryMs) {
        ++m_droppedDatagrams;
        return;
    }
    const PendingProbe probe = *it;
    m_probes.erase(it);
    m_hostCache->EnterRecord(
        {ip, probe.udpPort, probe.tcpPort, probe.linkCapacity, probe.secondaryCapacity, 0});

    std::vector<uint8_t> answer;
    const bool accept = GetFreeLinkAcceptSlots() > 0;
    answer.push_back(accept ? 'E' : 'D');
    answer.insert(answer.end(), probe.tokens, probe.tokens + kTokenPair);
    if (accept) {
        const uint16_t tcp = TcpListenPort();
        answer.push_back(static_cast<uint8_t>(tcp));
        answer.push_back(static_cast<uint8_t>(tcp >> 8));
    }
    const size_t at = answer.size();
    answer.resize(at + 8);
    std::memcpy(answer.data() + at, &ip, 4);
    for (int i = 0; i < 4; ++i)
        answer[at + 4 + i] = static_cast<uint8_t>(kProbeAnswerValue >> (8 * i));
    // The link list: no link objects until the link manager exists.
    if (accept) answer.push_back(0);
    const size_t records = answer.size();
    answer.resize(records + kMaxProbeRecords * kHostRecordSize);
    const size_t written =
        m_hostCache->ExportRecords(answer.data() + records, kMaxProbeRecords * kHostRecordSize, 1);
    answer.resize(records + std::min(written, kMaxProbeRecords * kHostRecordSize));
    SendDatagram(0, ip, port, answer.data(), answer.size());
}

bool CPeerNetEngine::CheckHandshakeBlock(int kind, const uint8_t* block) const {
    return ::CheckHandshakeBlock(static_cast<HandshakeKind>(kind), block);
}

void CPeerNetEngine::AcceptLink(platform::SocketHandle socket) {
    // No link manager yet: the link is refused.
    CloseHandedSocket(socket);
}

void CPeerNetEngine::AcceptConnection(platform::SocketHandle socket, int kind) {
    if (socket == platform::kInvalidSocket) return;
    if (m_running && m_primary && kind == 2) {
        AcceptMember(socket);
        return;
    }
    // Kind 0 (a secondary) waits for the registry of secondaries, kind 1 for the link manager:
    // until they exist a primary stays connecting and closes both.
    CloseHandedSocket(socket);
}

void CPeerNetEngine::AcceptMember(platform::SocketHandle socket) {
    IChannelManager* channels = services().channelManager;
    if (m_running && m_primary && channels && socket != platform::kInvalidSocket) {
        channels->AcceptMember(socket);
        return;
    }
    CloseHandedSocket(socket);
}

int CPeerNetEngine::GetChannelHostState(std::string_view) {
    if (!m_running) return 2;
    return m_primary ? 1 : 0;
}

void CPeerNetEngine::OnUploadStatusChanged() {
    if (ITransferManager* transfers = services().transferManager)
        m_availability = transfers->UploadSlotsText();
}

size_t CPeerNetEngine::ListConnectedNetworks(std::vector<std::string>& names) {
    if (GetConnectionState() != 2) return 0;
    names.push_back(NetworkPrefix());
    return 1;
}

size_t CPeerNetEngine::ListOfflineNetworks(std::vector<std::string>& names) {
    if (GetConnectionState() == 2) return 0;
    names.push_back(NetworkPrefix());
    return 1;
}

size_t CPeerNetEngine::ListAllNetworks(std::vector<std::string>& names) {
    names.push_back(NetworkPrefix());
    return 1;
}

bool CPeerNetEngine::OwnsUser(std::string_view network) {
    return network.starts_with("Tulgo");
}
