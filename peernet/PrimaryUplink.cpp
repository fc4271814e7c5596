#include "peernet/PrimaryUplink.h"

#include <cstring>
#include <ctime>
#include <utility>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "core/IncompleteName.h"
#include "net/BrowseEntry.h"
#include "net/MasterDelivery.h"
#include "peernet/HostCache.h"
#include "peernet/Messages.h"
#include "peernet/PeerReports.h"
#include "peernet/SharedFileChange.h"
#include "platform/Clock.h"
#include "transfers/TransferServices.h"

namespace {

using namespace peermsg;

constexpr char kTimedOutText[] = "Connection timed out";
constexpr char kNegotiateTimedOutText[] = "Connection timed out negotiating";
constexpr uint32_t kSharedMask = 4;
// A bootstrap entry this long names no host worth asking.
constexpr size_t kMaxBootstrapText = 1000;
// The primary closes a secondary that sends a longer text, so a request over its limit is never
// sent.
constexpr size_t kAvailabilityText = kAvailabilityFrame - 1;

// One request payload; a text over its limit spoils it.
class Request {
  public:
    Request& Text(std::string_view text, size_t limit) {
        text = text.substr(0, text.find('\0'));
        if (text.size() > limit) m_ok = false;
        m_writer.CText(text);
        return *this;
    }
    Request& U8(uint8_t v) {
        m_writer.U8(v);
        return *this;
    }
    Request& U16(uint16_t v) {
        m_writer.U16Le(v);
        return *this;
    }
    Request& U32(uint32_t v) {
        m_writer.U32Le(v);
        return *this;
    }
    Request& Bytes(const uint8_t* data, size_t n) {
        m_writer.Bytes({data, n});
        return *this;
    }
    bool SendOn(CPrimaryUplink& uplink, uint16_t type) const {
        return m_ok && uplink.Send(type, m_bytes);
    }

  private:
    std::vector<uint8_t> m_bytes;
    ByteWriter m_writer{m_bytes};
    bool m_ok = true;
};

// Network text, user id text and path: the head of every transfer request.
Request TransferHead(std::string_view network, std::string_view user, std::string_view path) {
    Request r;
    r.Text(network, kNetworkText).Text(user, kUserIdText).Text(path, kPathText);
    return r;
}

}  // namespace

CPrimaryUplink::CPrimaryUplink(IUplinkHost& host) : m_host(host) {
    SetMask(kSharedMask);
}

CPrimaryUplink::~CPrimaryUplink() {
    // No announcement may reach a half-destroyed uplink.
    Unsubscribe();
}

// --- time -----------------------------------------------------------------------------------

void CPrimaryUplink::Tick() {
    const uint64_t now = platform::NowMs();
    const ConnState state = State();
    if (state != ConnState::Idle) {
        if (now - m_lastReceive > kReceiveTimeoutMs) {
            Close(kTimedOutText);
            return;
        }
        if (IsNegotiated() && now - m_lastSend >= kKeepaliveMs)
            Send(kKeepaliveFrameType, nullptr, 0);  // stamps the send time
        if (!IsNegotiated() && now - m_connectStart > kNegotiateTimeoutMs)
            Close(kNegotiateTimedOutText);
        return;
    }
    ConnectToPicked();
}

void CPrimaryUplink::ConnectToPicked() {
    CHostCache& cache = m_host.HostCache();
    Host* host = cache.PickRecent();  // with the list empty, a query step
    if (!host) return;
    m_primaryUdpPort = host->udpPort;
    const uint64_t now = platform::NowMs();
    m_connectStart = now;
    m_lastReceive = now;
    m_lastSend = now;
    if (host->NamedCacheHost()) {
        // A cache host a proxy resolves: its bootstrap entry "name:port1:port2" names it.
        const char* entry = cache.GetBootstrapEntry(static_cast<size_t>(host->bootstrapIndex));
        if (!entry) return;
        std::string_view text(entry);
        if (text.size() >= kMaxBootstrapText) return;
        ConnectTo(text.substr(0, text.find(':')), host->tcpPort);
    } else {
        ConnectToAddress(host->ip, host->tcpPort);
    }
}

uint64_t CPrimaryUplink::GetUptime() const {
    if (!IsNegotiated()) return 0;
    return (platform::NowMs() - m_acceptedAt) / 1000;
}

