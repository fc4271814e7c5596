/*
 * Asks the peer network which channels it hosts and filters the answers that come back. A request
 * first has to pass the gap in TakeGap; a refused one sets a flag that Tick turns into a query
 * later. RunQuery puts the id of the sent query in the ring, and OnAnswer accepts an answer only
 * while its id is still there. Accepted entries go to the secondaries first and then, if the own
 * user asked recently, to the master delivery.
 */
#include "peernet/ChannelListing.h"

#include <algorithm>
#include <string>

#include "chat/ChannelManager.h"
#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "net/MasterDelivery.h"
#include "net/NetText.h"
#include "net/Network.h"
#include "peernet/HostCache.h"
#include "peernet/PeerMessages.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/SecondaryRegistry.h"
#include "platform/Clock.h"
#include "platform/Random.h"

// All limits are inclusive: 600 members pass, 601 do not. size() counts bytes, so a multi-byte
// text reaches its limit with fewer characters.
bool IsListableChannel(std::string_view name, uint32_t members, uint32_t limit,
                       std::string_view topic) {
    constexpr size_t kMaxName = 60;
    constexpr uint32_t kMaxMembers = 600;
    constexpr size_t kMaxTopic = 400;
    return name.size() <= kMaxName && members <= kMaxMembers && limit <= kMaxMembers &&
           topic.size() <= kMaxTopic;
}

void ChannelListingAnswer::Encode(std::vector<uint8_t>& d) const {
    d.push_back('G');
    ByteWriter w(d);
    w.U32Le(queryId);
    w.U32Le(members);
    w.U32Le(limit);
    w.U16Le(hostPort);
    w.CText(name);
    w.CText(topic);
}

bool ChannelListingAnswer::Decode(const uint8_t* p, size_t n) {
    if (n < kMinSize) return false;
    ByteReader r(p, n);
    // The type byte is skipped, and the fields follow in the order Encode writes them; the two
    // texts are views and own no memory.
    r.Seek(1);
    queryId = r.U32Le();
    members = r.U32Le();
    limit = r.U32Le();
    hostPort = r.U16Le();
    name = r.CText();
    topic = r.CText();
    return r.Ok();
}

CChannelListing::CChannelListing(CPeerNetContext& context) : m_ctx(context) {
    // Slots no query has filled yet hold random ids, so they match no fixed value.
    for (uint32_t& id : m_queries) id = platform::RandomU32();
}

bool CChannelListing::TakeGap() {
    const uint64_t now = platform::NowMs();
    if (m_queried && now - m_lastQuery < kQueryGapMs) {
        // Requests inside the gap collapse into one: after a query at 100 s, asks at 105 s and 110
        // s lead to a single query at 115 s or soon after.
        m_deferred = true;
        return false;
    }
    m_queried = true;
    m_lastQuery = now;
    return true;
}

void CChannelListing::RefreshForUser() {
    if (!m_ctx.running || !TakeGap()) return;
    m_lastUserRequest = m_lastQuery;
    m_userRequested = true;
    m_deferred = false;
    if (m_ctx.primary) {
        RunQuery();
    } else if (m_ctx.uplink) {
        m_ctx.uplink->RequestChannelList();
    }
}

void CChannelListing::RefreshForSecondary() {
    if (m_ctx.IsRunningPrimary() && TakeGap()) RunQuery();
}

void CChannelListing::Tick() {
    if (!m_deferred || platform::NowMs() - m_lastQuery < kQueryGapMs) return;
    // The flag is used up even if the node has stopped meanwhile; the waiting query is then
    // dropped.
    m_deferred = false;
    m_lastQuery = platform::NowMs();
    if (m_ctx.IsRunningPrimary()) {
        RunQuery();
    } else if (m_ctx.running && m_ctx.uplink) {
        m_ctx.uplink->RequestChannelList();
    }
}

void CChannelListing::RunQuery() {
    m_queried = true;
    // Shifts the ring by one, so the oldest id falls off the end and slot 0 is free for the new
    // one.
    std::move_backward(m_queries.begin(), m_queries.end() - 1, m_queries.end());
    m_packet.fill(0);
    m_packet[kRoutedHeaderSize] = 'N';
    const uint32_t id = m_ctx.SendRouted(m_packet.data(), m_packet.size());
    // The id must be in the ring before AnswerQuery runs, or OnAnswer would drop the own channel's
    // entry.
    m_queries[0] = id;
    // The own channel is listed like the others: its answer comes back through the own address.
    AnswerQuery(m_ctx.GetOwnIp(), m_ctx.GetOwnPort(), id);
}

void CChannelListing::AnswerQuery(uint32_t querierIp, uint16_t querierPort, uint32_t queryId) {
    if (IChannelManager* channels = services().channelManager)
        channels->SendListingEntry(querierIp, querierPort, queryId);
}

void CChannelListing::OnAnswerDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n) {
    ChannelListingAnswer a;
    // The host address is the datagram's source; only the TCP port is taken from the contents.
    if (a.Decode(p, n))
        OnAnswer(a.queryId, port, ip, a.hostPort, a.members, a.limit, a.name, a.topic);
}

void CChannelListing::OnAnswer(uint32_t queryId, uint16_t senderPort, uint32_t hostIp,
                               uint16_t hostPort, uint32_t members, uint32_t limit,
                               std::string_view name, std::string_view topic) {
    if (!m_ctx.running || queryId == 0 ||
        std::find(m_queries.begin(), m_queries.end(), queryId) == m_queries.end())
        return;
    // Joining dials the host: an address never dialled lists nothing.
    if (!IsListableChannel(name, members, limit, topic) || IsBlockedConnectTarget(hostIp, hostPort))
        return;
    CHostCache& cache = *m_ctx.hostCache;
    // Find creates a missing host, so the checks above come first: an entry they refuse adds
    // nothing to the cache.
    Host* host = cache.Find(hostIp, false);
    if (!host || !cache.AdmitAnswer(host, senderPort, queryId, kAnswersPerHost, kAnswersPerPort))
        return;
    m_ctx.secondaries->DeliverChannelListEntry({.hostIp = hostIp,
                                                .hostPort = hostPort,
                                                .members = members,
                                                .limit = limit,
                                                .name = name,
                                                .topic = topic});
    if (!m_userRequested || platform::NowMs() - m_lastUserRequest > kUserMs) return;
    if (IMasterDelivery* delivery = services().masterDelivery) {
        const std::string channel = std::string(name) + FormatChannelHost(hostIp, hostPort);
        delivery->Deliver(ChannelListRow{.network = peermsg::kChannelListNetwork,
                                         .channel = channel,
                                         .userCount = members,
                                         .userLimit = limit,
                                         .topic = topic});
    }
}
