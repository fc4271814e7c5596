/*
 * Drives one event-based TCP connection from name lookup through connect and an optional proxy
 * exchange to reading, writing and closing. ConnectTo leads to Connect, directly or by way of
 * OnHostResolved; after that OnSocketEvent moves the connection on and calls the subclass's hooks,
 * which use Send and Receive. Many failures are not reported inside the failing call but queued in
 * the registry as a close code, which ends in EndWithError and OnClose. A hook may destroy the
 * connection, so several steps hold a weak reference to m_life and stop once it has expired.
 */
#include "net/AsyncConnection.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <stdexcept>

#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "net/LocalBinding.h"
#include "net/NetText.h"
#include "net/SocketManager.h"
#include "net/SocksMessage.h"
#include "net/Throttle.h"
#include "platform/Clock.h"

namespace {

constexpr uint16_t kDefaultProxyPort = 1080;
// The system's largest backlog, as 5 was under the old socket library. A backlog of 5 here
// loses callers: once the queue is full the kernel drops their handshakes silently, and a
// caller that waits for the greeting never learns it.
constexpr int kListenBacklog = SOMAXCONN;
constexpr uint32_t kLoopbackHost = 0x7F000001;

// Language slots of the status texts.
constexpr int kTextProxyNoConnect = 11054;
constexpr int kTextInvalidPort = 11055;
constexpr int kTextConnecting = 11056;
constexpr int kTextOpenError = 11057;
constexpr int kTextResolveError = 11058;
constexpr int kTextFindingHost = 11059;
constexpr int kTextProxyNegotiation = ProxyHandshake::kTextNegotiationError;
constexpr int kTextAdoptError = 11072;
constexpr int kTextDisconnected = 11073;

// Maps Winsock error numbers to language slots: 10061 gives 11006, for example. A code not listed,
// such as the 0 of an orderly end of stream, gives the disconnected text.
int ErrorTextSlot(int code) {
    switch (code) {
        case 10004:
            return 11013;
        case 10013:
            return 11000;
        case 10014:
            return 11009;
        case 10022:
            return 11014;
        case 10024:
            return 11016;
        case 10035:
            return 11033;
        case 10036:
            return 11012;
        case 10037:
            return 11004;
        case 10038:
            return 11024;
        case 10039:
            return 11008;
        case 10040:
            return 11017;
        case 10041:
            return 11029;
        case 10042:
            return 11022;
        case 10043:
            return 11028;
        case 10044:
            return 11031;
        case 10045:
            return 11025;
        case 10046:
            return 11026;
        case 10047:
            return 11003;
        case 10048:
            return 11001;
        case 10049:
            return 11002;
        case 10050:
            return 11018;
        case 10051:
            return 11020;
        case 10052:
            return 11019;
        case 10053:
            return 11005;
        case 10054:
            return 11007;
        case 10055:
            return 11021;
        case 10056:
            return 11015;
        case 10057:
            return 11023;
        case 10058:
            return 11030;
        case 10060:
            return 11032;
        case 10061:
            return 11006;
        case 10064:
            return 11010;
        case 10065:
            return 11011;
        case 10067:
            return 11027;
        case 10091:
            return 11038;
        case 10092:
            return 11040;
        case 10093:
            return 11035;
        case 10101:
            return 11041;
        case 11001:
            return 11034;
        case 11002:
            return 11039;
        case 11003:
            return 11037;
        case 11004:
            return 11036;
        case 64501:
            return 11042;
        default:
            return kTextDisconnected;
    }
}

// Runs in the constructor's initialiser list, so no connection exists without a registry and the
// methods below use m_registry without a test.
IConnectionRegistry* RegistryOrThrow() {
    if (!services().socketManager)
        throw std::logic_error("connection built before the socket manager");
    return services().socketManager;
}

}  // namespace