// --- connection events ------------------------------------------------------------------------

void CPrimaryUplink::OnStatusChanged() {
    m_host.OnUplinkStatusChanged();
}

void CPrimaryUplink::OnConnect() {
    const uint64_t now = platform::NowMs();
    m_protocol = Protocol::Greeting;
    m_handshake = std::make_unique<PeerHandshake>(PeerConnectionFamily::Uplink);
    m_reader = PeerFrameReader{};
    m_sending.clear();
    m_sent = 0;
    m_mainQueue.clear();
    m_shareQueue.clear();
    m_connectStart = m_lastReceive = m_lastSend = m_acceptedAt = now;
}

void CPrimaryUplink::OnClose() {
    Unsubscribe();
    SetStop(false);
    m_sharesAnnounced = false;
    m_protocol = Protocol::Greeting;
    m_handshake.reset();
    m_sending.clear();
    m_sent = 0;
    m_mainQueue.clear();
    m_shareQueue.clear();
    m_lastSend = platform::NowMs();
    Tick();  // the next host at once
}

void CPrimaryUplink::OnReceive() {
    if (State() != ConnState::Connected) return;
    if (m_protocol == Protocol::Negotiated) {
        ReceiveFrame();
    } else {
        ReceiveOpening();
    }
}

void CPrimaryUplink::ReceiveOpening() {
    if (!m_handshake) return;
    m_lastReceive = platform::NowMs();
    std::vector<HostRecord> records;
    PeerHandshake::Outcome outcome = m_handshake->ReceiveOn(*this, records);
    for (const HostRecord& record : records) m_host.HostCache().EnterRecord(record);
    switch (outcome) {
        case PeerHandshake::Outcome::NeedMore:
            if (m_handshake->Greeted()) m_protocol = Protocol::Answer;
            return;
        case PeerHandshake::Outcome::Redirect:
            if (m_protocol != Protocol::Redirect)
                m_protocol = records.empty() ? Protocol::RedirectKey : Protocol::Redirect;
            // All the records a redirect may hold are in: nothing more to wait for.
            if (m_handshake->Missing() == 0) Close();
            return;
        case PeerHandshake::Outcome::Accepted:
            m_protocol = Protocol::Negotiated;
            m_acceptedAt = platform::NowMs();
            m_sharesAnnounced = false;
            SendLogin();
            OnStatusChanged();
            return;
        case PeerHandshake::Outcome::Failed:
            return;  // closed with its reason
    }
}

void CPrimaryUplink::ReceiveFrame() {
    // One frame part per event: the socket layer reports again while bytes remain.
    int n = CAsyncConnection::Receive(m_reader.Space(), static_cast<int>(m_reader.Wanted()));
    if (n <= 0) return;
    switch (m_reader.Advance(static_cast<size_t>(n))) {
        case PeerFrameReader::Status::NeedMore:
            return;
        case PeerFrameReader::Status::Error:
            Close(kFrameLengthErrorText);
            return;
        case PeerFrameReader::Status::Frame:
            Dispatch(m_reader.Type(), m_reader.Payload(), m_reader.Length());
            return;
    }
}

void CPrimaryUplink::OnSend() {
    if (m_protocol != Protocol::Negotiated) {
        if (m_handshake) m_handshake->FlushOn(*this);
        return;
    }
    WriteFrames();
}

// --- sending ----------------------------------------------------------------------------------

bool CPrimaryUplink::Send(uint16_t type, const uint8_t* payload, size_t length) {
    if (!IsNegotiated() || length > kMaxPeerFramePayload) return false;
    const bool share = type >= kFirstShareType && type <= kLastShareType;
    std::deque<QueuedFrame>& queue = share ? m_shareQueue : m_mainQueue;
    if (queue.size() > kMaxQueuedFrames) return false;
    QueuedFrame frame{type, {}};
    if (length != 0) frame.payload.assign(payload, payload + length);
    queue.push_back(std::move(frame));
    m_lastSend = platform::NowMs();
    if (m_sending.empty()) WriteFrames();
    if (m_mainQueue.size() > kBacklogFrames || m_shareQueue.size() > kBacklogFrames)
        OnQueueBacklog();
    return true;
}

