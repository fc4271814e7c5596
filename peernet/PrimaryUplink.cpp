/*
 * Runs the secondary's connection as a cycle driven by Tick and by socket events. An idle uplink
 * dials a host-cache pick, the handshake ends in a redirect or an accept, and each close resets
 * the state for the next pick. Once accepted, Send puts frames in one of two queues, and
 * WriteFrames moves them one at a time through m_sending to the socket. The login answer starts
 * the library subscription, whose items come back through OnItemChanged as frames, paused and
 * resumed by how full the queues are. Received frames go through the table in Dispatch, either
 * straight to the own user or to a Handle overload.
 */
#include "peernet/PrimaryUplink.h"

#include <cstring>
#include <ctime>
#include <utility>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "core/IncompleteName.h"
#include "net/BrowseEntry.h"
#include "net/MasterDelivery.h"
#include "net/Network.h"
#include "peernet/AnswerRouter.h"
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
}  // namespace

// Nothing is dialled here: the first Tick finds the connection idle and picks a host. The host is
// kept by reference, so it must outlive the uplink.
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
        // This also covers a connect still under way, because ConnectToPicked stamps m_lastReceive
        // before dialling. The return matters: the state read above belongs to the connection just
        // closed.
        if (now - m_lastReceive > kReceiveTimeoutMs) {
            Close(kTimedOutText);
            return;
        }
        // Any frame sent puts the keepalive off, since Send and WriteFrames both stamp m_lastSend.
        // With the last send at 10000 ms it goes out on the first tick at or after 70000 ms.
        if (IsNegotiated() && now - m_lastSend >= kKeepaliveMs)
            Send(kKeepaliveFrameType, nullptr, 0);  // stamps the send time
        // Counted from m_connectStart, which OnConnect restarts, so connecting and negotiating
        // each get the full time.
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
    // Kept for after the connect: ReceiveOpening needs m_toCacheHost to know whether an answer
    // speaks for a bootstrap entry.
    m_primaryUdpPort = host->udpPort;
    m_toCacheHost = host->cacheHost;
    // The stamps must be fresh before the dial. With those of an earlier connection, or the
    // initial 0, the next Tick could take the new attempt for one long silent and close it.
    const uint64_t now = platform::NowMs();
    m_connectStart = now;
    m_lastReceive = now;
    m_lastSend = now;
    if (host->NamedCacheHost()) {
        // A cache host a proxy resolves: its bootstrap entry "name:port1:port2" names it.
        const char* entry = cache.GetBootstrapEntry(static_cast<size_t>(host->bootstrapIndex));
        // Leaving here keeps the connection idle, so the next Tick simply picks again.
        if (!entry) return;
        std::string_view text(entry);
        if (text.size() >= kMaxBootstrapText) return;
        // Only the name is read from the entry; the port is the one the cache holds for the host.
        // "name:1:2" gives "name", and a text without a colon is used whole, because substr takes
        // npos as "to the end".
        ConnectTo(text.substr(0, text.find(':')), host->tcpPort);
    } else {
        ConnectToAddress(host->ip, host->tcpPort);
    }
}

uint64_t CPrimaryUplink::GetUptime() const {
    if (!IsNegotiated()) return 0;
    // Whole seconds, rounded down: 5999 ms after the accept gives 5.
    return (platform::NowMs() - m_acceptedAt) / 1000;
}

// --- connection events ------------------------------------------------------------------------

void CPrimaryUplink::OnStatusChanged() {
    m_host.OnUplinkStatusChanged();
}

// Each connection starts with a new handshake, a new frame reader and empty queues. A half-written
// frame or half-read payload of the previous peer would otherwise run into the new stream.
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