std::string SocketStatusText(int code) {
    const int slot = ErrorTextSlot(code);
    // An unlisted code reads as an open error here, whereas SetErrorText reports the same code as
    // disconnected.
    return LangText(slot == kTextDisconnected ? kTextOpenError : slot);
}

CAsyncConnection::CAsyncConnection()
    : m_registry(RegistryOrThrow()), m_transform(m_registry->Tables()) {
    // Registration comes before Reset, because Reset sets the state and that already moves the
    // connection within the registry.
    m_entry = m_registry->Register(this);
    Reset();
    m_connectTimeout = static_cast<uint32_t>(ReadSetting(kConnectTimeout));
}

CAsyncConnection::~CAsyncConnection() {
    // Queued closes, the lookup and the socket mapping all refer to this object in the registry,
    // so they are removed before it is unregistered.
    CancelQueuedCloses();
    ForgetLookup();
    DropSocket();
    m_registry->Unregister(this);
    m_entry = nullptr;
}

std::string CAsyncConnection::GetStatusText() {
    // The cut is stored, so asking for the status shortens the kept text for good.
    if (m_statusText.size() > kStatusShown) m_statusText = CutText(m_statusText, kStatusShown);
    // The first character carries the state and the text follows it: a connected one with the text
    // "abc" gives "2abc". Listening and idle both give '0'.
    char state = m_state == ConnState::Connecting  ? '1'
                 : m_state == ConnState::Connected ? '2'
                                                   : '0';
    return state + m_statusText;
}

void CAsyncConnection::SetStatusText(std::string_view text) {
    m_statusText = CutText(text, kMaxText);
}

// --- bookkeeping in the registry -----------------------------------------------------------

void CAsyncConnection::SetState(ConnState state) {
    m_state = state;
    // The registry keeps connected and listening connections in front; every change of state
    // moves the connection, so the order holds whoever changes it.
    if (state == ConnState::Connected || state == ConnState::Listening)
        m_registry->MoveToActive(this);
    else
        m_registry->MoveToInactive(this);
}

void CAsyncConnection::SetSocket(platform::SocketHandle socket) {
    // Only the registry's mapping changes here. The old socket is not closed: DropSocket does
    // that, and DetachSocket relies on it staying open.
    if (m_socket != platform::kInvalidSocket) m_registry->UnmapSocket(m_socket, this);
    m_socket = socket;
    if (socket != platform::kInvalidSocket) m_registry->MapSocket(socket, this);
}

void CAsyncConnection::SetLookup(uint64_t handle) {
    if (m_lookup != 0) m_registry->UnmapLookup(m_lookup, this);
    m_lookup = handle;
    if (handle != 0) m_registry->MapLookup(handle, this);
}

void CAsyncConnection::ForgetLookup() {
    SetLookup(0);
    m_lookupForProxy = false;
}

void CAsyncConnection::DropSocket() {
    if (m_socket == platform::kInvalidSocket) return;
    // The handle is unmapped before it is closed. The system may give the same number to a new
    // socket, so events still waiting under it are purged, or they would reach the wrong
    // connection.
    platform::SocketHandle s = m_socket;
    SetSocket(platform::kInvalidSocket);
    platform::CloseSocket(s);
    PurgeSocketEvents(s);
}

void CAsyncConnection::CancelQueuedCloses() {
    m_registry->CancelQueuedCloses(this);
}

void CAsyncConnection::QueueClose(uint32_t code) {
    m_registry->QueueClose(code, this);
}

void CAsyncConnection::QueueCloseWithReason(int slot) {
    // The code itself carries no text. SetErrorText fetches it from m_closeReason when the close
    // is delivered, so a later reason replaces one that is still waiting.
    m_closeReason = CutText(LangText(slot), kMaxText);
    QueueClose(kClosedWithReason);
}

// --- starting ------------------------------------------------------------------------------

