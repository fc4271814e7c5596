/*
 * Moves the peer network's datagrams between sixteen send queues, one UDP socket and a receiver.
 * Queue wraps a payload and stores it; Flush drains the queues in priority order until the byte
 * budget or the socket stops it, and leaves the reason in m_state. Queue and Open flush only while
 * that state is Idle, so a blocked socket must be woken by a later Flush call, which does not look
 * at the state itself. Receive goes the other way, unscrambling what it reads before the receiver
 * sees it.
 */
#include "peernet/PeerDatagramSocket.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/Services.h"
#include "net/LocalBinding.h"
#include "net/UserNotice.h"
#include "peernet/ProtocolTables.h"
#include "platform/Clock.h"

// Ties the send limit to the receive limit: 2044 payload bytes and 4 head bytes make 2048.
static_assert(kMaxDatagramPayload + kDatagramHeadSize == CPeerDatagramSocket::kMaxReceived);

namespace {
// Budgets are bytes of a few steps; a grant this large only comes from a broken caller.
int64_t Bytes(uint64_t n) {
    // The cap at 2^40 keeps the conversion to a signed value, and the sums made from it, far from
    // overflow.
    return static_cast<int64_t>(std::min<uint64_t>(n, uint64_t{1} << 40));
}
}  // namespace

CPeerDatagramSocket::CPeerDatagramSocket() = default;

CPeerDatagramSocket::~CPeerDatagramSocket() {
    Close();
}

bool CPeerDatagramSocket::Open(uint16_t port) {
    if (IsOpen() && (port == m_boundPort || (port != 0 && port == LocalPort()))) {
        // The socket holds the port already (perhaps as the system's pick).
        m_boundPort = port;
        return true;
    }
    int err = 0;
    platform::SocketHandle s = platform::CreateUdpSocket(err);
    if (s != platform::kInvalidSocket) {
        // A smaller buffer than asked is still a socket: the answers that do not fit are lost,
        // as they were before.
        platform::SetReceiveBufferSize(s, kReceiveBufferBytes, err);
        err = 0;
    }
    // The callback is in place before events are selected, so the first event finds a handler. A
    // failure at any step closes only the new socket.
    if (s != platform::kInvalidSocket &&
        (!platform::SetSocketCallback(
             s, [this](uint32_t eventWord) { OnDatagramSocketEvent(*this, eventWord); }) ||
         !BindLocal(s, port, err) ||
         !platform::SelectSocket(
             s, platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose,
             err))) {
        platform::CloseSocket(s);
        s = platform::kInvalidSocket;
    }
    if (s == platform::kInvalidSocket) {
        // The old socket stays.
        ShowPortRefused(kTextNoPort, port, err, kTextKeepsPort, LocalPort(), kTextNoDatagrams);
        return false;
    }
    // The new socket is bound before the old one goes.
    Close();
    m_socket = s;
    m_boundPort = port;
    // What waited for a socket may go now.
    if (m_state == SendState::Idle) Flush();
    return true;
}

// Queued datagrams stay for the next socket. A wait for this socket is reset to Idle, because its
// write event can no longer come and Queue would otherwise never flush again; a wait for budget is
// kept.
void CPeerDatagramSocket::Close() {
    if (m_socket != platform::kInvalidSocket) platform::CloseSocket(m_socket);
    m_socket = platform::kInvalidSocket;
    m_boundPort = 0;
    if (m_state == SendState::WaitingForSocket) m_state = SendState::Idle;
}

uint16_t CPeerDatagramSocket::LocalPort() const {
    uint32_t ip = 0;
    uint16_t port = 0;
    if (!IsOpen() || !platform::LocalAddress(m_socket, ip, port)) return 0;
    return port;
}

size_t CPeerDatagramSocket::QueuedCount(int priority) const {
    if (priority < 0 || priority >= kPriorities) return 0;
    return m_queues[priority].size();
}

// Without a bandwidth service nothing is metered.
bool CPeerDatagramSocket::BudgetBinds() const {
    IPeerBandwidth* peer = services().peerBandwidth;
    return peer && peer->IsPrimary();
}

bool CPeerDatagramSocket::Queue(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                                size_t length) {
    if (length == 0 || length > kMaxDatagramPayload || !data) return false;
    priority = std::clamp(priority, 0, kPriorities - 1);
    const size_t n = kDatagramHeadSize + length;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[n]);
    if (!bytes) return false;
    // Scrambled once, here, so a datagram that has to wait is later sent with the same bytes.
    WrapDatagram(data, length, bytes.get());
    try {
        m_queues[priority].push_back(
            Queued{platform::NowMs(), ipNet, port, static_cast<uint16_t>(n), std::move(bytes)});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // While a wait is on, the datagram only joins its queue; true means queued, not sent.
    if (m_state == SendState::Idle) Flush();
    return true;
}

