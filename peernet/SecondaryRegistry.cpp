/*
 * Holds the list of attached secondaries for a primary: it admits or turns away accepted sockets,
 * runs the connections' timers, and answers lookups or passes on results by walking the list. An
 * admitted socket becomes a heap-allocated connection that is listed first and handed its socket
 * second. The list holds raw pointers, and a connection's destructor takes its own entry out
 * through Remove, so deleting a connection is also what unlists it. Lookups are linear scans in
 * the order of acceptance.
 */
#include "peernet/SecondaryRegistry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/ByteWriter.h"
#include "peernet/HostCache.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/Redirect.h"
#include "peernet/SecondaryConnection.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace {

constexpr char kWhoisOfflineText[] = "User offline or switched hosts.";
constexpr char kBrowseEmptyText[] = "User isn't sharing any files.";
constexpr char kBrowseOfflineText[] = "User has gone offline or has switched remote hosts.";
constexpr uint32_t kIdBase = 10000;
constexpr uint32_t kIdRange = 55000;

}  // namespace

CSecondaryRegistry::CSecondaryRegistry(ISecondaryHost& host) : m_host(host) {}

CSecondaryRegistry::~CSecondaryRegistry() {
    Reset();
}

// Redraws until the id is neither the host's own suffix nor held by a listed secondary, which is
// what lets FindById stop at its first match.
uint16_t CSecondaryRegistry::DrawId() const {
    for (;;) {
        uint32_t mixed = platform::RandomU32() ^ (platform::RandomU32() << 7) ^
                         (platform::RandomU32() >> 5) ^ static_cast<uint32_t>(platform::NowMs());
        // The result runs from 10000 to 64999 and so fits 16 bits: a remainder of 0 gives 10000,
        // 54999 gives 64999.
        auto id = static_cast<uint16_t>(mixed % kIdRange + kIdBase);
        if (id != m_host.UserIdSuffix() && !HasId(id)) return id;
    }
}

void CSecondaryRegistry::Accept(platform::SocketHandle socket) {
    if (socket == platform::kInvalidSocket) return;
    // The negative clamp must come before the cast: -1 would turn into a huge size_t and the
    // minimum would then pick kMaxSecondaries. A limit of 0 redirects every caller whose address
    // can be read.
    size_t limit =
        std::min(static_cast<size_t>(std::max(m_host.SecondariesLimit(), 0)), kMaxSecondaries);
    uint32_t ip = 0;
    uint16_t port = 0;
    // The address is needed for the per-address count below; without one the socket is closed with
    // no redirect.
    if (!platform::PeerAddress(socket, ip, port)) {
        platform::CloseSocket(socket);
        return;
    }
    if (!m_host.IsRunningPrimary() || m_secondaries.size() >= limit ||
        CountFrom(ip) >= kMaxPerAddress) {
        Redirect(socket);
        return;
    }
    auto* connection = new (std::nothrow) CSecondaryConnection(*this, DrawId());
    // The socket still belongs to this function here, so it has to be closed by hand.
    if (!connection) {
        platform::CloseSocket(socket);
        return;
    }
    // Listed before the socket is adopted, so the destructor finds its entry even when adoption
    // fails. AdoptSocket closes the socket itself in that case.
    m_secondaries.push_back(connection);
    // A socket that cannot be taken over ends the connection at once (its destructor leaves the
    // array again).
    if (!connection->AdoptSocket(socket)) delete connection;
}

void CSecondaryRegistry::Redirect(platform::SocketHandle socket) {
    // Turned away: other primaries that take secondaries, in the clear, in one write.
    uint8_t exported[kRedirectRecords * kHostRecordSize];
    size_t n = m_host.HostCache().ExportRecords(exported, sizeof exported, 2);
    std::vector<HostRecord> records;
    for (size_t at = 0; at + kHostRecordSize <= n; at += kHostRecordSize)
        records.push_back(DecodeHostRecord(exported + at));
    uint8_t key[kRedirectKeySize];
    platform::RandomBytes(key, sizeof key);
    std::vector<uint8_t> answer = EncodeRedirect(key, records);
    int err = 0;
    platform::SendSocket(socket, answer.data(), answer.size(), err);
    platform::CloseSocket(socket);
}