void CAsyncConnection::Reset() {
    // Goes back to Idle without calling OnStatusChanged or OnClose, so a connection in use is
    // dropped silently. m_direct and m_connectTimeout keep their values across it.
    CancelQueuedCloses();
    ForgetLookup();
    DropSocket();
    m_draining = false;
    m_peerCloseError = 0;
    m_resolved = false;
    m_proxy.reset();
    m_lookupResult.clear();
    m_statusText.clear();
    m_proxyHostName.clear();
    m_hostText.clear();
    m_closeReason.clear();
    m_remotePort = 0;
    m_remoteIp = 0;
    SetState(ConnState::Idle);
    m_activityTick = platform::NowMs();
    m_transform.Off();
    m_recv.allowance = 0;
    m_send.allowance = 0;
}

void CAsyncConnection::ConnectTo(std::string_view hostText, uint16_t defaultPort) {
    Reset();
    m_activityTick = platform::NowMs();
    // The state must leave Idle before anything can fail: OnSocketEvent ignores a close for an
    // idle connection without a socket, and the failure queued below would never be reported.
    SetState(ConnState::Connecting);
    // A port that is no number of 1 to 65535, or none at all, is refused: never wrapped.
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(CutText(hostText, kMaxText), defaultPort, host, port) || port == 0) {
        m_hostText = host;
        QueueCloseWithReason(kTextInvalidPort);
        return;
    }
    m_hostText = host;
    m_remotePort = port;

    uint32_t ip = 0;
    if (ParseDottedIPv4(host, ip) && ip != 0 && ip != 0xFFFFFFFFu) {
        Connect(ip, port);
    } else if (m_registry->Proxy().type == 3) {
        // The proxy resolves the name; its length travels in one byte.
        if (host.size() > socks::kMaxSocks5Field) {
            QueueCloseWithReason(kTextProxyNegotiation);
            return;
        }
        m_proxyHostName = host;
        // Address 0 together with m_proxyHostName tells Connect that the proxy is to find the
        // host.
        Connect(0, port);
    } else {
        ResolveAndConnect(host);
    }
}

void CAsyncConnection::ConnectToAddress(uint32_t ipNet, uint16_t port) {
    Reset();
    m_activityTick = platform::NowMs();
    SetState(ConnState::Connecting);
    Connect(ipNet, port);
}

void CAsyncConnection::ResolveAndConnect(const std::string& name) {
    SetStatusText(LangText(kTextFindingHost));
    OnStatusChanged();
    uint64_t handle = m_registry->ResolveHost(name);
    SetLookup(handle);
    // Handle 0 means that no lookup is running and no answer will come, so the failure is queued
    // here. Otherwise OnHostResolved continues.
    if (handle == 0) {
        CancelQueuedCloses();
        DropSocket();
        QueueCloseWithReason(kTextResolveError);
    }
}

void CAsyncConnection::OnHostResolved(uint32_t resultWord, const std::vector<uint32_t>& addresses) {
    uint32_t error = platform::ErrorOf(resultWord);
    m_activityTick = platform::NowMs();
    // Both kinds of lookup share m_lookup and arrive here. The flag has to be read before
    // ForgetLookup, which clears it.
    if (m_lookupForProxy) {
        // The proxy's own name: the socket is made and waits for the address.
        ForgetLookup();
        if (error != 0 || addresses.empty()) {
            CancelQueuedCloses();
            DropSocket();
            QueueCloseWithReason(kTextResolveError);
            return;
        }
        if (!ConnectSocketTo(addresses.front(), m_proxyPort)) {
            DropSocket();
            QueueCloseWithReason(kTextOpenError);
        }
        return;
    }
    ForgetLookup();
    // Makes Connect add the address found to the status text.
    m_resolved = true;
    m_lookupResult = addresses;
    // A lookup that succeeds with no address counts as host not found, which also keeps front()
    // below from reading an empty list.
    if (error == 0 && addresses.empty()) error = platform::wsa::kHostNotFound;
    if (error != 0) {
        CancelQueuedCloses();
        DropSocket();
        QueueClose(error);
        return;
    }
    uint32_t ip = addresses.front();
    if (ntohl(ip) == kLoopbackHost) {
        DropSocket();
        QueueClose(platform::wsa::kHostNotFound);
        return;
    }
    // Only the first address is tried; the whole list stays in m_lookupResult.
    Connect(ip, m_remotePort);
}

