/*
 * Finds a peer, opens a connection to it and then carries routed packets over it in both
 * directions. A dialling link takes a candidate from the host cache, proves by an exchange of
 * tokens in datagrams that the peer answers, and connects only after an 'E'; an accepted link
 * enters through AdoptSocket with its socket already open. Tick drives the timeouts by m_phase,
 * while m_negotiation holds frames back until the handshake is done. Outgoing packets wait in
 * numbered queues and pass one at a time through m_sending; incoming ones are gathered in m_frame
 * and handed to the manager for routing.
 */
#include "peernet/PrimaryLink.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/ByteReader.h"
#include "core/SettingsStore.h"
#include "net/NetText.h"
#include "net/Throttle.h"
#include "peernet/HostCache.h"
#include "peernet/HostRecord.h"
#include "peernet/PeerHandshake.h"
#include "platform/Clock.h"

namespace {

constexpr size_t kLinkTokenPair = 2 * kDatagramTokenSize;
constexpr size_t kProbeAnswerSize = 1 + kLinkTokenPair;  // 'B', '2', 'C', '3'
// Also the bytes that a 'D' or '4' needs before its records: kind 1, token pair 12, seen address
// 4, value 4. The fixed reads of those kinds stay inside the datagram because of it.
constexpr size_t kMinListAnswer = 21;                    // 'D', '4', 'E' are longer than 20
constexpr size_t kRecordsAfterRefusal = 21;
constexpr int kMaxLocation = 5;
constexpr int kMonitorCategory = 6;

// Each later queue has a second less, down to a floor of 8 seconds. With base 22000, queue 0 gives
// 22000, queue 5 gives 17000 and queue 14 gives 8000. The comparison before the subtraction keeps
// the unsigned value from wrapping.
uint64_t QueueMaxAge(size_t queue, uint64_t base) {
    const uint64_t cut = 1000 * static_cast<uint64_t>(queue);
    return std::max<uint64_t>(base > cut ? base - cut : 0, 8000);
}

}  // namespace

CPrimaryLink::CPrimaryLink(CPrimaryLinkManager& manager)
    : m_manager(manager), m_activity(platform::NowMs()), m_lastSent(platform::NowMs()) {
    for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) {
        q->quotaClass = QuotaClass::PrimaryLinks;
        q->category = kMonitorCategory;
    }
    SetConnectTimeout(kConnectTimeoutSeconds);
}

// The socket goes first, then the manager forgets the link, so no pointer to it stays behind
// there.
CPrimaryLink::~CPrimaryLink() {
    CloseSocket();
    m_manager.Remove(this);
}

bool CPrimaryLink::IsConnected() const {
    return m_detachedForTest || State() == ConnState::Connected;
}

// Counts waiting frames only; the one being written has already moved to m_sending, so an idle
// test must look at m_sent as well.
size_t CPrimaryLink::QueuedFrames() const {
    size_t n = 0;
    for (const auto& q : m_queues) n += q.size();
    return n;
}

// Makes a link that counts as connected without a socket. With sink set, WriteFrames moves its
// frames to m_written; without it they stay in their queues.
void CPrimaryLink::MarkNegotiatedForTest(uint32_t peerIp, bool sink) {
    m_peerIp = peerIp;
    m_detachedForTest = true;
    m_sinkForTest = sink;
    m_phase = Phase::Tcp;
    m_negotiation = kNegotiated;
}

// --- timers and probes ---------------------------------------------------------------------

bool CPrimaryLink::Tick() {
    // False means the link is finished: its phase timed out or its socket closed. All limits are
    // measured from m_activity, which each step forward renews.
    const uint64_t now = platform::NowMs();
    const uint64_t quiet = now - m_activity;
    const bool connected = IsConnected();
    if (m_phase == Phase::None && quiet > kCandidateTimeoutMs) return false;
    if ((m_phase == Phase::Probe || m_phase == Phase::Confirmed) && quiet > kProbeTimeoutMs)
        return false;
    if (m_phase == Phase::Tcp) {
        if (!connected && State() != ConnState::Connecting) return false;  // closed under us
        if (!connected && quiet > kConnectTimeoutMs) return false;
        if (connected && quiet > kSilenceTimeoutMs) return false;
    }
    if (m_phase != Phase::None) {
        if (connected) {
            ExpireQueues();
            Keepalive(now);
        }
        return true;
    }
    // Still without a candidate. A failed pick changes nothing, so the next tick tries again until
    // kCandidateTimeoutMs has passed.
    if (PickCandidate()) SendProbe();
    return true;
}