// Undoes what a login set up. Clearing m_sharesAnnounced lets the next login answer subscribe
// again, and lifting the stop keeps a backlog of this connection from pausing the next one's
// announcements.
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
    // Opening bytes put off the receive timeout but not the negotiation timeout, so a peer that
    // trickles its answer is still cut off.
    m_lastReceive = platform::NowMs();
    std::vector<HostRecord> records;
    PeerHandshake::Outcome outcome = m_handshake->ReceiveOn(*this, records);
    // Entered before the outcome is acted on: a redirect may close the connection below, and the
    // pick that follows should already find these hosts.
    for (const HostRecord& record : records) m_host.HostCache().EnterRecord(record);
    // A redirect or an accept is the cache host's answer: its entry works.
    if (m_toCacheHost && (outcome == PeerHandshake::Outcome::Redirect ||
                          outcome == PeerHandshake::Outcome::Accepted))
        m_host.HostCache().NoteCacheHostAnswer();
    switch (outcome) {
        case PeerHandshake::Outcome::NeedMore:
            if (m_handshake->Greeted()) m_protocol = Protocol::Answer;
            return;
        case PeerHandshake::Outcome::Redirect:
            // Moves forward only. A redirect without records yet gives RedirectKey, the first
            // records give Redirect, and a later call that brings none leaves it there.
            if (m_protocol != Protocol::Redirect)
                m_protocol = records.empty() ? Protocol::RedirectKey : Protocol::Redirect;
            // All the records a redirect may hold are in: nothing more to wait for.
            if (m_handshake->Missing() == 0) Close();
            return;
        case PeerHandshake::Outcome::Accepted:
            // Must come before SendLogin, because Send drops every frame until the protocol is
            // Negotiated.
            m_protocol = Protocol::Negotiated;
            m_acceptedAt = platform::NowMs();
            m_sharesAnnounced = false;
            SendLogin();
            // Told by hand: the accept changes only m_protocol, while the socket was connected
            // already.
            OnStatusChanged();
            return;
        case PeerHandshake::Outcome::Failed:
            return;  // closed with its reason
    }
}

void CPrimaryUplink::ReceiveFrame() {
    // At most one frame is handled per receive event. Dispatch stamps m_lastReceive, so once
    // negotiated only a complete frame counts as a sign of life, not part of one.
    if (m_reader.ReceiveFrom(*this))
        Dispatch(m_reader.Type(), m_reader.Payload(), m_reader.Length());
}

void CPrimaryUplink::OnSend() {
    if (m_protocol != Protocol::Negotiated) {
        // Until the accept, the only output is what the handshake still has to write.
        if (m_handshake) m_handshake->FlushOn(*this);
        return;
    }
    WriteFrames();
}

// --- sending ----------------------------------------------------------------------------------

bool CPrimaryUplink::Send(uint16_t type, const uint8_t* payload, size_t length) {
    // True from here means queued, not delivered: a close empties the queues without telling the
    // caller.
    if (!IsNegotiated() || length > kMaxPeerFramePayload) return false;
    const bool share = type >= kFirstShareType && type <= kLastShareType;
    std::deque<QueuedFrame>& queue = share ? m_shareQueue : m_mainQueue;
    // Checked before the push, so a queue takes a frame at 16384 and refuses the next at 16385.
    if (queue.size() > kMaxQueuedFrames) return false;
    QueuedFrame frame{type, {}};
    if (length != 0) frame.payload.assign(payload, payload + length);
    queue.push_back(std::move(frame));
    m_lastSend = platform::NowMs();
    // A non-empty m_sending is a frame the socket has not fully taken; the write event carries on
    // with it and then reaches the queue.
    if (m_sending.empty()) WriteFrames();
    // The frame in m_sending is not counted. On a blocked socket the first frame sits there, the
    // next four wait, and the sixth makes five waiting and trips the backlog.
    if (m_mainQueue.size() > kBacklogFrames || m_shareQueue.size() > kBacklogFrames)
        OnQueueBacklog();
    return true;
}