void CPeerDatagramSocket::Flush() {
    if (!IsOpen()) return;
    for (auto& queue : m_queues) {
        while (!queue.empty()) {
            const bool metered = BudgetBinds();
            // Any positive budget lets a whole datagram out, so the budget may go into debt. With
            // 10 bytes left, a 500-byte datagram is sent and charged 512, leaving -502, and the
            // next one waits for a refill.
            if (metered && m_budget <= 0) {
                m_state = SendState::WaitingForBudget;
                if (IBandwidthThrottle* throttle = services().bandwidthThrottle)
                    throttle->WakeSteps();
                return;
            }
            const Queued& d = queue.front();
            int err = 0;
            long n =
                platform::SendToSocket(m_socket, d.bytes.get(), d.length, d.ipNet, d.port, err);
            // The datagram stays at the front of its queue, so the next Flush retries it first
            // within its priority.
            if (n < 0 && err == platform::wsa::kWouldBlock) {
                m_state = SendState::WaitingForSocket;
                return;
            }
            // Any other failure drops the datagram; the overhead is charged all the same.
            const uint64_t charged = (n > 0 ? static_cast<uint64_t>(n) : 0) + kOverheadBytes;
            if (metered) m_budget -= static_cast<int64_t>(charged);
            if (IBandwidthMonitor* monitor = services().bandwidthMonitor)
                monitor->AddOutgoing(kMonitorCategory, static_cast<uint32_t>(charged));
            queue.pop_front();
        }
    }
    m_state = SendState::Idle;
}

// The loop's work is in its condition: ReceiveOne returns true for dropped datagrams too, so one
// bad datagram does not end the reading.
void CPeerDatagramSocket::Receive() {
    for (int i = 0; i < kMaxReadsPerEvent && ReceiveOne(); ++i) {
    }
}

bool CPeerDatagramSocket::ReceiveOne() {
    // The receiver may close the socket.
    if (!IsOpen()) return false;
    uint32_t ipNet = 0;
    uint16_t port = 0;
    int err = 0;
    // Asks for more than kMaxReceived, so an oversized datagram shows its excess length and is
    // dropped below instead of passing as a cut-off one of 2048 bytes.
    long n = platform::RecvFromSocket(m_socket, m_buffer, kReadSize, ipNet, port, err);
    if (n < 0) return false;
    ++m_counters.received;
    const auto length = static_cast<size_t>(n);
    if (IBandwidthMonitor* monitor = services().bandwidthMonitor; monitor && length > 0)
        monitor->AddIncoming(kMonitorCategory, static_cast<uint32_t>(length));
    // Comes before the size check and the unscrambling, so the reply a connection test waits for
    // counts whatever its length or content.
    if (m_testWait.Take(ipNet)) return true;
    if (length <= kDatagramHeadSize || length > kMaxReceived) {
        ++m_counters.droppedSize;
        return true;
    }
    // Clears what an earlier, longer datagram may have left just behind this one. The size check
    // above guarantees the room.
    std::memset(m_buffer + length, 0, 8);
    UnscrambleDatagram(m_buffer, length);
    const uint8_t* payload = m_buffer + kDatagramHeadSize;
    if (!m_receiver || !m_receiver->OnDatagram(ipNet, port, payload, length - kDatagramHeadSize))
        ++m_counters.notTaken;
    return true;
}

// New datagrams join at the back, so the front is the oldest and the scan of a queue can stop at
// the first one still fresh. One queued at 1000 ms goes once the clock is past 10000.
void CPeerDatagramSocket::ExpireQueued() {
    const uint64_t now = platform::NowMs();
    for (auto& queue : m_queues) {
        while (!queue.empty() && now > queue.front().queuedAt + kExpiryMs) queue.pop_front();
    }
}

// Returns the bytes not used, for the caller to give back; unmetered, that is everything.
uint64_t CPeerDatagramSocket::RefillBudget(uint64_t grant, uint64_t extra) {
    if (!BudgetBinds()) return grant + extra;
    // Debt of -6000 is wiped, so a grant of 800 leaves 800; debt of -3000 is only paid down, and a
    // grant of 2000 leaves -1000.
    if (m_budget < kForgivenDebt) m_budget = 0;
    if (m_budget <= 0) {
        m_budget += Bytes(grant + extra);
        return 0;
    }
    // Filled from this step's bytes up to the burst depth (never below the grant); the rest
    // goes back.
    const int64_t available = m_budget + Bytes(grant) + Bytes(extra);
    // With 3000 left, a grant of 2000 and 500 extra, 5500 are available; 4096 are kept and 1404
    // returned. A grant above 4096 raises the limit to itself.
    const int64_t kept = std::min(available, std::max(Bytes(grant), Bytes(kBurstBytes)));
    m_budget = kept;
    return static_cast<uint64_t>(available - kept);
}

// Not held to the burst depth here; the next refill trims a positive excess.
void CPeerDatagramSocket::AddBudget(uint64_t bytes) {
    m_budget += Bytes(bytes);
}

// Drops credit and debt alike, but leaves the queues and m_state as they are.
void CPeerDatagramSocket::StartBudget() {
    m_budget = 0;
}
