/*
 * Drives one node through the context its parts share: running, primary and uplink in that context
 * decide what a tick or a datagram does. Start clears the leftovers of an earlier run and raises
 * running, Tick then works either the primary's parts or the secondary's one uplink, and Stop
 * clears them again. A change of mode passes through Reset, so uplink, links and secondaries do
 * not carry over. Settings come in through LoadSettings, and the setters write them back through
 * SaveSettings unless a load is under way.
 */
#include "peernet/PeerNetEngine.h"

#include <arpa/inet.h>

#include <algorithm>
#include <ctime>

#include "chat/ChannelManager.h"
#include "core/LocalConnectionType.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/LocalBinding.h"
#include "net/SocketManager.h"
#include "peernet/UdpRequestService.h"
#include "platform/Clock.h"
#include "transfers/TransferServices.h"

namespace {

constexpr size_t kMaxScreenName = 40;

// PrimaryTierFor takes the first row that fits, so the rows must stay in ascending order of upTo.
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

// Both ends can come up: 105 to 954 gives a remainder of 0 to 849, plus 105. last must not be
// below first.
uint32_t RandomIn(uint32_t first, uint32_t last) {
    return Random32() % (last - first + 1) + first;
}

bool EndsInThreeDigits(const std::string& s) {
    if (s.size() < 3) return false;
    for (size_t i = s.size() - 3; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

// The limit itself still belongs to its row: 7168 gets the first row, 7169 the second, 18433
// kTopTier.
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
    // Four digits lift a one-character name to five, so "A" becomes something like "A1234" and
    // passes the test below; an empty name has only four characters then and gets three more
    // digits.
    if (name.size() < 2) {
        name += std::to_string(RandomIn(1050, 9549));
        changed = true;
    }
    // Digits count only in a name of five or more: "a123" is too short and grows to seven
    // characters, while "ab123" stays.
    if (name.size() >= 5 && EndsInThreeDigits(name)) return changed;
    name += std::to_string(RandomIn(105, 954));
    return true;
}

// The context's view of the surroundings is the engine's, which tests replace.
class CPeerNetEngine::EngineContext final : public CPeerNetContext {
  public:
    explicit EngineContext(CPeerNetEngine& engine) : m_engine(engine) {}
    uint16_t TcpListenPort() const override { return m_engine.TcpListenPort(); }
    uint16_t UdpBoundPort() const override { return m_engine.UdpBoundPort(); }
    bool QueueDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                       size_t n) override {
        return m_engine.QueueDatagram(priority, ipNet, port, data, n);
    }
    uint32_t SendRouted(uint8_t* packet, size_t length) override {
        return m_engine.SendRouted(packet, length);
    }
    size_t GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max) override {
        return m_engine.GetUserInfo(ownerId, out, max);
    }

  private:
    CPeerNetEngine& m_engine;
};

CPeerNetEngine::CPeerNetEngine(CPeerDatagramSocket* datagrams, bool searchWorker)
    : m_ctx(std::make_unique<EngineContext>(*this)),
      m_datagrams(datagrams),
      m_hostCache(std::make_unique<CHostCache>(*m_ctx)),
      m_links(*m_ctx),
      m_search(*m_ctx, searchWorker),
      m_secondaries(*m_ctx),
      m_answers(*m_ctx),
      m_probes(*m_ctx),
      m_channelListing(*m_ctx),
      m_ownSearches(*m_ctx),
      m_ownShares(*m_ctx),
      m_handover(*m_ctx) {
    // The parts were built before these pointers were filled in, so a part's constructor cannot
    // use another part through the context.
    m_ctx->hostCache = m_hostCache.get();
    m_ctx->links = &m_links;
    m_ctx->search = &m_search;
    m_ctx->secondaries = &m_secondaries;
    m_ctx->channelListing = &m_channelListing;
    m_ctx->ownSearches = &m_ownSearches;
    m_ctx->answers = &m_answers;
    m_ctx->dispatch = this;
    m_ctx->ownIp = htonl(0x7F000001);
    if (uint32_t bound = LocalBindAddress()) m_ctx->ownIp = bound;
    SanitizeScreenName(m_ctx->screenName);
    DrawUserIdSuffix();
    if (!services().peerNet) services().peerNet = this;
    if (!services().peerBandwidth) services().peerBandwidth = m_ctx.get();
}

CPeerNetEngine::~CPeerNetEngine() {
    // Nothing may reach the engine while its members go away: the library, the uplink, the
    // secondaries, and the search engine's last results (sent nowhere once stopped).
    m_ownShares.Leave();
    // Set directly: Stop would also run Reset, which rebuilds the bootstrap list and resets the
    // channel manager.
    m_ctx->running = false;
    ForgetUplink();
    m_secondaries.Reset();
    m_search.Clear();
    if (m_datagrams && m_registered) m_datagrams->SetReceiver(nullptr);
    if (services().incomingConnections &&
        services().incomingConnections->PeerEngine() == &m_handover)
        services().incomingConnections->SetPeerEngine(nullptr);
    if (services().peerNet == this) services().peerNet = nullptr;
    if (services().peerBandwidth == m_ctx.get()) services().peerBandwidth = nullptr;
}

