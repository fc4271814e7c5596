#include "net/SocketManager.h"

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "net/AsyncConnection.h"
#include "net/DnsResolver.h"
#include "net/NetText.h"
#include "net/Throttle.h"
#include "platform/Clock.h"
#include "platform/HostLookup.h"

CSocketManager* g_socketManager = nullptr;

namespace {
constexpr int kTextTimedOut = 11074;
}  // namespace

void PurgeSocketMessages(platform::SocketHandle socket) {
    if (g_appClosing) return;
    platform::PurgeSocketMessages(socket);
}

CSocketManager::CSocketManager() : m_resolver(std::make_unique<CDnsResolver>(*this)) {
    BuildSubstitutionTables(m_tables);
}

CSocketManager::~CSocketManager() = default;

// --- registry ------------------------------------------------------------------------------

void CSocketManager::Register(CAsyncConnection* c) {
    if (c->m_registered) return;
    c->m_serial = m_nextSerial++;
    c->m_registered = true;
    c->m_inActivePart = false;
    c->m_registryPos = m_inactive.insert(m_inactive.end(), c);
    m_bySerial.emplace(c->m_serial, c);
}

void CSocketManager::Unregister(CAsyncConnection* c) {
    if (!c->m_registered) return;
    (c->m_inActivePart ? m_active : m_inactive).erase(c->m_registryPos);
    c->m_registered = false;
    m_bySerial.erase(c->m_serial);
    if (c->m_socket != platform::kInvalidSocket) UnmapSocket(c->m_socket, c);
    if (c->m_lookup != 0) UnmapLookup(c->m_lookup, c);
}

bool CSocketManager::IsRegistered(const CAsyncConnection* c) const {
    auto it = m_bySerial.find(c->m_serial);
    return it != m_bySerial.end() && it->second == c;
}

std::vector<CAsyncConnection*> CSocketManager::Registry() const {
    std::vector<CAsyncConnection*> all(m_active.begin(), m_active.end());
    all.insert(all.end(), m_inactive.begin(), m_inactive.end());
    return all;
}

// A connection that becomes active goes behind the active ones; one that becomes inactive goes
// in front of the inactive ones. The others keep their order.
void CSocketManager::MoveToActive(CAsyncConnection* c) {
    if (!c->m_registered || c->m_inActivePart) return;
    m_active.splice(m_active.end(), m_inactive, c->m_registryPos);
    c->m_inActivePart = true;
}

void CSocketManager::MoveToInactive(CAsyncConnection* c) {
    if (!c->m_registered || !c->m_inActivePart) return;
    m_inactive.splice(m_inactive.begin(), m_active, c->m_registryPos);
    c->m_inActivePart = false;
}

void CSocketManager::MapSocket(platform::SocketHandle s, CAsyncConnection* c) { m_bySocket[s] = c; }

void CSocketManager::UnmapSocket(platform::SocketHandle s, CAsyncConnection* c) {
    auto it = m_bySocket.find(s);
    if (it != m_bySocket.end() && it->second == c) m_bySocket.erase(it);
}

void CSocketManager::MapLookup(uint64_t h, CAsyncConnection* c) { m_byLookup[h] = c; }

void CSocketManager::UnmapLookup(uint64_t h, CAsyncConnection* c) {
    auto it = m_byLookup.find(h);
    if (it != m_byLookup.end() && it->second == c) m_byLookup.erase(it);
}

CAsyncConnection* CSocketManager::FindBySocket(platform::SocketHandle s) const {
    auto it = m_bySocket.find(s);
    return it == m_bySocket.end() ? nullptr : it->second;
}

CAsyncConnection* CSocketManager::FindByLookup(uint64_t h) const {
    auto it = m_byLookup.find(h);
    return it == m_byLookup.end() ? nullptr : it->second;
}

// --- dispatch ------------------------------------------------------------------------------

void CSocketManager::OnSocketMessage(const platform::SocketMessage& m) {
    if (m.message == kLookupMessage) {
        DeliverLookup(m.handle, m.lParam, m.addresses);
    } else if (m.message == kSocketMessage) {
        if (CAsyncConnection* c = FindBySocket(m.handle)) {
            c->OnSocketEvent(m.lParam);
        } else if (m.handle == m_resolver->Socket() && platform::EventOf(m.lParam) == platform::kFdRead) {
            m_resolver->ReadReplies();
        }
    }
    FlushQueuedCloses();
}

void CSocketManager::OnSocketMessage(uint32_t message, uint64_t wParam, uint32_t lParam) {
    platform::SocketMessage m;
    m.message = message;
    m.handle = wParam;
    m.lParam = lParam;
    OnSocketMessage(m);
}

bool CSocketManager::DeliverLookup(uint64_t handle, uint32_t resultWord, const std::vector<uint32_t>& addresses) {
    CAsyncConnection* c = FindByLookup(handle);
    if (!c) return false;
    c->OnHostResolved(resultWord, addresses);
    return true;
}

// --- close queue ---------------------------------------------------------------------------

void CSocketManager::QueueClose(uint32_t code, CAsyncConnection* c) {
    m_notices.push_back(Notice{c->m_serial, c->m_closeGeneration, code});
}

void CSocketManager::CancelQueuedCloses(CAsyncConnection* c) { ++c->m_closeGeneration; }

