/*
 * Connects the socket layer, the name lookups and the throttle to the registered connections.
 * Register gives each connection a list entry and a fresh serial, by which a queued close finds
 * its connection, or nothing once that has unregistered. Socket events and system lookup answers
 * run through Deliver, which flushes the close queue afterwards, so a close queued by a callback
 * arrives after that callback has returned. Throttled connections leave sockets in the defer
 * lists, and the throttle is woken when something new joins them. Unregister has to undo all these
 * ties before a connection is destroyed.
 */
#include "net/SocketManager.h"

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/AsyncConnection.h"
#include "net/DnsResolver.h"
#include "net/NetText.h"
#include "net/Throttle.h"
#include "platform/Clock.h"
#include "platform/HostLookup.h"

namespace {
constexpr int kTextTimedOut = 11074;
}  // namespace

void PurgeSocketEvents(platform::SocketHandle socket) {
    if (g_appClosing) return;
    platform::PurgeSocketEvents(socket);
}

// The resolver gets a reference to a manager still under construction: the lists and maps declared
// after m_resolver do not exist yet, so its constructor must not call back.
CSocketManager::CSocketManager() : m_resolver(std::make_unique<CDnsResolver>(*this)) {
    BuildSubstitutionTables(m_tables);
}

// Members go in reverse order: m_life first, which makes late system lookup answers return early,
// then the maps, and the resolver after them. Its destructor must therefore not look anything up
// here.
CSocketManager::~CSocketManager() = default;

// --- registry ------------------------------------------------------------------------------

CSocketManager::Entry* CSocketManager::Register(CAsyncConnection* c) {
    // Registering again returns the entry already held. Nothing here stores a new entry in the
    // connection: RegistryEntry must yield the returned pointer, since the other methods find the
    // entry through it.
    if (c->RegistryEntry()) return c->RegistryEntry();
    auto pos = m_inactive.insert(m_inactive.end(), Entry{c, m_nextSerial++, 0, false, {}});
    // The entry keeps its own place in the list. std::list leaves iterators and addresses valid
    // through inserts and splices, so pos and the pointer in m_bySerial hold until the entry is
    // erased.
    pos->pos = pos;
    m_bySerial.emplace(pos->serial, &*pos);
    return &*pos;
}

void CSocketManager::Unregister(CAsyncConnection* c) {
    Entry* e = c->RegistryEntry();
    if (!e) return;
    if (c->Socket() != platform::kInvalidSocket) UnmapSocket(c->Socket(), c);
    if (c->LookupHandle() != 0) UnmapLookup(c->LookupHandle(), c);
    // The serial is read before the list erase destroys the entry, and the active flag must name
    // the list that really holds it.
    m_bySerial.erase(e->serial);
    (e->active ? m_active : m_inactive).erase(e->pos);
    // Works by the connection's address alone, so it may follow the erase. Without it
    // ForEachThrottled would reach a destroyed connection.
    LeaveThrottled(c);
}

// The throttle steps only while something waits for a step; it stops by itself.
void CSocketManager::WakeThrottle() const {
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle) throttle->WakeSteps();
}

bool CSocketManager::IsRegistered(const CAsyncConnection* c) const {
    const Entry* e = c->RegistryEntry();
    if (!e) return false;
    auto it = m_bySerial.find(e->serial);
    return it != m_bySerial.end() && it->second == e;
}

std::vector<CAsyncConnection*> CSocketManager::Registry() const {
    std::vector<CAsyncConnection*> all;
    all.reserve(m_bySerial.size());
    for (const Entry& e : m_active) all.push_back(e.connection);
    for (const Entry& e : m_inactive) all.push_back(e.connection);
    return all;
}

// A connection that becomes active goes behind the active ones; one that becomes inactive goes
// in front of the inactive ones. The others keep their order.
void CSocketManager::MoveToActive(CAsyncConnection* c) {
    Entry* e = c->RegistryEntry();
    if (!e || e->active) return;
    // The splice moves the node itself, so e and e->pos stay good and now belong to the active
    // list.
    m_active.splice(m_active.end(), m_inactive, e->pos);
    e->active = true;
}

void CSocketManager::MoveToInactive(CAsyncConnection* c) {
    Entry* e = c->RegistryEntry();
    if (!e || !e->active) return;
    m_inactive.splice(m_inactive.begin(), m_active, e->pos);
    e->active = false;
}

// The socket's events go straight to the connection that holds it; the registry's map serves the
// replays of deferred reads and writes.
void CSocketManager::MapSocket(platform::SocketHandle s, CAsyncConnection* c) {
    // A later mapping of the same socket replaces the earlier one. The callback holds c as a plain
    // pointer, so the socket must be unmapped before c is destroyed.
    m_bySocket[s] = c;
    platform::SetSocketCallback(
        s, [this, c](uint32_t eventWord) { Deliver([&] { c->OnSocketEvent(eventWord); }); });
}