uint32_t CPeerNetEngine::CpuClockMhz() const {
    return CpuMhz();
}

uint16_t CPeerNetEngine::TcpListenPort() const {
    return services().incomingConnections ? services().incomingConnections->ListeningPort() : 0;
}

uint32_t CPeerNetEngine::SendRouted(uint8_t* packet, size_t length) {
    return m_links.SendRouted(packet, length);
}

size_t CPeerNetEngine::GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max) {
    return m_ctx->UserInfo(ownerId, out, max);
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

// Takes effect once: m_registered is set even when there is no socket manager, so that has to
// exist by the first Start for the hand-over to be installed.
void CPeerNetEngine::Register() {
    m_registered = true;
    if (m_datagrams) m_datagrams->SetReceiver(this);
    if (services().incomingConnections) services().incomingConnections->SetPeerEngine(&m_handover);
}

// The range keeps the suffix at five digits and within 16 bits.
void CPeerNetEngine::DrawUserIdSuffix() {
    m_ctx->userIdSuffix = static_cast<uint16_t>(RandomIn(10000, 64999));
}

// Collects every reason instead of stopping at the first: a 200 MHz machine without the override
// and with connection type 5 yields at least 1 + 2 = 3.
uint32_t CPeerNetEngine::UnmetPrimaryPrerequisites() const {
    uint32_t unmet = 0;
    if (CpuClockMhz() < kMinCpuMhz && ReadSetting(kOverrideCpuRule) == 0) unmet |= kSlowCpu;
    if (ReadSetting(kLocalConnectionType) < 7) unmet |= kSlowConnection;
    if (ReadSetting(CSocketManager::kProxyType) != 0) unmet |= kProxy;
    if (TcpListenPort() == 0) unmet |= kNoTcpPort;
    if (UdpBoundPort() == 0) unmet |= kNoUdpPort;
    return unmet;
}

void CPeerNetEngine::LoadSettings() {
    // The setters below call SaveSettings; without this flag the mode setter would store the limit
    // and the name before they are read, overwriting the saved ones.
    m_loading = true;
    // The processor only picks the default: with nothing stored, 500 MHz starts as a secondary. A
    // stored 0 still needs PrimaryAllowed.
    const IntSetting secondaryMode{kSecondaryModeKey, CpuClockMhz() < kMinPrimaryMhz ? 1 : 0};
    if (ReadSetting(secondaryMode) == 0 && PrimaryAllowed()) {
        SetPrimaryMode();
    } else {
        SetSecondaryMode();
    }
    // A negative setting becomes 0 and so gets the first tier; cast directly, -1 would turn into
    // 4294967295 and get kTopTier.
    SetPrimaryBandwidth(static_cast<uint32_t>(std::max(0, ReadSetting(kPrimaryBandwidthLimit))));
    m_ctx->screenName = ReadSetting(kScreenName);
    // The appended digits are random, so they are stored at once; the flag drops because
    // SaveSettings does nothing while it is set.
    if (SanitizeScreenName(m_ctx->screenName)) {
        m_loading = false;
        SaveSettings();
        m_loading = true;
    }
    m_ctx->connectionType = ReadSetting(kLocalConnectionType);
    m_loading = false;
    m_search.ApplySettings();
}

void CPeerNetEngine::SaveSettings() {
    CSettingsStore* settings = services().settings;
    if (m_loading || !settings) return;
    settings->Set(IntSetting{kSecondaryModeKey, 0}, m_ctx->primary ? 0 : 1);
    settings->Set(kPrimaryBandwidthLimit, static_cast<int32_t>(m_ctx->primaryLimit));
    settings->Set(kScreenName, m_ctx->screenName);
}

void CPeerNetEngine::SetPrimaryMode() {
    if (!PrimaryAllowed()) return;
    // Taken before Stop and Reset clear running; read later it would be 0 and the node would not
    // start again.
    const int state = GetConnectionState();
    if (!m_ctx->primary) Stop();
    m_ctx->primary = true;
    SaveSettings();
    Reset();
    if (state != 0) Start();
}

void CPeerNetEngine::SetSecondaryMode() {
    const int state = GetConnectionState();
    if (m_ctx->running && !m_ctx->primary) {
        if (m_ctx->uplink) m_ctx->uplink->Close("Cycle");  // it reconnects to another primary
        return;
    }
    if (m_ctx->primary) Stop();
    m_ctx->primary = false;
    SaveSettings();
    Reset();
    if (state != 0) Start();
}

void CPeerNetEngine::SetPrimaryBandwidth(uint32_t limit) {
    m_ctx->primaryLimit = limit;
    m_ctx->tier = PrimaryTierFor(limit);
    SaveSettings();
}

void CPeerNetEngine::Start() {
    if (!m_registered) Register();
    if (m_ctx->running) {
        // A primary has nothing to do; a secondary cycles its uplink.
        if (!m_ctx->primary && m_ctx->uplink) m_ctx->uplink->Close("Cycle");
        return;
    }
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle) throttle->LoadSettings();
    // Reset clears running, so it must come before the flag is raised.
    Reset();
    m_ctx->startTime = platform::NowMs();
    m_ctx->connectionType = ReadSetting(kLocalConnectionType);
    m_ctx->running = true;
    m_previousUserId.clear();  // the first rename announcement only records the id
    m_search.Clear();
    m_ownShares.Follow();
}