void CSecondaryRegistry::Tick() {
    // Timers only queue closes; the connections stay until the socket manager delivers them.
    std::vector<CSecondaryConnection*> now = m_secondaries;
    // Walks the copy, so a change to the list cannot upset the loop. The copy does not keep
    // connections alive, though: CheckTimers must not delete one.
    for (CSecondaryConnection* c : now) c->CheckTimers();
}

// Ends only because each delete shortens the list through the destructor; calling pop_back as well
// would drop a second, still living connection.
void CSecondaryRegistry::Reset() {
    while (!m_secondaries.empty()) delete m_secondaries.back();
}

// Drops the pointer without deleting the connection; one that is not listed is ignored.
void CSecondaryRegistry::Remove(CSecondaryConnection* connection) {
    std::erase(m_secondaries, connection);
}

size_t CSecondaryRegistry::CountFrom(uint32_t ipNet) const {
    return static_cast<size_t>(std::ranges::count_if(
        m_secondaries, [ipNet](const CSecondaryConnection* c) { return c->PeerIp() == ipNet; }));
}

CSecondaryConnection* CSecondaryRegistry::FindById(uint16_t id) const {
    for (CSecondaryConnection* c : m_secondaries)
        if (c->Id() == id) return c;
    return nullptr;
}

CSecondaryConnection* CSecondaryRegistry::FindByUserId(std::string_view userIdText) const {
    for (CSecondaryConnection* c : m_secondaries)
        if (c->UserIdText() == userIdText) return c;
    return nullptr;
}

// --- lookups -------------------------------------------------------------------------------

size_t CSecondaryRegistry::GetUserInfo(uint16_t id, uint8_t* out, size_t max) const {
    // Built in a scratch buffer first, so a block larger than max leaves out untouched. A return
    // of 0 means either an unknown id or too little room.
    const CSecondaryConnection* c = FindById(id);
    if (!c) return 0;
    std::vector<uint8_t> info;
    ByteWriter w(info);
    w.U32Le(c->PeerIp());
    w.CText(c->UserIdText());
    w.CText(c->AvailabilityText());
    if (info.size() > max) return 0;
    std::memcpy(out, info.data(), info.size());
    return info.size();
}

bool CSecondaryRegistry::WhoisLookup(std::string_view userIdText, uint16_t& connectionType,
                                     uint32_t& onlineSeconds, uint32_t& filesShared,
                                     std::string& text) const {
    const CSecondaryConnection* c = FindByUserId(userIdText);
    // On failure only text is set; the other outputs keep the caller's values.
    if (!c) {
        text = kWhoisOfflineText;
        return false;
    }
    connectionType = c->ConnectionType();
    // Whole seconds, rounded down: 61999 ms gives 61.
    onlineSeconds = static_cast<uint32_t>((platform::NowMs() - c->ConnectedAt()) / 1000);
    filesShared = m_host.SearchEngine().GetFileCount(c->Id());
    text = c->AvailabilityText();
    return true;
}

bool CSecondaryRegistry::BrowseLookup(std::string_view userIdText, uint16_t& id,
                                      uint32_t& fileCount, std::string& text) const {
    const CSecondaryConnection* c = FindByUserId(userIdText);
    if (!c) {
        id = 0;
        fileCount = 0;
        text = kBrowseOfflineText;
        return false;
    }
    id = c->Id();
    fileCount = m_host.SearchEngine().GetFileCount(c->Id());
    // Set whatever the count is, so the caller must look at fileCount before showing it.
    text = kBrowseEmptyText;
    return true;
}

// --- deliveries ----------------------------------------------------------------------------

void CSecondaryRegistry::QueueFrame(CSecondaryConnection* to, uint16_t type) {
    // Sends whatever m_frame holds at this moment, so it must be filled beforehand. A dropped
    // frame is not reported.
    to->SendFrame(type, m_frame.data(), m_frame.size());
}

bool CSecondaryRegistry::DeliverSearchResult(const peermsg::SearchResultReply& result) {
    // Stops at the first secondary that recognises the routed id, so a result reaches at most one
    // of them.
    for (CSecondaryConnection* c : m_secondaries)
        if (c->DeliverSearchResult(result)) return true;
    return false;
}

void CSecondaryRegistry::DeliverChannelListEntry(const peermsg::ListedChannel& channel) {
    // Offered to every secondary; each connection decides for itself whether its request is recent
    // enough.
    for (CSecondaryConnection* c : m_secondaries) c->SendChannelListEntry(channel);
}