void CSocketManager::UnmapSocket(platform::SocketHandle s, CAsyncConnection* c) {
    auto it = m_bySocket.find(s);
    // Only the present holder may unmap; a late call from a former holder leaves the new one's
    // callback in place.
    if (it == m_bySocket.end() || it->second != c) return;
    m_bySocket.erase(it);
    platform::SetSocketCallback(s, nullptr);
}

void CSocketManager::MapLookup(uint64_t h, CAsyncConnection* c) {
    m_byLookup[h] = c;
}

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

// --- delivery ------------------------------------------------------------------------------

void CSocketManager::DeliverSocketEvent(platform::SocketHandle s, uint32_t eventWord) {
    Deliver([&] {
        if (CAsyncConnection* c = FindBySocket(s)) c->OnSocketEvent(eventWord);
    });
}

bool CSocketManager::DeliverLookup(uint64_t handle, uint32_t resultWord,
                                   const std::vector<uint32_t>& addresses) {
    // Does not flush the close queue itself; the caller wraps it in Deliver, as StartSystemLookup
    // does.
    CAsyncConnection* c = FindByLookup(handle);
    if (!c) return false;
    c->OnHostResolved(resultWord, addresses);
    return true;
}

// --- close queue ---------------------------------------------------------------------------

void CSocketManager::QueueClose(uint32_t code, CAsyncConnection* c) {
    const Entry* e = c->RegistryEntry();
    if (e) m_notices.push_back(Notice{e->serial, e->closeGeneration, code});
}

void CSocketManager::CancelQueuedCloses(CAsyncConnection* c) {
    // Outdates the waiting notices without searching for them: one queued under generation 3 no
    // longer matches 4, while a close queued from now on does.
    if (Entry* e = c->RegistryEntry()) ++e->closeGeneration;
}

size_t CSocketManager::QueuedCloseCount() const {
    size_t n = 0;
    // Cancelled notices stay in the list until the next flush, so its size alone would count too
    // many.
    for (const Notice& notice : m_notices) {
        auto it = m_bySerial.find(notice.serial);
        if (it != m_bySerial.end() && it->second->closeGeneration == notice.generation) ++n;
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
        const Entry* e = it->second;
        // Compared when its turn comes, so a cancel made while an earlier notice of this batch was
        // delivered still takes effect.
        if (e->closeGeneration != notice.generation) continue;
        e->connection->OnSocketEvent(platform::MakeEventWord(platform::kFdClose, notice.code));
    }
}

// --- deferred reads and writes ---------------------------------------------------------------

bool CSocketManager::DeferList::Add(platform::SocketHandle s) {
    if (!members.insert(s).second) return false;
    filling.push_back(s);
    return true;
}

std::vector<platform::SocketHandle> CSocketManager::DeferList::Take() {
    std::vector<platform::SocketHandle> taken;
    taken.swap(filling);
    // Emptied together with the list; otherwise a socket deferred again during its replay would be
    // refused as already present and never replayed.
    members.clear();
    return taken;
}

void CSocketManager::DeferRead(platform::SocketHandle s) {
    if (m_reads.Add(s)) WakeThrottle();
}

void CSocketManager::DeferWrite(platform::SocketHandle s) {
    if (m_writes.Add(s)) WakeThrottle();
}

// Each socket is looked up when its turn comes, so one unmapped earlier in the same replay is
// passed over.
void CSocketManager::Replay(DeferList& list, uint32_t event) {
    // A socket that runs out again during its replay lands in the fresh list.
    for (platform::SocketHandle s : list.Take())
        DeliverSocketEvent(s, platform::MakeEventWord(event, 0));
}

void CSocketManager::ReplayDeferredReads() {
    Replay(m_reads, platform::kFdRead);
}

void CSocketManager::ReplayDeferredWrites() {
    Replay(m_writes, platform::kFdWrite);
}

void CSocketManager::ApplyThrottleFlags() {
    IBandwidthThrottle* throttle = services().bandwidthThrottle;
    for (CAsyncConnection* c : Registry()) {
        // The throttle may be absent; the events below are posted all the same.
        if (throttle) throttle->SetThrottleFlags(*c);
        if (c->State() != ConnState::Connected || c->Socket() == platform::kInvalidSocket) continue;
        for (uint32_t event : {platform::kFdRead, platform::kFdWrite})
            platform::PostSocketEvent(c->Socket(), platform::MakeEventWord(event, 0));
    }
}