bool CPrimaryLink::PickCandidate() {
    // One cache host at a time: it is asked by this link or by another.
    if (!m_manager.NoCacheHostProbe()) return false;
    IRoutedOrigin& origin = m_manager.Origin();
    Host* host = origin.HostCache().PickRecent();
    if (!host || host->ip == 0) return false;
    // Neither this node itself nor a peer that another link already has.
    if (host->ip == origin.GetOwnIp() || !m_manager.HasNoLinkTo(host->ip)) return false;
    if (host->cacheHost && !m_manager.NoCacheHostProbe()) return false;
    m_peerIp = host->ip;
    m_udpPort = host->udpPort;
    m_tcpPort = host->tcpPort;
    m_cacheHost = host->cacheHost;
    // Restarts the clock, so the probe gets its whole timeout however long the search for a
    // candidate took.
    m_activity = platform::NowMs();
    // The token sits behind the kind byte of m_probe; the answer must bring it back unchanged.
    MakeDatagramToken(m_probe + 1);
    return true;
}

// A cache host is asked with '5' and 12 bytes, the last being the location; another peer with 'A'
// and only 11. The kind stays in m_probe[0] to decide which answers are accepted.
void CPrimaryLink::SendProbe() {
    IRoutedOrigin& origin = m_manager.Origin();
    uint8_t probe[12];
    m_probe[0] = m_cacheHost ? '5' : 'A';
    probe[0] = m_probe[0];
    std::memcpy(probe + 1, m_probe + 1, kDatagramTokenSize);
    // The counts travel as single bytes: 300 free slots go out as 255, a negative count as 0.
    probe[7] = static_cast<uint8_t>(std::clamp(origin.GetFreeLinkSlots(), 0, 255));
    probe[8] = static_cast<uint8_t>(std::clamp(origin.GetFreeSecondarySlots(), 0, 255));
    const uint16_t tcp = origin.OwnTcpPort();
    probe[9] = static_cast<uint8_t>(tcp);
    probe[10] = static_cast<uint8_t>(tcp >> 8);
    probe[11] =
        static_cast<uint8_t>(std::clamp(ReadSetting(CHostCache::kLocation), 0, kMaxLocation));
    m_phase = Phase::Probe;
    origin.SendDatagram(0, m_peerIp, m_udpPort, probe, m_cacheHost ? 12 : 11);
}

// Reads whole records from offset at and ignores a shorter tail. seenIp is this node's address as
// the peer sees it, so its own record is passed over.
void CPrimaryLink::EnterRecords(const uint8_t* data, size_t length, size_t at, uint32_t seenIp) {
    CHostCache& cache = m_manager.Origin().HostCache();
    for (; at + kHostRecordSize <= length; at += kHostRecordSize) {
        HostRecord record = DecodeHostRecord(data + at);
        if (record.ip == seenIp) continue;
        cache.EnterRecord(record);  // refuses what may never be dialled
    }
}