void CPeerNetEngine::Stop() {
    if (!m_ctx->running) return;
    // Falls before the search engine is cleared, so results that still come out of it are not
    // sent.
    m_ctx->running = false;
    m_ownShares.Leave();
    Reset();
    m_search.Clear();
}

void CPeerNetEngine::ForgetUplink() {
    if (!m_ctx->uplink) return;
    m_ctx->uplink->CloseSocket();
    m_ctx->uplink.reset();
}

// Ends with the node stopped and a fresh id suffix; a caller that wants it to go on has to call
// Start, as the mode setters do.
void CPeerNetEngine::Reset() {
    ForgetUplink();
    m_ctx->running = false;
    m_probes.Clear();
    DrawUserIdSuffix();
    m_hostCache->BuildBootstrapList();
    if (m_ctx->udp) m_ctx->udp->Reset();
    m_links.Reset();
    m_search.ResetQueues();
    m_secondaries.Reset();
    if (IChannelManager* channels = services().channelManager) channels->Reset();
}

void CPeerNetEngine::Tick() {
    // Runs before the check, so the listing gets its ticks while the node is stopped too.
    m_channelListing.Tick();
    if (!m_ctx->running) return;
    if (!m_registered) Register();
    if (IChannelManager* channels = services().channelManager) channels->Tick();
    m_hostCache->Tick();
    if (m_ctx->primary) {
        m_secondaries.Tick();
        if (m_ctx->udp) m_ctx->udp->Tick();
        m_search.Tick();
        m_links.Tick();
        m_probes.Expire();
        return;
    }
    // Made here and not in Start: after a start the uplink is null until the next tick, and the
    // other methods have to test for it.
    if (!m_ctx->uplink) m_ctx->uplink = std::make_unique<CPrimaryUplink>(*m_ctx);
    m_ctx->uplink->Tick();
}

void CPeerNetEngine::SetScreenName(std::string_view name) {
    if (name.empty()) return;
    m_ctx->screenName = std::string(name);
    SanitizeScreenName(m_ctx->screenName);
    // The context holds the new name before anyone is told; NotifyPeersOfRename comes back through
    // AnnounceRename.
    if (m_ctx->uplink) m_ctx->uplink->SendLogin();
    if (IChannelManager* channels = services().channelManager) channels->ResendOwnInfo();
    if (ITransferManager* transfers = services().transferManager) transfers->NotifyPeersOfRename();
    SaveSettings();
}

void CPeerNetEngine::AnnounceRename(const std::vector<std::pair<std::string, std::string>>& peers) {
    if (!m_ctx->running) return;
    const std::string current = FormatUserId();
    // Peers know the user by the old id, so it goes out beside the new one and is replaced only
    // afterwards.
    if (m_previousUserId.size() > 1) SendRenameNotices(m_previousUserId, current, peers);
    m_previousUserId = current;
}

// Each kind goes to the part that acts on it; what no part takes the socket counts.
bool CPeerNetEngine::OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n) {
    // A secondary answers no datagrams.
    if (!m_ctx->IsRunningPrimary() || n == 0) return false;
    switch (p[0]) {
        case 'A':
            if (n != CProbeTable::kProbeSize) return false;
            m_probes.OnProbe(ipNet, port, p);
            return true;
        case 'C':
            if (n != CProbeTable::kConfirmationSize) return false;
            m_probes.OnConfirmation(ipNet, port, p);
            return true;
        case '~':  // the cookie datagrams, and the answers to the links' probes
        case '^':
        case 'B':
        case '2':
        case 'D':
        case 'E':
        case '4':
            return m_links.OnDatagram(ipNet, port, p, n);
        case 'J':  // the exchanges of the datagram service
        case 'K':
        case 'L':
        case 'M':
        case 'H':
            return m_ctx->udp && m_ctx->udp->OnDatagram(ipNet, port, p, n);
        // Here the length has only a lower bound, and true means handed over, whatever the part
        // makes of it; the links, the datagram service and the host cache return their own
        // verdict.
        case 'N':
            if (n < COwnSearches::kMinResultDatagram) return false;
            m_ownSearches.OnResultDatagram(ipNet, port, p, n);
            return true;
        case 'G':
            if (n < ChannelListingAnswer::kMinTaken) return false;
            m_channelListing.OnAnswerDatagram(ipNet, port, p, n);
            return true;
        case 'R':  // the cache host's answers to the report
        case 'S':
            return m_hostCache->OnDatagram(ipNet, port, p, n);
        default:
            return false;
    }
}