bool CAsyncConnection::ConnectSocketTo(uint32_t ipNet, uint16_t port) {
    int err = 0;
    return platform::ConnectSocket(m_socket, ipNet, port, err);
}

void CAsyncConnection::Connect(uint32_t ipNet, uint16_t port) {
    m_remoteIp = ipNet;
    m_remotePort = port;
    std::string connecting = LangText(kTextConnecting);
    if (m_resolved) {
        // The address is in network byte order, so its bytes in memory are already in the order in
        // which they are written.
        const auto* b = reinterpret_cast<const uint8_t*>(&ipNet);
        char text[1100];
        std::snprintf(text, sizeof text, "%s (%d.%d.%d.%d)", connecting.c_str(), b[0], b[1], b[2],
                      b[3]);
        SetStatusText(text);
    } else {
        SetStatusText(connecting);
    }
    OnStatusChanged();

    static const ProxySettings kNoProxy{};
    const ProxySettings& proxy = m_direct ? kNoProxy : m_registry->Proxy();
    // Address 0 is let through only when a type 3 proxy has a host name to resolve.
    if (ipNet == 0 && !(!m_proxyHostName.empty() && proxy.type == 3)) {
        QueueCloseWithReason(kTextInvalidPort);
        return;
    }
    int err = 0;
    platform::SocketHandle s = platform::CreateTcpSocket(err);
    if (s == platform::kInvalidSocket) {
        QueueCloseWithReason(kTextOpenError);
        return;
    }
    SetSocket(s);
    // Events are asked for before the connect starts, so that its outcome arrives in
    // OnSocketEvent. Local port 0 leaves the choice of port to the system.
    if (!platform::SelectSocket(s, platform::kFdAll, err) || !BindLocal(s, 0, err)) {
        DropSocket();
        QueueCloseWithReason(kTextOpenError);
        return;
    }

    uint32_t target = ipNet;
    uint16_t targetPort = port;
    if (proxy.type != 0) {
        // The exchange keeps the real destination, while target and targetPort below become the
        // proxy's own. As long as m_proxy is set, OnSocketEvent hands every event to OnProxyEvent.
        m_proxy.emplace(proxy, ipNet, port, m_proxyHostName);
        std::string host;
        if (!SplitHostPort(proxy.address, kDefaultProxyPort, host, m_proxyPort)) {
            DropSocket();
            QueueCloseWithReason(kTextInvalidPort);
            return;
        }
        if (!ParseDottedIPv4(host, target)) {
            // Looked up off this thread; the connect continues when the answer comes.
            uint64_t handle = m_registry->StartSystemLookup(host);
            if (handle == 0) {
                DropSocket();
                QueueCloseWithReason(kTextResolveError);
                return;
            }
            SetLookup(handle);
            // Tells OnHostResolved to connect the socket made above instead of calling Connect
            // again. The proxy's port waits in m_proxyPort.
            m_lookupForProxy = true;
            return;
        }
        targetPort = m_proxyPort;
    } else {
        m_proxy.reset();
    }
    if (!ConnectSocketTo(target, targetPort)) {
        DropSocket();
        QueueCloseWithReason(kTextOpenError);
    }
}

// --- closing -------------------------------------------------------------------------------

void CAsyncConnection::Close() {
    // Without a socket or a lookup there is nothing to end, so a second Close queues nothing.
    if (m_socket == platform::kInvalidSocket && m_lookup == 0) return;
    ForgetLookup();
    CancelQueuedCloses();
    DropSocket();
    // The state stays as it is until the queued close is delivered; OnClose therefore does not run
    // inside this call. If no reason was stored, SetErrorText falls back to the disconnected text.
    QueueClose(kClosedWithReason);
}

