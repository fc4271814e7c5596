/*
 * Connects to an OpenNap server, either directly or by way of a meta server whose reply names the
 * address to go on to. SetTarget picks the route; the meta reply collects in m_metaReply until
 * that connection closes, and OnClose then has FollowMetaReply connect to the named server. Once
 * connected, QueuePacket fills a ring that OnSend drains, while OnReceive cuts the input into
 * packets for OnMessage. OnConnect makes the ring and OnClose frees it, so packets can be queued
 * only between the two. Handlers may close or destroy the socket, hence the repeated state and
 * m_alive checks.
 */
#include "opennap/OpenNapSocket.h"

#include <cstring>

#include "net/NetText.h"
#include "net/Throttle.h"
#include "opennap/Messages.h"
#include "platform/Clock.h"

namespace {

constexpr int kMonitorCategory = 2;
constexpr uint64_t kProgressMs = 500;
constexpr size_t kMaxTargetText = 265;
// Six bytes more than kMetaReplyLimit, so a reply of full length still fits together with a short
// line end, which Trimmed drops before the length is judged.
constexpr size_t kMetaBuffer = 256;
constexpr std::string_view kRedirectError = "Redirect Error (264)";
constexpr std::string_view kLostSync = "Server lost protocol sync";

bool IsSharePacket(uint16_t type) {
    return type == napmsg::kShareFile || type == napmsg::kUnshareFile ||
           type == napmsg::kShareFolder;
}

// Puts the number together byte by byte, so neither the machine's byte order nor the alignment of
// p matters: bytes 0x08 0x01 give 0x0108, which is 264.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool IsRedirectTarget(std::string_view text) {
    // Splitting at the last colon leaves any earlier one in the host part, where the character
    // test refuses it: "a:1:2" fails on the host "a:1".
    const size_t colon = text.rfind(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (char c : text.substr(0, colon)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    const std::string_view port = text.substr(colon + 1);
    // Five digits at most keep value at or below 99999, so the sum cannot overflow before the
    // range test. Leading zeros pass: "00080" is port 80.
    if (port.empty() || port.size() > 5) return false;
    uint32_t value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// The reply without the line end and blanks a server puts after it.
std::string_view Trimmed(std::string_view text) {
    // The cast keeps bytes from 128 up from turning negative where char is signed and being cut
    // off as control characters.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) < 32 || text.back() == ' '))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> MetaRedirectTarget(std::string_view reply) {
    const std::string_view target = Trimmed(reply);
    if (target.size() > COpenNapSocket::kMetaReplyLimit || !IsRedirectTarget(target))
        return std::nullopt;
    return std::string(target);
}

struct COpenNapSocket::Packet {
    std::vector<uint8_t> bytes;  // header, then payload
};

COpenNapSocket::COpenNapSocket() {
    for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) {
        q->quotaClass = QuotaClass::OpenNap;
        q->category = kMonitorCategory;
    }
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle)
        throttle->SetThrottleFlags(*this);
}

COpenNapSocket::~COpenNapSocket() {
    FreeRing();
}

void COpenNapSocket::SetTarget(std::string_view address, uint16_t defaultPort, int kind) {
    m_targetAddress = std::string(address.substr(0, kMaxTargetText));
    m_targetPort = defaultPort;
    m_targetKind = kind;
    // State left from an earlier target must go: an old reply would be followed at the next close,
    // and an old count would use up the new target's returns.
    m_redirected = false;
    m_metaReply.clear();
    m_redirectCount = 0;
    m_refusedRedirect = false;
    m_redirectFailed = false;
    m_metaPending = kind == kMetaKind;
}

void COpenNapSocket::CancelRedirect() {
    // OnClose reconnects only when one of these two flags is set.
    m_metaPending = false;
    m_redirected = false;
}

size_t COpenNapSocket::QueuedPackets() const {
    // Adding kRingSlots first keeps the difference from going below zero once the tail has
    // wrapped: head 16380 and tail 2 give 16388 - 16380 = 6 packets.
    return m_ring.empty() ? 0 : (m_tail + kRingSlots - m_head) % kRingSlots;
}

void COpenNapSocket::FreeRing() {
    // An empty vector also marks the ring as missing, which is how QueuePacket and OnSend know
    // there is nothing to fill or drain.
    m_ring.clear();
    m_ring.shrink_to_fit();
    m_head = m_tail = 0;
}

bool COpenNapSocket::QueuePacket(uint16_t type, const void* payload, size_t length) {
    if (State() != ConnState::Connected || m_ring.empty()) return false;
    if (QueuedPackets() > 2) OnQueueBacklog();
    // The backlog handler may have closed the connection.
    if (State() != ConnState::Connected || m_ring.empty()) return false;
    // A completely full ring would have head equal to tail and look empty, so the last slot stays
    // unused. The length limit also guarantees that header and payload fit m_current.
    if ((m_tail + 1) % kRingSlots == m_head || length > kMaxPayloadOut) return false;
    auto packet = std::make_unique<Packet>();
    packet->bytes.resize(4 + length);
    // The length counts the payload without the four header bytes, low byte first: 300 goes out as
    // 0x2C 0x01.
    packet->bytes[0] = static_cast<uint8_t>(length);
    packet->bytes[1] = static_cast<uint8_t>(length >> 8);
    packet->bytes[2] = static_cast<uint8_t>(type);
    packet->bytes[3] = static_cast<uint8_t>(type >> 8);
    if (length) std::memcpy(packet->bytes.data() + 4, payload, length);
    m_ring[m_tail] = std::move(packet);
    m_tail = (m_tail + 1) % kRingSlots;
    if (IsSharePacket(type)) ++m_sharePackets;
    // Inside a write pass the pass itself takes the packet; a nested one would only deepen the
    // stack through the queue-empty handler.
    if (!m_writing) OnSend();
    return true;
}

bool COpenNapSocket::QueueText(uint16_t type, std::string_view text) {
    return QueuePacket(type, text.data(), text.size());
}

// Drains the ring through m_current, which keeps a partly sent packet between calls. If Send takes
// 60 of 104 bytes, the next write starts at offset 60 with the remaining 44. A result of zero or
// less ends the pass, and a later call carries on from there.
void COpenNapSocket::OnSend() {
    if (m_writing) return;
    m_writing = true;
    const std::weak_ptr<int> alive = m_alive;
    bool ranEmpty = false;
    for (;;) {
        if (m_currentWritten >= m_currentLength) {
            if (m_ring.empty() || m_head == m_tail) {
                OnQueueEmpty();
                if (alive.expired()) return;
                // The handler may have queued more packets. They were only stored, since m_writing
                // is set, so the ring is looked at again before the pass ends.
                if (m_ring.empty() || m_head == m_tail) {
                    ranEmpty = true;
                    break;
                }
            }
            std::unique_ptr<Packet> next = std::move(m_ring[m_head]);
            m_head = (m_head + 1) % kRingSlots;
            std::memcpy(m_current.data(), next->bytes.data(), next->bytes.size());
            m_currentLength = next->bytes.size();
            m_currentWritten = 0;
        }
        const int sent = Send(m_current.data() + m_currentWritten,
                              static_cast<int>(m_currentLength - m_currentWritten));
        if (sent <= 0) break;
        m_currentWritten += static_cast<size_t>(sent);
        if (m_sharePackets != 0) {
            const uint64_t now = platform::NowMs();
            // While share packets are being counted, status updates from the loop come more than
            // 500 ms apart, however many writes succeed.
            if (now - m_lastProgressTick > kProgressMs) {
                m_lastProgressTick = now;
                OnStatusChanged();
                if (alive.expired()) return;
            }
        }
    }
    m_writing = false;
    // The count is cleared only when the ring ran out, not when the socket stopped taking data.
    // m_writing is already false, so a status handler that queues a packet starts a new pass.
    if (ranEmpty && m_sharePackets != 0) {
        m_sharePackets = 0;
        OnStatusChanged();
    }
}

std::string COpenNapSocket::MetaReply() const {
    return std::string(Trimmed(m_metaReply));
}

void COpenNapSocket::ReadMetaReply() {
    char buffer[kMetaBuffer];
    // Asks only for what still fits: with 200 bytes held, at most 56 more are read.
    const size_t room = kMetaBuffer - std::min(kMetaBuffer, m_metaReply.size());
    if (room > 0) {
        const int n = Receive(buffer, static_cast<int>(room));
        if (n > 0) m_metaReply.append(buffer, static_cast<size_t>(n));
    }
    // A full buffer is too long whatever it ends with: nothing more could be read into it.
    if (room == 0 || Trimmed(m_metaReply).size() > kMetaReplyLimit) {
        // Dropping the reply and both flags before Close leaves OnClose nothing to follow or
        // return to.
        m_metaReply.clear();
        CancelRedirect();
        m_redirectFailed = true;
        Close(kRedirectError);
    }
}

bool COpenNapSocket::HoldsPacket() const {
    const size_t held = m_inEnd - m_inStart;
    if (held < 4) return false;
    const size_t length = Le16(reinterpret_cast<const uint8_t*>(m_in.data() + m_inStart));
    // An oversized length counts as held, so OnReceive can reject it at once instead of waiting
    // for a payload that would not fit.
    return length > kMaxPayloadIn || held >= 4 + length;
}

bool COpenNapSocket::HoldsUnreadInput() const {
    return HoldsPacket();
}

void COpenNapSocket::OnReceive() {
    if (m_metaPending && m_targetKind == kMetaKind) {
        ReadMetaReply();
        return;
    }
    if (!HoldsPacket()) {
        // Moves the incomplete packet to the front. It is shorter than 4 + kMaxPayloadIn bytes, so
        // a full kReadAhead always fits behind it.
        if (m_inStart > 0) {
            std::memmove(m_in.data(), m_in.data() + m_inStart, m_inEnd - m_inStart);
            m_inEnd -= m_inStart;
            m_inStart = 0;
        }
        const int n = Receive(m_in.data() + m_inEnd, static_cast<int>(m_in.size() - m_inEnd));
        if (n > 0) m_inEnd += static_cast<size_t>(n);
        if (!HoldsPacket()) return;
    }
    const uint8_t* head = reinterpret_cast<const uint8_t*>(m_in.data() + m_inStart);
    const size_t length = Le16(head);
    // After an impossible length there is no telling where the next packet starts, so all buffered
    // input is dropped along with the connection.
    if (length > kMaxPayloadIn) {
        m_inStart = m_inEnd = 0;
        CancelRedirect();
        Close(kLostSync);
        return;
    }
    const uint16_t type = Le16(head + 2);
    // The payload is copied out because its terminating NUL would otherwise overwrite the first
    // byte of the packet behind it.
    std::memcpy(m_packet.data(), head + 4, length);
    m_packet[length] = '\0';
    // The packet is taken off before the handler runs, so the HoldsPacket test afterwards is about
    // the next one.
    m_inStart += 4 + length;
    if (m_inStart == m_inEnd) m_inStart = m_inEnd = 0;
    const std::weak_ptr<int> alive = m_alive;
    OnMessage(type, m_packet.data(), length);
    if (alive.expired()) return;
    // One packet per read event: while another waits in the read-ahead, where the socket's
    // own signal cannot see it, the connection raises the next event itself.
    if (HoldsPacket() && Socket() != platform::kInvalidSocket)
        platform::PostSocketEvent(Socket(), platform::MakeEventWord(platform::kFdRead, 0));
}

void COpenNapSocket::OnConnect() {
    if (m_ring.empty()) m_ring.resize(kRingSlots);
    for (auto& slot : m_ring) slot.reset();
    m_head = m_tail = 0;
    m_inStart = m_inEnd = 0;
    m_currentLength = m_currentWritten = 0;
    m_sharePackets = 0;
    // Stays true while connected to the meta server. FollowMetaReply has already cleared
    // m_metaPending when the named server is reached, so the handover ends there.
    m_handover = m_metaPending && m_targetKind == kMetaKind;
}

void COpenNapSocket::Connect(uint32_t ipNet, uint16_t port) {
    // Checked here, where a name is already looked up: a meta server may not send this client
    // to itself or to an address no server has.
    if (m_redirected && ipNet != 0 && IsBlockedConnectTarget(ipNet, port)) {
        m_refusedRedirect = true;
        ipNet = 0;  // refused by the connection layer with a queued close
    }
    CAsyncConnection::Connect(ipNet, port);
}

bool COpenNapSocket::FollowMetaReply() {
    m_metaPending = false;
    const std::optional<std::string> target = MetaRedirectTarget(m_metaReply);
    if (!target) {
        m_redirectFailed = true;
        SetStatusText(kRedirectError);
        return false;
    }
    // Connect tests this flag to decide whether the address must be checked, so it is set before
    // ConnectTo. The default port of 0 goes unused, as an accepted target carries its own.
    m_redirected = true;
    ConnectTo(*target, 0);
    m_handover = true;
    return true;
}

void COpenNapSocket::OnClose() {
    FreeRing();
    m_currentLength = m_currentWritten = 0;
    m_handover = false;
    // Tested before m_redirected, which is also set at this point; the other order would go back
    // to the meta server instead of reporting the failure.
    if (m_refusedRedirect) {
        m_refusedRedirect = false;
        m_redirected = false;
        m_redirectFailed = true;
        SetStatusText(kRedirectError);
        return;
    }
    if (m_redirected) {
        m_redirected = false;
        ++m_redirectCount;
        // The count is raised before the test, so with kMaxRedirects at 4 the first four closes
        // return to the meta server and the fifth is final.
        if (m_redirectCount <= kMaxRedirects && !m_targetAddress.empty()) {
            m_metaReply.clear();
            m_metaPending = true;
            ConnectTo(m_targetAddress, m_targetPort);
            m_handover = true;
        }
        return;
    }
    // The meta server's close marks the end of its answer. If nothing was received, no further
    // connection is made.
    if (m_metaPending && !m_metaReply.empty()) FollowMetaReply();
}