void CPrimaryUplink::WriteFrames() {
    for (;;) {
        const size_t before = m_sent;
        const bool done = SendPendingFrame(*this, m_sending, m_sent);
        // Stamped only when bytes really left, so a blocked socket does not put off the keepalive
        // by itself.
        if (m_sent != before) m_lastSend = platform::NowMs();
        if (!done) return;  // the write event brings the rest
        // Emptied before the queues are looked at: OnQueueDrained may lead to new Sends, which
        // start writing only when m_sending is empty.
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
        // Enciphered on leaving the queue rather than on entering it, so the cipher runs in wire
        // order even when a request overtakes older announcements.
        WritePeerFrame(m_sending, Transform(), frame.type, frame.payload.data(),
                       frame.payload.size());
    }
}

void CPrimaryUplink::OnQueueBacklog() {
    // Lifted only when both queues are empty and the last frame is written, not as soon as the
    // count falls back to four.
    SetStop(true);
}

void CPrimaryUplink::OnQueueDrained() {
    // WriteFrames calls this each time the queues run empty; without a pause there is nothing to
    // resume.
    if (!Stop()) return;
    SetStop(false);
    // Draining now would hand over further items from inside the current one, possibly between its
    // withdrawal and its announcement.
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
    const std::string name = m_host.GetScreenName();
    Send(Login{.screenName = name,
               .connectionType = m_host.ConnectionType(),
               .tcpPort = m_host.TcpListenPort()});
}

void CPrimaryUplink::SendAvailability(std::string_view availability) {
    Send(Availability{.text = availability});
}

void CPrimaryUplink::SendRename(std::string_view previousUserId,
                                const std::vector<RenamePeer>& peers) {
    // The notices make sense only after the previous id. All these frames use the main queue,
    // which keeps their order, and if the first is refused none follow.
    if (!Send(PreviousUserId{.userId = previousUserId})) return;
    for (const RenamePeer& peer : peers)
        Send(RenameNotice{.user = peer.user, .ip = peer.ip, .port = peer.port});
}

void CPrimaryUplink::RequestChannelList() {
    // As in the requests below, the result of Send is ignored: without a negotiated primary the
    // call does nothing and the caller is not told.
    Send(ChannelListRequest{});
}

void CPrimaryUplink::SendWhois(std::string_view network, std::string_view user) {
    Send(Whois{.network = network, .user = user});
}

void CPrimaryUplink::SendPrivateMessage(std::string_view network, std::string_view user,
                                        std::string_view text) {
    Send(PrivateMessage{.network = network, .user = user, .text = text});
}

void CPrimaryUplink::AcknowledgeMessage(std::string_view network, std::string_view user,
                                        const uint8_t* messageId, std::string_view status) {
    // messageId must point to kMessageIdSize readable bytes; no length comes with it.
    Send(MessageAck{.network = network,
                    .user = user,
                    .messageId = MessageId(messageId, kMessageIdSize),
                    .status = status});
}

void CPrimaryUplink::SendKeywordSearch(uint32_t searchId, uint32_t filter, std::string_view text1,
                                       std::string_view text2) {
    Send(KeywordSearch{.searchId = searchId, .filter = filter, .text1 = text1, .text2 = text2});
}

void CPrimaryUplink::SendHashSearch(uint32_t searchId, uint32_t filter, const uint8_t* hash) {
    HashSearch search{.searchId = searchId, .filter = filter};
    // The hash must point to at least as many bytes as the message's hash field holds; null is not
    // allowed.
    std::memcpy(search.hash.bytes, hash, sizeof search.hash.bytes);
    Send(search);
}

void CPrimaryUplink::CancelSearch(uint32_t searchId) {
    // Qualified because inside the class the plain name means this method, not the message. Browse
    // and CancelBrowse below need the same.
    Send(peermsg::CancelSearch{.searchId = searchId});
}

void CPrimaryUplink::Browse(std::string_view network, std::string_view user) {
    Send(peermsg::Browse{.network = network, .user = user});
}

void CPrimaryUplink::CancelBrowse(std::string_view network, std::string_view user) {
    Send(peermsg::CancelBrowse{.network = network, .user = user});
}

void CPrimaryUplink::RequestDownload(std::string_view network, std::string_view user,
                                     std::string_view path, bool mayQueue) {
    Send(DownloadRequest{.network = network, .user = user, .path = path, .mayQueue = mayQueue});
}