void CAsyncConnection::Close(std::string_view reason) {
    // Tested here as well, so that no reason is stored for a connection that has nothing to close.
    if (m_socket == platform::kInvalidSocket && m_lookup == 0) return;
    m_closeReason = CutText(reason, kMaxText);
    Close();
}

void CAsyncConnection::CloseSocket() {
    // Unlike Close, this queues nothing and leaves the state alone. It also cancels closes already
    // queued, so a caller that wants one reported must queue it afterwards, as Send and Receive
    // do.
    CancelQueuedCloses();
    ForgetLookup();
    DropSocket();
}

void CAsyncConnection::EndStep() {
    // The weak copy lives on the stack and can be asked after the object is gone. Each hook below
    // may destroy the connection, and no member may be touched once it has expired.
    auto life = std::weak_ptr<int>(m_life);
    OnStatusChanged();
    if (life.expired()) return;
    CancelQueuedCloses();
    if (m_state == ConnState::Idle) return;
    // Idle is set before the last hooks run, so OnClose finds the connection already ended, and a
    // further close stops at the test above instead of reporting it twice.
    SetState(ConnState::Idle);
    OnStatusChanged();
    if (life.expired()) return;
    OnClose();
}

void CAsyncConnection::EndWithError(uint32_t error) {
    SetErrorText(static_cast<int>(error));
    DropSocket();
    EndStep();
}

void CAsyncConnection::ConnectedStep() {
    // Dropping the exchange sends the events that follow to the normal handling in OnSocketEvent.
    m_proxy.reset();
    if (m_state == ConnState::Connected) return;
    ConnState was = m_state;
    SetState(ConnState::Connected);
    if (was != ConnState::Connecting) return;
    m_statusText.clear();
    auto life = std::weak_ptr<int>(m_life);
    OnConnect();
    if (life.expired()) return;
    OnStatusChanged();
}

// --- reading and writing -------------------------------------------------------------------

int CAsyncConnection::Send(const void* data, int length) {
    if (m_socket == platform::kInvalidSocket) return 0;
    // The allowance may shorten the request, so fewer bytes can go out than were asked for and the
    // caller has to keep the rest. With nothing allowed, the write is deferred and 0 returned.
    if (length > 0) length = static_cast<int>(m_send.Allowed(static_cast<size_t>(length)));
    if (length <= 0) {
        m_registry->DeferWrite(m_socket);
        return 0;
    }
    int err = 0;
    long n = platform::SendSocket(m_socket, data, static_cast<size_t>(length), err);
    if (n > 0) {
        uint32_t sent = static_cast<uint32_t>(n);
        m_send.Spend(sent);
        if (IBandwidthMonitor* monitor = services().bandwidthMonitor)
            monitor->AddOutgoing(m_send.category, sent);
        return static_cast<int>(n);
    }
    if (n == 0 || err == platform::wsa::kInProgress || err == platform::wsa::kNoBufs) {
        m_registry->DeferWrite(m_socket);
        return 0;
    }
    // After would-block nothing is deferred, unlike in the case above: the socket's own write
    // event is left to start the next attempt.
    if (err == platform::wsa::kWouldBlock) return 0;
    // The order matters: CloseSocket cancels queued closes and would remove this one if it came
    // second.
    CloseSocket();
    QueueClose(static_cast<uint32_t>(err));
    return 0;
}

