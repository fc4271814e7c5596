/*
 * Looks up host names over one UDP socket, opened by the first query and shared by later ones.
 * StartQuery picks an unused id, sends the query and keeps it in m_pending under that id, which is
 * also the lookup handle. An entry leaves the map when ReadReplies matches an answer or finds
 * nobody waiting, or when CheckResends has used up the resends. Results go back through the
 * owner's DeliverLookup.
 */
#include "net/DnsResolver.h"

#include "net/AsyncConnection.h"
#include "net/DnsMessage.h"
#include "net/LocalBinding.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace {
constexpr size_t kMaxDatagram = 1024;
constexpr int kDatagramsPerEvent = 64;

uint64_t NowSecond() {
    return platform::NowMs() / 1000;
}
}  // namespace

CDnsResolver::~CDnsResolver() {
    if (m_socket != platform::kInvalidSocket) platform::CloseSocket(m_socket);
}

// m_socket is set only once binding and event selection have succeeded, so after a failure the
// next query starts again with a fresh socket.
bool CDnsResolver::EnsureSocket() {
    if (m_socket != platform::kInvalidSocket) return true;
    int err = 0;
    platform::SocketHandle s = platform::CreateUdpSocket(err);
    if (s == platform::kInvalidSocket) return false;
    platform::SetSocketCallback(s, [this](uint32_t eventWord) {
        m_owner.DeliverResolverEvent([&] {
            if (platform::EventOf(eventWord) == platform::kFdRead) ReadReplies();
        });
    });
    if (!BindLocal(s, 0, err) ||
        !platform::SelectSocket(
            s, platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose,
            err)) {
        platform::CloseSocket(s);
        return false;
    }
    m_socket = s;
    return true;
}

// The outcome of the send is not looked at: a query that did not go out stays pending and
// CheckResends sends it again.
void CDnsResolver::SendQuery(const Query& q) {
    int err = 0;
    platform::SendToSocket(m_socket, q.bytes.data(), q.bytes.size(), m_owner.DnsServer(),
                           m_owner.DnsPort(), err);
}

CDnsResolver::Start CDnsResolver::StartQuery(std::string_view name, uint64_t& id) {
    if (!EnsureSocket()) return Start::kNoSocket;
    if (m_pending.size() >= kMaxPending) return Start::kFailed;
    // A peer must not guess the id of a query it could answer in the server's place.
    uint32_t candidate = kFirstId + platform::RandomU32() % kIdRange;
    // The search climbs from the random start, at most 62099, and gives up at 65535, so the
    // candidate fits the 16-bit key.
    while (m_pending.count(static_cast<uint16_t>(candidate)) != 0) {
        if (++candidate >= 65535) return Start::kFailed;
    }
    Query q;
    q.name = std::string(name);
    if (!dns::BuildQuery(static_cast<uint16_t>(candidate), name, q.bytes)) return Start::kFailed;
    q.sendSecond = NowSecond();
    SendQuery(q);
    m_pending.emplace(static_cast<uint16_t>(candidate), std::move(q));
    id = candidate;
    return Start::kStarted;
}

void CDnsResolver::ReadReplies() {
    uint8_t buf[kMaxDatagram + 1];
    for (int i = 0; i < kDatagramsPerEvent && m_socket != platform::kInvalidSocket; ++i) {
        uint32_t fromIp = 0;
        uint16_t fromPort = 0;
        int err = 0;
        long n = platform::RecvFromSocket(m_socket, buf, sizeof buf, fromIp, fromPort, err);
        if (n < 0) return;
        size_t len = static_cast<size_t>(n);
        // Lengths from 12, a bare header, to 1023 pass; an empty or oversized datagram is skipped
        // and the loop goes on.
        if (len < 12 || len >= kMaxDatagram) continue;
        if (fromIp != m_owner.DnsServer() || fromPort != m_owner.DnsPort()) continue;
        uint16_t id = 0;
        dns::ReadId(buf, len, id);
        auto it = m_pending.find(id);
        if (it == m_pending.end()) continue;
        if (!m_owner.IsLookupWaiting(id)) {
            m_pending.erase(it);
            continue;
        }
        dns::ReplyResult r = dns::ParseReply(buf, len, it->second.bytes);
        // The entry stays, so a datagram that does not answer the query cannot end the wait for
        // the one that does.
        if (r.kind == dns::ReplyResult::kIgnore) continue;
        m_pending.erase(it);
        if (r.kind == dns::ReplyResult::kAddress)
            m_owner.DeliverLookup(id, 0, {r.address});
        else
            m_owner.DeliverLookup(id, platform::MakeEventWord(0, platform::wsa::kHostNotFound), {});
    }
}

void CDnsResolver::CheckResends() {
    uint64_t now = NowSecond();
    std::vector<uint16_t> failed;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        Query& q = it->second;
        // With a check every second, a query sent at second 0 goes out again at 9 and 18 and is
        // given up at 27. The id and bytes stay the same, so a late reply to an earlier send still
        // matches.
        if (now - q.sendSecond > kResendAfterSeconds) {
            if (q.resends >= kResends) {
                failed.push_back(it->first);
                it = m_pending.erase(it);
                continue;
            }
            q.sendSecond = now;
            ++q.resends;
            SendQuery(q);
        }
        ++it;
    }
    // Delivered after the walk, so that an owner who starts a new query in response does not
    // change the map under the iterator.
    for (uint16_t id : failed)
        m_owner.DeliverLookup(id, platform::MakeEventWord(0, CAsyncConnection::kDnsNoAnswer), {});
}