void CPrimaryUplink::RequestPush(std::string_view network, std::string_view user,
                                 std::string_view path) {
    Send(PushRequest{.network = network, .user = user, .path = path});
}

void CPrimaryUplink::RefuseUpload(std::string_view network, std::string_view user,
                                  std::string_view path, uint32_t code) {
    Send(UploadRefusal{.network = network, .user = user, .path = path, .code = code});
}

void CPrimaryUplink::ReportUploadQueued(std::string_view network, std::string_view user,
                                        std::string_view path, uint32_t position) {
    Send(UploadQueued{.network = network, .user = user, .path = path, .position = position});
}

void CPrimaryUplink::AcceptUpload(std::string_view network, std::string_view user,
                                  std::string_view path) {
    Send(UploadAccepted{.network = network, .user = user, .path = path});
}

// --- share announcements ----------------------------------------------------------------------

void CPrimaryUplink::OnItemChanged(IObject* item, uint32_t previousState,
                                   const std::string* oldName) {
    // Nothing is lost by ignoring the change: the next login answer subscribes anew and gets every
    // shared file.
    if (!IsNegotiated()) return;
    SharedFileChange change;
    if (!ReadSharedFileChange(item, previousState, oldName, change)) return;
    m_inItem = true;
    // Only names the incomplete-name parser takes go to the primary.
    IncompleteNameParts parts;
    // The withdrawal goes first, so for a change that has both, the primary drops the old path
    // before it learns the new one.
    if (change.withdraw && ParseIncompleteName(change.withdrawPath, parts))
        Send(UnshareFile{.path = change.withdrawPath});
    if (change.announce && change.pathUsable) {
        Send(ShareFile{.path = change.path,
                       .record = {.hash = change.hash,
                                  .size = change.size,
                                  .available = change.available,
                                  .bitrate = change.bitrate,
                                  .sampleRate = change.sampleRate,
                                  .duration = change.duration}});
    }
    m_inItem = false;
    // Makes up for a drain put off during the sends above. Both flags are cleared first, because
    // DrainQueue can come back into this method and set them again.
    if (m_resumeAfter) {
        m_resumeAfter = false;
        DrainQueue();
    }
}

void CPrimaryUplink::OnLoginAnswer(uint16_t id) {
    // The id is set before anything else, so the availability and the rename notices go out with
    // it in place.
    m_host.SetUserIdSuffix(id);
    SendAvailability(m_host.AvailabilityText());
    if (ITransferManager* transfers = services().transferManager) transfers->NotifyPeersOfRename();
    // A second login answer on the same connection repeats the steps above but does not subscribe
    // twice.
    if (m_sharesAnnounced) return;
    m_sharesAnnounced = true;
    Subscribe();  // every shared file is handed over at once
}

// --- replies ----------------------------------------------------------------------------------