void CSocketManager::NoteThrottleFlags(CAsyncConnection* c) {
    // Unregister is what takes a destroyed connection off the throttled list, so an unregistered
    // one must not get on it.
    if (!c->RegistryEntry()) return;
    // One throttled direction is enough to stay on the list.
    if (!c->SendQuota().throttled && !c->ReceiveQuota().throttled) {
        LeaveThrottled(c);
        return;
    }
    // The size before the push is the index the connection will get. One already listed keeps its
    // place and wakes nothing.
    if (!m_throttledAt.emplace(c, m_throttled.size()).second) return;
    m_throttled.push_back(c);
    WakeThrottle();
}

// From A, B, C, when B leaves, C moves to index 1 and the list is A, C. As places shift, no
// connection may join or leave while ForEachThrottled is walking.
void CSocketManager::LeaveThrottled(CAsyncConnection* c) {
    auto it = m_throttledAt.find(c);
    if (it == m_throttledAt.end()) return;
    // The last one takes the leaver's place.
    size_t at = it->second;
    m_throttledAt.erase(it);
    CAsyncConnection* last = m_throttled.back();
    m_throttled.pop_back();
    // The leaver was the last one and is already popped; going on would write past the end and put
    // it back into the index.
    if (last == c) return;
    m_throttled[at] = last;
    m_throttledAt[last] = at;
}

// --- settings, lookups, time-outs ------------------------------------------------------------

void CSocketManager::ReloadSettings() {
    // Without a settings store the values held so far stay.
    if (!services().settings) return;
    m_proxy.password = services().settings->Get(kProxyPassword);
    m_proxy.login = services().settings->Get(kProxyLogin);
    m_proxy.address = services().settings->Get(kProxyAddress);
    m_proxy.type = services().settings->Get(kProxyType);
    uint32_t dns = 0;
    // An address that does not parse becomes 0, which makes ResolveHost use the system lookup.
    if (!ParseDottedIPv4(services().settings->Get(kExternalDnsAddress), dns)) dns = 0;
    m_dnsServer = dns;
    m_dnsPort = static_cast<uint16_t>(services().settings->Get(kExternalDnsPort));
    m_resolveTimeout = static_cast<uint32_t>(services().settings->Get(kResolveTimeout));
}

uint64_t CSocketManager::ResolveHost(std::string_view name) {
    // The own resolver goes first. Its kFailed ends the attempt with 0; an outcome other than
    // kStarted and kFailed falls through to the system lookup.
    if (m_dnsServer != 0) {
        uint64_t id = 0;
        CDnsResolver::Start started = m_resolver->StartQuery(name, id);
        if (started == CDnsResolver::Start::kStarted) return id;
        if (started == CDnsResolver::Start::kFailed) return 0;
    }
    return StartSystemLookup(std::string(name));
}

uint64_t CSocketManager::StartSystemLookup(const std::string& name) {
    return platform::StartHostLookup(
        name, [this, life = std::weak_ptr<int>(m_life)](const platform::HostLookupAnswer& answer) {
            // The manager may be gone when the answer comes, so this test must precede any use of
            // its members.
            if (life.expired()) return;
            Deliver([&] { DeliverLookup(answer.handle, answer.resultWord, answer.addresses); });
        });
}

void CSocketManager::CheckTimeouts() {
    m_resolver->CheckResends();
    uint64_t now = platform::NowMs();
    // Connecting connections stand in the inactive part; Close runs no callback.
    std::vector<CAsyncConnection*> inactive;
    // A copy, so that the loop below does not depend on what Close does to the list.
    for (const Entry& e : m_inactive) inactive.push_back(e.connection);
    for (CAsyncConnection* c : inactive) {
        if (c->State() != ConnState::Connecting) continue;
        // A pending lookup is held to the resolve limit, otherwise the connection's own limit
        // counts. Seconds are widened before they become milliseconds: 25 gives 25000, and a
        // connection at exactly 25000 still waits.
        uint64_t limit =
            uint64_t{c->LookupHandle() != 0 ? m_resolveTimeout : c->ConnectTimeout()} * 1000;
        if (now - c->ActivityTick() > limit) c->Close(LangText(kTextTimedOut));
    }
    // This runs outside Deliver, so closes queued meanwhile are flushed here.
    FlushQueuedCloses();
}

// --- stream transform tables -----------------------------------------------------------------

void CSocketManager::BuildSubstitutionTables(TransformTables& t) {
    // Four fixed permutations and their inverses.
    uint32_t x = 0x6A09E667u;
    for (int k = 0; k < 4; ++k) {
        uint8_t* p = t.table[k];
        FillFixedPermutation(p, x);
        // If p[0] is 200, entry 200 of the inverse becomes 0. Since p is a permutation, each of
        // the 256 entries is set exactly once.
        for (int i = 0; i < 256; ++i) t.table[4 + k][p[i]] = static_cast<uint8_t>(i);
    }
}