int CAsyncConnection::Receive(void* buffer, int size) {
    if (m_socket == platform::kInvalidSocket) return 0;
    // Counted before the allowance is checked, so DrainStep sees that the subclass tried to read
    // even when the attempt was only deferred.
    ++m_receiveCalls;
    if (size > 0) size = static_cast<int>(m_recv.Allowed(static_cast<size_t>(size)));
    if (size <= 0) {
        m_registry->DeferRead(m_socket);
        return 0;
    }
    int err = 0;
    long n = platform::RecvSocket(m_socket, buffer, static_cast<size_t>(size), err);
    if (n > 0) {
        uint32_t got = static_cast<uint32_t>(n);
        // Deciphers in place just the bytes that arrived, before the caller sees them. Later bytes
        // in the buffer are left alone.
        m_transform.Decipher(static_cast<uint8_t*>(buffer), got);
        m_recv.Spend(got);
        if (IBandwidthMonitor* monitor = services().bandwidthMonitor)
            monitor->AddIncoming(m_recv.category, got);
        return static_cast<int>(n);
    }
    if (n == 0) {
        // The end of the stream: every byte before it has been read.
        uint32_t code = m_draining ? m_peerCloseError : 0;
        CloseSocket();
        QueueClose(code);
        return 0;
    }
    if (err == platform::wsa::kWouldBlock || err == platform::wsa::kInProgress) return 0;
    CloseSocket();
    QueueClose(static_cast<uint32_t>(err));
    return 0;
}

void CAsyncConnection::StartDrain(uint32_t error) {
    m_draining = true;
    m_peerCloseError = error;
    DrainStep();
}

// After the peer's close the subclass keeps reading, within its allowance, until the stream is
// empty; Receive then meets the end and queues the close. A subclass that reads nothing when
// told to, and holds nothing read ahead, ends the connection as the peer did.
void CAsyncConnection::DrainStep() {
    // With no allowance left, the read is deferred; the next read event comes back here because
    // m_draining is still set.
    if (m_recv.Waiting()) {
        m_registry->DeferRead(m_socket);
        return;
    }
    uint64_t before = m_receiveCalls;
    auto life = std::weak_ptr<int>(m_life);
    OnReceive();
    if (life.expired()) return;
    // If Receive met the end or an error, it has closed the socket and queued the close itself.
    // The code is queued here only when the counter did not move, say 7 before and 7 after
    // OnReceive.
    if (m_socket != platform::kInvalidSocket && m_draining && m_receiveCalls == before &&
        !HoldsUnreadInput())
        QueueClose(m_peerCloseError);
}

// --- events --------------------------------------------------------------------------------

void CAsyncConnection::OnSocketEvent(uint32_t eventWord) {
    uint32_t event = platform::EventOf(eventWord);
    uint32_t error = platform::ErrorOf(eventWord);
    if (m_socket == platform::kInvalidSocket) {
        // Queued closes arrive this way, often after the socket has been dropped. Any other event
        // without a socket is stale.
        if (event != platform::kFdClose || m_state == ConnState::Idle) return;
    }
    if (m_proxy) {
        OnProxyEvent(event, error);
        return;
    }
    switch (event) {
        case platform::kFdAccept:
            if (error == 0) OnAccept();
            return;
        case platform::kFdConnect:
            if (error == 0)
                ConnectedStep();
            else
                EndWithError(error);
            return;
        case platform::kFdRead:
            if (error != 0) {
                // The close is queued before OnReceive, since that hook may destroy the
                // connection. Raising the allowance first keeps a used-up one from holding back
                // this last read.
                QueueClose(error);
                m_recv.allowance = 65535;
                OnReceive();
                return;
            }
            if (m_state != ConnState::Connected) return;
            if (m_draining) {
                DrainStep();
            } else if (!m_recv.Waiting()) {
                OnReceive();
            } else {
                m_registry->DeferRead(m_socket);
            }
            return;
        case platform::kFdWrite:
            if (error != 0) {
                EndWithError(error);
                return;
            }
            if (m_state == ConnState::Connected) {
                if (!m_send.Waiting())
                    OnSend();
                else
                    m_registry->DeferWrite(m_socket);
            }
            return;
        case platform::kFdClose:
            // The peer's close first starts a drain, so that bytes still in the socket are read.
            // The close queued at the end of the drain finds m_draining set or the socket gone,
            // and goes to EndWithError.
            if (m_state == ConnState::Connected && m_socket != platform::kInvalidSocket &&
                !m_draining) {
                StartDrain(error);
            } else {
                EndWithError(error);
            }
            return;
        default:
            return;
    }
}