void CPrimaryUplink::WriteFrames() {
    for (;;) {
        if (m_sent < m_sending.size()) {
            int n = CAsyncConnection::Send(m_sending.data() + m_sent,
                                           static_cast<int>(m_sending.size() - m_sent));
            if (n <= 0) return;  // the write event brings the rest
            m_sent += static_cast<size_t>(n);
            m_lastSend = platform::NowMs();
            continue;
        }
        m_sending.clear();
        m_sent = 0;
        // Requests first: announcements go only while no request waits.
        std::deque<QueuedFrame>* queue = !m_mainQueue.empty()    ? &m_mainQueue
                                         : !m_shareQueue.empty() ? &m_shareQueue
                                                                 : nullptr;
        if (!queue) {
            OnQueueDrained();
            return;
        }
        QueuedFrame frame = std::move(queue->front());
        queue->pop_front();
        WritePeerFrame(m_sending, Transform(), frame.type, frame.payload.data(),
                       frame.payload.size());
    }
}

void CPrimaryUplink::OnQueueBacklog() {
    SetStop(true);
}

void CPrimaryUplink::OnQueueDrained() {
    if (!Stop()) return;
    SetStop(false);
    if (m_inItem) {
        // The drain that called OnItemChanged goes on by itself; a rename handed over outside
        // a drain is followed by one.
        m_resumeAfter = true;
        return;
    }
    DrainQueue();
}

// --- requests ---------------------------------------------------------------------------------

void CPrimaryUplink::SendLogin() {
    Request()
        .Text(m_host.GetScreenName(), kScreenName)
        .U16(m_host.ConnectionType())
        .U16(m_host.TcpListenPort())
        .SendOn(*this, kLogin);
}

void CPrimaryUplink::SendAvailability(std::string_view availability) {
    Request().Text(availability, kAvailabilityText).SendOn(*this, kAvailability);
}

void CPrimaryUplink::SendRename(std::string_view previousUserId,
                                const std::vector<RenamePeer>& peers) {
    if (!Request().Text(previousUserId, kPreviousUserIdText).SendOn(*this, kPreviousUserId)) return;
    for (const RenamePeer& peer : peers)
        Request()
            .Text(peer.user, kUserIdText)
            .U32(peer.ip)
            .U16(peer.port)
            .SendOn(*this, kRenameNotice);
}

void CPrimaryUplink::RequestChannelList() {
    Request().U32(0).SendOn(*this, kChannelListRequest);
}

void CPrimaryUplink::SendWhois(std::string_view network, std::string_view user) {
    Request().Text(network, kRequestNetworkText).Text(user, kUserIdText).SendOn(*this, kWhois);
}

void CPrimaryUplink::SendPrivateMessage(std::string_view network, std::string_view user,
                                        std::string_view text) {
    Request()
        .Text(network, kRequestNetworkText)
        .Text(user, kUserIdText)
        .Text(text, kNoLimit)
        .SendOn(*this, kPrivateMessage);
}

void CPrimaryUplink::AcknowledgeMessage(std::string_view network, std::string_view user,
                                        const uint8_t* messageId, std::string_view status) {
    Request()
        .Text(network, kNoLimit)
        .Text(user, kUserIdText)
        .Bytes(messageId, kMessageIdSize)
        .Text(status, kStatusText)
        .SendOn(*this, kMessageAck);
}

void CPrimaryUplink::SendKeywordSearch(uint32_t searchId, uint32_t filter, std::string_view text1,
                                       std::string_view text2) {
    Request()
        .U32(searchId)
        .U32(filter)
        .Text(text1, kSearchText)
        .Text(text2, kSearchText)
        .SendOn(*this, kKeywordSearch);
}

void CPrimaryUplink::SendHashSearch(uint32_t searchId, uint32_t filter, const uint8_t* hash) {
    Request().U32(searchId).U32(filter).Bytes(hash, 16).SendOn(*this, kHashSearch);
}

void CPrimaryUplink::CancelSearch(uint32_t searchId) {
    Request().U32(searchId).SendOn(*this, kCancelSearch);
}

void CPrimaryUplink::Browse(std::string_view network, std::string_view user) {
    Request().Text(network, kNetworkText).Text(user, kUserIdText).SendOn(*this, kBrowse);
}

void CPrimaryUplink::CancelBrowse(std::string_view network, std::string_view user) {
    Request().Text(network, kNetworkText).Text(user, kUserIdText).SendOn(*this, kCancelBrowse);
}