void CPrimaryUplink::Dispatch(uint16_t type, const uint8_t* payload, size_t length) {
    // Stamped before decoding, so a frame dropped as malformed still shows that the primary is
    // alive.
    m_lastReceive = platform::NowMs();
    using Handler = void (CPrimaryUplink::*)(ByteReader&);
    // ToOwnUser rows check the network and deliver the decoded reply unchanged; On rows need a
    // Handle overload for their type. A new reply type needs one row here, and a type without a
    // row is ignored.
    static constexpr struct {
        uint16_t type;
        Handler handler;
    } kHandlers[] = {
        {kPeerRenamed, &CPrimaryUplink::ToOwnUser<PeerRenamed>},
        {kHostPush, &CPrimaryUplink::On<HostPush>},
        {kLoginAnswer, &CPrimaryUplink::On<LoginAnswer>},
        {kWhoisReply, &CPrimaryUplink::ToOwnUser<WhoisReply>},
        {kWhoisFailure, &CPrimaryUplink::ToOwnUser<WhoisFailure>},
        {kMessageResult, &CPrimaryUplink::ToOwnUser<MessageResult>},
        {kIncomingMessage, &CPrimaryUplink::On<IncomingMessage>},
        {kSearchResult, &CPrimaryUplink::On<SearchResultReply>},
        {kBrowseEntry, &CPrimaryUplink::On<BrowsePage>},
        {kBrowseEnd, &CPrimaryUplink::ToOwnUser<BrowseEnd>},
        {kBrowseFailure, &CPrimaryUplink::ToOwnUser<BrowseFailure>},
        {kDownloadRefused, &CPrimaryUplink::ToOwnUser<DownloadRefused>},
        {kUploadCancelled, &CPrimaryUplink::ToOwnUser<UploadCancelled>},
        {kUploadRequest, &CPrimaryUplink::ToOwnUser<UploadRequest>},
        {kDownloadAccepted, &CPrimaryUplink::ToOwnUser<peermsg::DownloadAccepted>},
        {kDownloadQueued, &CPrimaryUplink::ToOwnUser<DownloadQueued>},
        {kPushToDownloader, &CPrimaryUplink::ToOwnUser<PushToDownloader>},
        {kChannelListEntry, &CPrimaryUplink::On<ChannelListEntry>},
    };
    // The keepalive and unknown types: the receive stamp is all.
    ByteReader r(payload, length);
    for (const auto& h : kHandlers)
        if (h.type == type) return (this->*h.handler)(r);
}

namespace {

// What the primary relays names users of this network. One naming another network's user would
// be acted on there: acknowledged, auto-answered or transferred over that network.
template <class Reply>
bool NamesPeerUser(const Reply& m) {
    // Decided at compile time: a reply type without a network field has nothing to check and
    // passes.
    if constexpr (requires { m.network; })
        return IsPeerNetUser(m.network);
    else
        return true;
}

}  // namespace

// A reply that does not decode or names another network is dropped silently; the connection stays
// open.
template <class Reply>
void CPrimaryUplink::ToOwnUser(ByteReader& r) {
    Reply reply;
    if (reply.Decode(r) && NamesPeerUser(reply)) DeliverToOwnUser(reply);
}

// Makes no network check of its own, so a Handle overload whose reply names a user must make it,
// as those for IncomingMessage and BrowsePage do.
template <class Reply>
void CPrimaryUplink::On(ByteReader& r) {
    Reply reply;
    if (reply.Decode(r)) Handle(reply);
}

void CPrimaryUplink::Handle(const HostPush& m) {
    // Takes whole records only: a push of two and a half records enters two, and an empty one
    // enters none.
    for (size_t at = 0; at + kHostRecordSize <= m.records.size(); at += kHostRecordSize)
        m_host.HostCache().EnterRecord(DecodeHostRecord(m.records.data() + at));
}

void CPrimaryUplink::Handle(const LoginAnswer& m) {
    OnLoginAnswer(m.id);
}

void CPrimaryUplink::Handle(const IncomingMessage& m) {
    if (!NamesPeerUser(m)) return;
    // The id is remembered only past the network check, so a dropped message takes no number.
    DeliverToOwnUser(m, [this](const uint8_t* id) { return m_host.RememberMessageId(id); });
}

void CPrimaryUplink::Handle(const SearchResultReply& m) {
    m_host.MakeSearchResult(m.datagram.data(), m.datagram.size(), m.ip, m.port, m.searchId);
}

void CPrimaryUplink::Handle(const BrowsePage& m) {
    if (!NamesPeerUser(m)) return;
    m_host.MakeBrowseEntry(m.entry.data(), m.entry.size(), m.network, m.user);
}

void CPrimaryUplink::Handle(const ChannelListEntry& m) {
    // Without a main window delivery the row is dropped. The network is filled in from a constant,
    // not from the reply.
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(ChannelListRow{.network = kChannelListNetwork,
                                     .channel = m.channel,
                                     .userCount = m.members,
                                     .userLimit = m.limit,
                                     .topic = m.topic});
}