// --- the proxy exchange ----------------------------------------------------------------------

// From the connect through the proxy until the tunnel stands, every event is the exchange's.
void CAsyncConnection::OnProxyEvent(uint32_t event, uint32_t error) {
    switch (event) {
        case platform::kFdConnect:
            if (error != 0)
                FailProxy(kTextProxyNoConnect);
            else
                FollowProxy(m_proxy->Start());
            return;
        case platform::kFdRead:
            if (error != 0)
                FailProxy(kTextProxyNegotiation);
            else
                ReadProxyReply();
            return;
        case platform::kFdWrite:
            // A write event without an error needs no action: FollowProxy sends each message of
            // the exchange in one go.
            if (error != 0) EndWithError(error);
            return;
        case platform::kFdClose:
            // Closed on this side with a reason (the connect time-out, a failed start): that
            // reason; closed by the proxy: as the exchange judges what it left unfinished.
            if (error == kClosedWithReason)
                EndWithError(error);
            else
                FollowProxy(m_proxy->Closed());
            return;
        default:
            return;
    }
}

bool CAsyncConnection::SendRaw(const std::vector<uint8_t>& bytes) {
    int err = 0;
    long n = platform::SendSocket(m_socket, bytes.data(), bytes.size(), err);
    // A partial send counts as a failure, because nothing keeps the rest: 5 of 9 bytes gives false
    // and the exchange is given up. These bytes bypass the send allowance and the bandwidth
    // monitor.
    return n == static_cast<long>(bytes.size());
}

void CAsyncConnection::FailProxy(int slot) {
    // Ends the connection at once instead of queueing a close. EndStep runs hooks that may destroy
    // the object, so callers return without touching a member.
    DropSocket();
    SetStatusText(LangText(slot));
    EndStep();
}

// True means that the exchange goes on and m_proxy still exists. After false the connection has
// failed or the tunnel stands, and the object itself may be gone. The result is taken by value, so
// it outlasts the reset of m_proxy in ConnectedStep.
bool CAsyncConnection::FollowProxy(ProxyHandshake::Result result) {
    if (result.outcome == ProxyHandshake::Outcome::Failed) {
        FailProxy(result.slot);
        return false;
    }
    // Sent before the outcome is looked at, so a last message still goes out ahead of OnConnect.
    if (!result.send.empty() && !SendRaw(result.send)) {
        FailProxy(kTextProxyNegotiation);
        return false;
    }
    if (result.outcome == ProxyHandshake::Outcome::Done) {
        ConnectedStep();
        return false;
    }
    return true;
}

void CAsyncConnection::ReadProxyReply() {
    // Just what the reply still lacks: the bytes behind it stay in the socket for the subclass's
    // reads, as if the tunnel had been there from the start.
    uint8_t buffer[512];
    for (;;) {
        // If 600 bytes are missing, the first round asks for 512 and, once they have all come, the
        // next for 88.
        size_t want = std::min(m_proxy->Missing(), sizeof buffer);
        if (want == 0) return;
        int err = 0;
        long n = platform::RecvSocket(m_socket, buffer, want, err);
        if (n == 0) {
            FollowProxy(m_proxy->Closed());
            return;
        }
        if (n < 0) {
            // Would-block leaves the exchange as it stands, and the next read event continues it.
            if (err != platform::wsa::kWouldBlock) FailProxy(kTextProxyNegotiation);
            return;
        }
        if (!FollowProxy(m_proxy->Feed(buffer, static_cast<size_t>(n)))) return;
    }
}