bool CPrimaryLink::OnProbeAnswer(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t length,
                                 bool& keep) {
    // The return value says whether the datagram belonged to this link; keep turns false when the
    // link has no further use.
    keep = true;
    if (ipNet != m_peerIp || port != m_udpPort || m_peerIp == 0 || length == 0) return false;
    const uint8_t kind = data[0];
    if (std::string_view("B2DE4").find(static_cast<char>(kind)) == std::string_view::npos)
        return false;
    // A link past its probe takes its peer's late answers and ignores them.
    if (m_phase != Phase::Probe && m_phase != Phase::Confirmed) return true;
    IRoutedOrigin& origin = m_manager.Origin();
    const uint64_t now = platform::NowMs();
    if (kind == 'B' || kind == '2') {
        const bool expected = kind == 'B' ? m_probe[0] == 'A' : m_probe[0] == '5';
        // A repeated 'B' or '2' ends here too, since the first one moved the phase on to
        // Confirmed.
        if (!expected || m_phase != Phase::Probe || length != kProbeAnswerSize) return true;
        // The first token must be the one sent in the probe, which shows the peer received it; the
        // second is the peer's own and must pass its check.
        if (std::memcmp(data + 1, m_probe + 1, kDatagramTokenSize) != 0 ||
            !CheckDatagramToken(data + 1 + kDatagramTokenSize))
            return true;
        // m_probe now holds both tokens. It is sent back as the confirmation and later compared
        // with the pair in the list answer.
        std::memcpy(m_probe + 1, data + 1, kLinkTokenPair);
        // The cache host answered this node's own probe: its entry works.
        if (kind == '2') origin.HostCache().NoteCacheHostAnswer();
        m_probe[0] = kind == 'B' ? 'C' : '3';
        m_phase = Phase::Confirmed;
        m_activity = now;
        origin.SendDatagram(0, m_peerIp, m_udpPort, m_probe, sizeof m_probe);
        return true;
    }
    if (m_phase != Phase::Confirmed || length < kMinListAnswer) return true;
    const bool fromCacheHost = m_probe[0] == '3';
    // Only a cache host may send '4', and it may send nothing else here. As '4' ends the link, a
    // cache host is never connected to.
    if ((kind == '4') != fromCacheHost) return true;
    if (std::memcmp(data + 1, m_probe + 1, kLinkTokenPair) != 0) return true;
    m_activity = now;
    ByteReader r(data, length);
    r.Skip(1 + kLinkTokenPair);
    if (kind == 'D' || kind == '4') {
        uint32_t seen;
        std::memcpy(&seen, r.Bytes(4).data(), 4);
        const uint32_t value = r.U32Le();
        origin.LearnOwnIp(seen, kind == '4');
        if (kind == '4') origin.HostCache().SetReportModulus(value);
        // A refusal is still useful: its records supply further candidates.
        EnterRecords(data, length, kRecordsAfterRefusal, seen);
        keep = false;
        return true;
    }
    // 'E': the peer accepts; its own links are listed so no second link to one of ours is made.
    const uint16_t tcpPort = r.U16Le();
    uint32_t seen;
    std::memcpy(&seen, r.Bytes(4).data(), 4);
    r.U32Le();
    origin.LearnOwnIp(seen, false);
    const size_t count = r.U8();
    bool ours = false;
    for (size_t i = 0; i < count && r.Has(4); ++i) {
        uint32_t ip;
        std::memcpy(&ip, r.Bytes(4).data(), 4);
        // 0 is a link object still without a candidate, on either side: no peer.
        ours |= ip != 0 && !m_manager.HasNoLinkTo(ip);
    }
    // The records are entered before the link is judged, so they are kept even when it is dropped
    // just below.
    if (r.Ok()) EnterRecords(data, length, r.Position(), seen);
    if (ours || !r.Ok() || tcpPort == 0 || IsBlockedConnectTarget(m_peerIp, tcpPort)) {
        keep = false;
        return true;
    }
    // The port from the answer replaces the cached one. m_activity was renewed above, so the
    // connect timeout runs from this answer.
    m_tcpPort = tcpPort;
    m_phase = Phase::Tcp;
    ConnectToAddress(m_peerIp, tcpPort);
    return true;
}

// --- the connection ------------------------------------------------------------------------

bool CPrimaryLink::AdoptSocket(platform::SocketHandle socket) {
    uint32_t ip = 0;
    uint16_t port = 0;
    if (socket == platform::kInvalidSocket) return false;
    if (!platform::PeerAddress(socket, ip, port)) {
        // Adopt has not taken the socket yet, so it must be closed here.
        platform::CloseSocket(socket);
        return false;
    }
    m_peerIp = ip;
    m_phase = Phase::Tcp;
    Adopt(socket);
    if (State() != ConnState::Connected || Socket() == platform::kInvalidSocket) return false;
    m_negotiation = kNegotiated;
    m_activity = m_lastSent = platform::NowMs();
    // The accept block goes in the clear; everything after it is under the keys it seeds.
    uint8_t block[kHandshakeBlockSize];
    BuildHandshakeBlock(block, HandshakeKind::LinkAccept);
    const PeerSessionKeys keys = AcceptorSessionKeys(PeerConnectionFamily::Link, block);
    // The block is put straight into m_sending, past TakeNextFrame, where frames are enciphered.
    // The keys must be in place before WriteFrames, which looks for a next frame once the block is
    // out.
    m_sending.assign(block, block + sizeof block);
    m_sent = 0;
    Transform().SetReceiveKey(keys.receive);
    Transform().SetSendKey(keys.send);
    WriteFrames();
    return true;
}