void CPrimaryUplink::RequestDownload(std::string_view network, std::string_view user,
                                     std::string_view path, bool mayQueue) {
    TransferHead(network, user, path).U8(mayQueue ? 1 : 0).SendOn(*this, kDownloadRequest);
}

void CPrimaryUplink::RequestPush(std::string_view network, std::string_view user,
                                 std::string_view path) {
    TransferHead(network, user, path).SendOn(*this, kPushRequest);
}

void CPrimaryUplink::RefuseUpload(std::string_view network, std::string_view user,
                                  std::string_view path, uint32_t code) {
    TransferHead(network, user, path).U32(code).SendOn(*this, kUploadRefusal);
}

void CPrimaryUplink::ReportUploadQueued(std::string_view network, std::string_view user,
                                        std::string_view path, uint32_t position) {
    TransferHead(network, user, path).U32(position).SendOn(*this, kUploadQueued);
}

void CPrimaryUplink::AcceptUpload(std::string_view network, std::string_view user,
                                  std::string_view path) {
    TransferHead(network, user, path).SendOn(*this, kUploadAccepted);
}

// --- share announcements ----------------------------------------------------------------------

void CPrimaryUplink::OnItemChanged(IObject* item, uint32_t previousState,
                                   const std::string* oldName) {
    if (!IsNegotiated()) return;
    SharedFileChange change;
    if (!ReadSharedFileChange(item, previousState, oldName, change)) return;
    m_inItem = true;
    // Only names the incomplete-name parser takes go to the primary.
    IncompleteNameParts parts;
    if (change.withdraw && ParseIncompleteName(change.withdrawPath, parts))
        Request().Text(change.withdrawPath, kNoLimit).SendOn(*this, kUnshareFile);
    if (change.announce && change.pathUsable) {
        Request()
            .Text(change.path, kSharePath)
            .Bytes(change.hash.bytes, sizeof change.hash.bytes)
            .U32(change.size)
            .U32(change.available)
            .U16(change.bitrate)
            .U32(change.sampleRate)
            .U32(change.duration)
            .SendOn(*this, kShareFile);
    }
    m_inItem = false;
    if (m_resumeAfter) {
        m_resumeAfter = false;
        DrainQueue();
    }
}

void CPrimaryUplink::OnLoginAnswer(uint16_t id) {
    m_host.SetUserIdSuffix(id);
    SendAvailability(m_host.AvailabilityText());
    if (ITransferManager* transfers = services().transferManager) transfers->NotifyPeersOfRename();
    if (m_sharesAnnounced) return;
    m_sharesAnnounced = true;
    Subscribe();  // every shared file is handed over at once
}

// --- replies ----------------------------------------------------------------------------------