// --- listening and handing sockets over ------------------------------------------------------

bool CAsyncConnection::Listen(uint16_t port, int* error) {
    Reset();
    int err = 0;
    platform::SocketHandle s = platform::CreateTcpSocket(err);
    if (s == platform::kInvalidSocket) {
        if (error) *error = err;
        return false;
    }
    SetSocket(s);
    // The steps run in this order and stop at the first failure, whose error is left in err. A
    // failure is told through the return value and error alone; no close is queued.
    if (!platform::SelectSocket(s, platform::kFdAll, err) || !platform::SetReuseAddress(s, err) ||
        !BindLocal(s, port, err) || !platform::ListenSocket(s, kListenBacklog, err)) {
        DropSocket();
        if (error) *error = err;
        return false;
    }
    SetState(ConnState::Listening);
    return true;
}

bool CAsyncConnection::AcceptInto(CAsyncConnection& target) {
    if (m_socket == platform::kInvalidSocket) return false;
    int err = 0;
    platform::SocketHandle s = platform::AcceptSocket(m_socket, err);
    if (s == platform::kInvalidSocket) return false;
    // Adopt resets the target first, which drops any connection it still had, and runs its
    // OnConnect before this call returns.
    target.Adopt(s);
    return true;
}

void CAsyncConnection::Adopt(platform::SocketHandle socket) {
    Reset();
    if (socket == platform::kInvalidSocket) return;
    SetSocket(socket);
    int err = 0;
    if (!platform::SelectSocket(socket, platform::kFdAll, err)) {
        DropSocket();
        QueueCloseWithReason(kTextAdoptError);
        return;
    }
    m_statusText.clear();
    SetState(ConnState::Connected);
    auto life = std::weak_ptr<int>(m_life);
    OnConnect();
    if (life.expired()) return;
    OnStatusChanged();
}

platform::SocketHandle CAsyncConnection::DetachSocket() {
    platform::SocketHandle s = m_socket;
    // Taking the handle out first leaves Reset no socket to close. The caller owns the returned
    // handle, which is kInvalidSocket when there was none.
    SetSocket(platform::kInvalidSocket);
    Reset();
    return s;
}

void CAsyncConnection::AttachConnectedSocket(platform::SocketHandle socket) {
    Reset();
    SetSocket(socket);
    // Unlike Adopt, this does not call OnConnect and does not ask for the socket's events again.
    SetState(ConnState::Connected);
    OnStatusChanged();
}

uint32_t CAsyncConnection::GetRemoteIp() const {
    if (m_state == ConnState::Idle) return 0;
    // An adopted socket has no stored address because Reset cleared it, so the system is asked for
    // the peer's. The port below works the same way.
    if (m_remoteIp != 0) return m_remoteIp;
    uint32_t ip = 0;
    uint16_t port = 0;
    if (m_socket != platform::kInvalidSocket && platform::PeerAddress(m_socket, ip, port))
        return ip;
    return 0;
}

uint16_t CAsyncConnection::GetRemotePort() const {
    if (m_state == ConnState::Idle) return 0;
    if (m_remotePort != 0) return m_remotePort;
    uint32_t ip = 0;
    uint16_t port = 0;
    if (m_socket != platform::kInvalidSocket && platform::PeerAddress(m_socket, ip, port))
        return port;
    return 0;
}

// --- texts ---------------------------------------------------------------------------------

void CAsyncConnection::SetErrorText(int code) {
    if (code == static_cast<int>(kClosedWithReason)) {
        m_statusText = m_closeReason;
        OnStatusChanged();
        // A close without a stored reason still gets a text, the disconnected one.
        if (m_statusText.empty()) {
            SetStatusText(LangText(kTextDisconnected));
            OnStatusChanged();
        }
        return;
    }
    SetStatusText(LangText(ErrorTextSlot(code)));
    OnStatusChanged();
}