void CPrimaryLink::OnConnect() {
    m_activity = platform::NowMs();
    m_negotiation = 0;
    m_handshake = std::make_unique<PeerHandshake>(PeerConnectionFamily::Link);
}

void CPrimaryLink::OnClose() {
    // The socket manager delivers the close last and touches nothing of the link after.
    m_manager.NoteClose(CloseReason());
    delete this;
}

void CPrimaryLink::OnReceive() {
    if (State() != ConnState::Connected) return;
    if (m_negotiation == kNegotiated) {
        ReadFrames();
    } else {
        ReadOpening();
    }
}

void CPrimaryLink::ReadOpening() {
    if (!m_handshake) return;
    m_activity = platform::NowMs();
    std::vector<HostRecord> records;
    switch (m_handshake->ReceiveOn(*this, records)) {
        case PeerHandshake::Outcome::NeedMore:
            if (m_handshake->Greeted()) m_negotiation = 10;
            return;
        case PeerHandshake::Outcome::Accepted:
            // Must be set before WriteFrames, which takes no frame from the queues until then.
            m_negotiation = kNegotiated;
            m_handshake.reset();
            m_lastSent = platform::NowMs();
            WriteFrames();
            return;
        case PeerHandshake::Outcome::Redirect:
            Close(kAnswerErrorText);  // a link is never redirected
            return;
        case PeerHandshake::Outcome::Failed:
            return;  // closed with its reason
    }
}

void CPrimaryLink::ReadFrames() {
    // One piece per event (the header, then the body): the socket reports again while bytes
    // remain, and another link's event may come between.
    const size_t bodyLength =
        m_have >= kRoutedHeaderSize ? routed::U16At(m_frame.data() + routed::kBodyLength) : 0;
    // Never asks for more than the current frame. With the header and 30 bytes of a 100-byte body
    // in hand, it wants 70.
    const size_t want = m_have < kRoutedHeaderSize ? kRoutedHeaderSize - m_have
                                                   : kRoutedHeaderSize + bodyLength - m_have;
    const int n = Receive(m_frame.data() + m_have, static_cast<int>(want));
    if (n <= 0) return;
    m_activity = platform::NowMs();
    m_have += static_cast<size_t>(n);
    if (m_have < kRoutedHeaderSize) return;
    const size_t length = routed::U16At(m_frame.data() + routed::kBodyLength);
    // Checked as soon as the header is complete, before any of the body is read, so an oversized
    // length never sets the size of a read.
    if (length > kMaxFrameBody) {
        Close(kLinkFrameLengthErrorText);
        return;
    }
    if (m_have < kRoutedHeaderSize + length) return;
    m_have = 0;
    Dispatch(m_frame.data(), kRoutedHeaderSize + length);
}

void CPrimaryLink::OnSend() {
    if (m_negotiation != kNegotiated) {
        if (m_handshake) m_handshake->FlushOn(*this);
        return;
    }
    WriteFrames();
}

// --- routing -------------------------------------------------------------------------------

void CPrimaryLink::Dispatch(uint8_t* packet, size_t length) {
    // The comparison below reads kIdentity bytes, so a shorter packet cannot be matched.
    if (length <= routed::kIdentity) return;
    // Our copy of the packet still waits here: the peer has it already, neither goes on.
    for (auto& queue : m_queues) {
        auto echo = std::ranges::find_if(queue, [packet](const LinkFrame& f) {
            return std::memcmp(f.bytes.data(), packet, routed::kIdentity) == 0;
        });
        if (echo != queue.end()) {
            queue.erase(echo);
            return;
        }
    }
    if (length <= kRoutedHeaderSize) return;
    uint32_t originIp;
    std::memcpy(&originIp, packet + routed::kOriginIp, 4);
    // Hop 0 is the sender's own packet: only the peer itself may claim it.
    if (packet[routed::kHopCount] == 0 && originIp != m_peerIp) return;
    // A link's keepalive has done its work by arriving; it is not a request of its origin.
    if (packet[kRoutedHeaderSize] == 'Z' && packet[routed::kHopCount] + 1 >= RoutedHopLimit('Z'))
        return;
    m_manager.Route(this, packet, length);
}