void CPrimaryUplink::Dispatch(uint16_t type, const uint8_t* payload, size_t length) {
    m_lastReceive = platform::NowMs();
    ByteReader r(payload, length);
    IMasterDelivery* main = services().masterDelivery;
    ITransferManager* transfers = services().transferManager;
    switch (type) {
        case kPeerRenamed: {
            std::string_view oldUser = r.CText(kUserIdText);
            std::string_view newUser = r.CText(kUserIdText);
            uint32_t ip = r.U32Le();
            uint16_t port = r.U16Le();
            if (r.Ok() && transfers) transfers->OnPeerRenamed(oldUser, newUser, ip, port);
            return;
        }
        case kHostPush:
            for (size_t at = 0; at + kHostRecordSize <= length; at += kHostRecordSize)
                m_host.HostCache().EnterRecord(DecodeHostRecord(payload + at));
            return;
        case kLoginAnswer:
            if (length == 2) OnLoginAnswer(r.U16Le());
            return;
        case kWhoisReply: {
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            uint16_t connectionType = r.U16Le();
            uint32_t online = r.U32Le();
            uint16_t files = r.U16Le();
            std::string_view availability = r.CText();
            if (!r.Ok() || !main) return;
            main->Deliver(
                WhoisReport{.network = network,
                            .user = user,
                            .report = FormatWhoisReport(user, connectionType, files, online,
                                                        availability, std::time(nullptr)),
                            .online = true});
            return;
        }
        case kWhoisFailure: {
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            std::string_view reason = r.CText(kReasonText);
            if (r.Ok() && main)
                main->Deliver(WhoisReport{.network = network,
                                          .user = user,
                                          .report = FormatWhoisFailure(user, reason),
                                          .online = false});
            return;
        }
        case kMessageResult: {
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            std::string_view result = r.CText(kNetworkText);
            if (r.Ok() && main)
                main->Deliver(SendMessageResult{.network = network, .user = user, .reply = result});
            return;
        }
        case kIncomingMessage: {
            std::span<const uint8_t> id = r.Bytes(kMessageIdSize);
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            std::string_view text = r.CText(kMessageText);
            if (!r.Ok() || !main) return;
            main->Deliver(ReceivedMessage{.network = network,
                                          .user = user,
                                          .text = text,
                                          .messageId = m_host.RememberMessageId(id.data())});
            return;
        }
        case kSearchResult: {
            constexpr size_t kHead = 10;
            if (length < kHead + 4) return;
            uint32_t searchId = r.U32Le();
            uint32_t ip = r.U32Le();
            uint16_t port = r.U16Le();
            m_host.MakeSearchResult(payload + kHead, length - kHead, ip, port, searchId);
            return;
        }
        case kBrowseEntry: {
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            if (!r.Ok()) return;
            m_host.MakeBrowseEntry(payload + r.Position(), r.Remaining(), network, user);
            return;
        }
        case kBrowseEnd:
        case kBrowseFailure: {
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            if (r.Ok() && main) main->DeliverBrowseResult(network, user, nullptr);
            return;
        }
        case kDownloadRefused: {
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            std::string_view path = r.CText(kPathText);
            std::string_view reason = r.CText(kReasonText);
            if (!r.Ok() || !transfers) return;
            uint32_t position = 0;
            if (ParseBusyReason(reason, position)) {
                transfers->OnDownloadBusy(network, user, path, true, position);
            } else {
                transfers->OnDownloadUnavailable(network, user, path);
            }
            return;
        }
        case kUploadCancelled: {
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            std::string_view path = r.CText(kPathText);
            if (r.Ok() && transfers) transfers->OnUploadCancelledRemotely(network, user, path);
            return;
        }
        case kUploadRequest: {
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            std::string_view path = r.CText(kPathText);
            uint16_t connectionType = r.U16Le();
            uint8_t mayQueue = r.U8();
            if (r.Ok() && transfers)
                transfers->AdmitUploadRequest(network, user, connectionType, path, mayQueue != 0);
            return;
        }
        case kDownloadAccepted:
        case kPushToDownloader: {
            // The own user id text first, then the other user's network text and user id text.
            std::string_view own = r.CText(kUserIdText);
            std::string_view network = r.CText(kNetworkText);
            std::string_view other = r.CText(kUserIdText);
            std::string_view path = r.CText(kPathText);
            uint32_t ip = r.U32Le();
            uint16_t port = r.U16Le();
            if (!r.Ok() || !transfers) return;
            if (type == kDownloadAccepted) {
                transfers->OnDownloadAccepted(network, other, path, ip, port, own);
            } else {
                transfers->OnUploadPushRequest(network, other, path, ip, port, own);
            }
            return;
        }
        case kDownloadQueued: {
            std::string_view network = r.CText(kNetworkText);
            std::string_view user = r.CText(kUserIdText);
            std::string_view path = r.CText(kPathText);
            uint32_t position = r.U32Le();
            if (r.Ok() && transfers)
                transfers->OnDownloadRemotelyQueued(network, user, path, position);
            return;
        }
        case kChannelListEntry: {
            constexpr uint32_t kMaxMembers = 600;
            constexpr size_t kChannelText = 61;
            constexpr size_t kTopicText = 250;
            uint32_t members = r.U32Le();
            uint32_t limit = r.U32Le();
            std::string_view channel = r.CText(kChannelText);
            std::string_view topic = r.CText(kTopicText);
            if (!r.Ok() || members > kMaxMembers || limit > kMaxMembers || !main) return;
            main->Deliver(ChannelListRow{.network = kChannelListNetwork,
                                         .channel = channel,
                                         .userCount = members,
                                         .userLimit = limit,
                                         .topic = topic});
            return;
        }
        default:
            return;  // the keepalive among them
    }
}