size_t CSocketManager::QueuedCloseCount() const {
    size_t n = 0;
    for (const Notice& notice : m_notices) {
        auto it = m_bySerial.find(notice.serial);
        if (it != m_bySerial.end() && it->second->m_closeGeneration == notice.generation) ++n;
    }
    return n;
}

void CSocketManager::FlushQueuedCloses() {
    if (m_notices.empty()) return;
    // Notices queued while these are delivered wait for the next flush.
    std::vector<Notice> taken;
    taken.swap(m_notices);
    for (const Notice& notice : taken) {
        // By serial: a destroyed connection is never reached, even when a new one got its memory.
        auto it = m_bySerial.find(notice.serial);
        if (it == m_bySerial.end()) continue;
        CAsyncConnection* c = it->second;
        if (c->m_closeGeneration != notice.generation) continue;
        c->OnSocketEvent(platform::MakeEventWord(platform::kFdClose, notice.code));
    }
}

// --- deferred reads and writes ---------------------------------------------------------------

void CSocketManager::DeferList::Add(platform::SocketHandle s) {
    if (members.insert(s).second) filling.push_back(s);
}

std::vector<platform::SocketHandle> CSocketManager::DeferList::Take() {
    std::vector<platform::SocketHandle> taken;
    taken.swap(filling);
    members.clear();
    return taken;
}

void CSocketManager::DeferRead(platform::SocketHandle s) { m_reads.Add(s); }

void CSocketManager::DeferWrite(platform::SocketHandle s) { m_writes.Add(s); }

void CSocketManager::Replay(DeferList& list, uint32_t event) {
    // A socket that runs out again during its replay lands in the fresh list.
    for (platform::SocketHandle s : list.Take()) OnSocketMessage(kSocketMessage, s, platform::MakeEventWord(event, 0));
}

void CSocketManager::ReplayDeferredReads() { Replay(m_reads, platform::kFdRead); }

void CSocketManager::ReplayDeferredWrites() { Replay(m_writes, platform::kFdWrite); }

void CSocketManager::ApplyThrottleFlags() {
    IBandwidthThrottle* throttle = BandwidthThrottle();
    for (CAsyncConnection* c : Registry()) {
        if (throttle) throttle->SetThrottleFlags(*c);
        if (c->State() != CAsyncConnection::kConnected || c->Socket() == platform::kInvalidSocket) continue;
        for (uint32_t event : {platform::kFdRead, platform::kFdWrite}) {
            platform::SocketMessage m;
            m.message = kSocketMessage;
            m.handle = c->Socket();
            m.lParam = platform::MakeEventWord(event, 0);
            platform::PostSocketMessage(std::move(m));
        }
    }
}

// --- settings, lookups, time-outs ------------------------------------------------------------

void CSocketManager::ReloadSettings() {
    if (!g_settings) return;
    m_proxyPassword = g_settings->Get(kProxyPassword);
    m_proxyLogin = g_settings->Get(kProxyLogin);
    m_proxyAddress = g_settings->Get(kProxyAddress);
    m_proxyType = g_settings->Get(kProxyType);
    uint32_t dns = 0;
    if (!ParseDottedIPv4(g_settings->Get(kExternalDnsAddress), dns)) dns = 0;
    m_dnsServer = dns;
    m_dnsPort = static_cast<uint16_t>(g_settings->Get(kExternalDnsPort));
    m_resolveTimeout = static_cast<uint32_t>(g_settings->Get(kResolveTimeout));
}

uint64_t CSocketManager::ResolveHost(std::string_view name) {
    if (m_dnsServer != 0) {
        uint64_t id = 0;
        CDnsResolver::Start started = m_resolver->StartQuery(name, id);
        if (started == CDnsResolver::Start::kStarted) return id;
        if (started == CDnsResolver::Start::kFailed) return 0;
    }
    return platform::StartHostLookup(std::string(name), kLookupMessage);
}

void CSocketManager::CheckTimeouts() {
    m_resolver->CheckResends();
    uint64_t now = platform::NowMs();
    // Connecting connections stand in the inactive part; Close runs no callback.
    for (CAsyncConnection* c : std::vector<CAsyncConnection*>(m_inactive.begin(), m_inactive.end())) {
        if (c->State() != CAsyncConnection::kConnecting) continue;
        uint64_t limit = uint64_t{c->LookupHandle() != 0 ? m_resolveTimeout : c->ConnectTimeout()} * 1000;
        if (now - c->ActivityTick() > limit) c->Close(LangText(kTextTimedOut));
    }
    FlushQueuedCloses();
}

// --- stream transform tables -----------------------------------------------------------------

void CSocketManager::BuildSubstitutionTables(TransformTables& t) {
    // Four fixed permutations (a shuffle driven by a fixed xorshift sequence) and their inverses.
    uint32_t x = 0x6A09E667u;
    for (int k = 0; k < 4; ++k) {
        uint8_t* p = t.table[k];
        for (int i = 0; i < 256; ++i) p[i] = static_cast<uint8_t>(i);
        for (int i = 255; i > 0; --i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            int j = static_cast<int>(x % static_cast<uint32_t>(i + 1));
            uint8_t tmp = p[i];
            p[i] = p[j];
            p[j] = tmp;
        }
        for (int i = 0; i < 256; ++i) t.table[4 + k][p[i]] = static_cast<uint8_t>(i);
    }
}