bool CPrimaryLink::Queue(const uint8_t* packet, size_t queue, size_t length) {
    if (!IsNegotiated() || queue >= kQueueCount || length <= 16) return false;
    // The receiver splits the stream by the length in the header; a mismatch would put every later
    // frame out of step.
    if (length != routed::U16At(packet + routed::kBodyLength) + kRoutedHeaderSize) return false;
    if (length > kRoutedHeaderSize + kMaxFrameBody) return false;
    auto& q = m_queues[queue];
    if (q.size() >= kMaxQueuedFrames) return false;
    const uint64_t now = platform::NowMs();
    q.push_back({now, std::vector<uint8_t>(packet, packet + length)});
    m_lastSent = now;
    // Writes at once only when no frame is partly sent; otherwise the write event finishes that
    // one and then takes this.
    if (m_sent == m_sending.size()) WriteFrames();
    return true;
}

// Lower queues go first: a frame in queue 1 waits until queue 0 is empty. Within a queue the
// oldest leaves first.
bool CPrimaryLink::TakeNextFrame() {
    const uint64_t now = platform::NowMs();
    for (size_t i = 0; i < kQueueCount; ++i) {
        auto& q = m_queues[i];
        while (!q.empty()) {
            LinkFrame frame = std::move(q.front());
            q.pop_front();
            if (now - frame.queuedAt > QueueMaxAge(i, 22000)) continue;  // too late to matter
            m_sending = std::move(frame.bytes);
            m_sent = 0;
            // Enciphering waits until the frame leaves its queue. Dispatch compares queued frames
            // with incoming packets in the clear, and expired frames never pass through the
            // transform.
            Transform().Encipher(m_sending.data(), m_sending.size());
            return true;
        }
    }
    return false;
}

void CPrimaryLink::WriteFrames() {
    if (m_detachedForTest) {
        while (m_sinkForTest && TakeNextFrame()) {
            m_written.push_back(std::move(m_sending));
            m_sending.clear();
            m_activity = m_lastSent = platform::NowMs();
        }
        return;
    }
    while (Socket() != platform::kInvalidSocket) {
        // True after a finished frame and also when nothing was ever loaded, as both are then 0.
        if (m_sent == m_sending.size()) {
            m_sending.clear();
            m_sent = 0;
            if (m_negotiation != kNegotiated || !TakeNextFrame()) return;
        }
        const int n = Send(m_sending.data() + m_sent, static_cast<int>(m_sending.size() - m_sent));
        if (n <= 0) return;  // the write event brings the rest
        m_sent += static_cast<size_t>(n);
        // Sending renews m_activity too, so the silence timeout counts time without traffic in
        // either direction.
        m_activity = m_lastSent = platform::NowMs();
    }
}

void CPrimaryLink::ExpireQueues() {
    const uint64_t now = platform::NowMs();
    // The base is shorter than in TakeNextFrame: queue 0 keeps 16 seconds, queue 3 keeps 13.
    // Frames stand in order of age, so the first young one ends the loop.
    for (size_t i = 0; i < kQueueCount; ++i) {
        auto& q = m_queues[i];
        const uint64_t maxAge = QueueMaxAge(i, 16000);
        while (!q.empty() && now - q.front().queuedAt > maxAge) q.pop_front();
    }
}

void CPrimaryLink::Keepalive(uint64_t now) {
    if (!IsNegotiated() || now - m_lastSent < kKeepaliveMs) return;
    // Waiting or half-sent traffic makes a keepalive needless. Queue renews m_lastSent, which
    // spaces the next one.
    if (m_sent != m_sending.size() || QueuedFrames() != 0) return;
    const auto packet = m_manager.MakeLinkKeepalive();
    Queue(packet.data(), 0, packet.size());
}
