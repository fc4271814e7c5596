#include "peernet/SecondaryConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ByteWriter.h"
#include "core/IncompleteName.h"
#include "net/Throttle.h"
#include "peernet/HostCache.h"
#include "peernet/PeerMessages.h"
#include "peernet/PeerNetEngine.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/PrimaryLinkManager.h"
#include "peernet/ProtocolTables.h"
#include "peernet/ResultDatagram.h"
#include "peernet/SecondaryRegistry.h"
#include "peernet/UdpRequestService.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace {

constexpr char kSecondaryTimedOutText[] = "Connection timed out";
constexpr char kJoinTimedOutText[] = "Connection timed out negotiating";
constexpr size_t kHostPushRecords = 8;
constexpr size_t kSecondarySameSearchLimit = 4;
// A folder of 4003 and each name in it.
constexpr size_t kFolderText = 500;
// The network text of whois and private messages is allowed one character more.
constexpr size_t kLongNetworkText = 64;
// The status text of a message acknowledgement.
constexpr size_t kSecondaryStatusText = 64;

// Request 900's client test: the availability texts of our own secondaries end with the client
// word, perhaps followed by ")".
bool PassesClientTest(std::string_view text) {
    if (text.size() < 12) return false;
    if (text.back() == ')') text.remove_suffix(1);
    return text.ends_with(kClientWord);
}

}  // namespace

// One request's fields in order. A text must end inside the payload (the NUL the frame reader
// adds behind it does not count); a request whose fields do not fit is dropped.
class CSecondaryConnection::Request {
  public:
    Request(const uint8_t* payload, size_t length)
        : reader(payload, length), payload(payload), length(length) {}

    // False (and stays false) once a field ran past the payload.
    bool Text(std::string_view& out) {
        out = reader.CText();
        return reader.Ok();
    }
    bool Ok() const { return reader.Ok(); }

    ByteReader reader;
    const uint8_t* payload;
    size_t length;
};

CSecondaryConnection::CSecondaryConnection(CSecondaryRegistry& registry, uint16_t id)
    : m_owner(registry), m_id(id) {
    for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) {
        q->quotaClass = QuotaClass::Secondaries;
        q->category = 4;
    }
    uint32_t number = 105 + platform::RandomU32() % (954 - 105 + 1);
    m_userIdText = "User" + std::to_string(number) + "_" + std::to_string(id);
    m_pastUserIdTexts.push_back(m_userIdText);
    uint64_t now = platform::NowMs();
    m_connectedAt = m_lastReceive = m_lastSend = m_lastHostPush = now;
}

CSecondaryConnection::~CSecondaryConnection() {
    m_owner.Host().SearchEngine().RemoveOwner(m_id);
    m_owner.Remove(this);
}

bool CSecondaryConnection::AdoptSocket(platform::SocketHandle socket) {
    uint32_t ip = 0;
    uint16_t port = 0;
    if (socket == platform::kInvalidSocket) return false;
    if (!platform::PeerAddress(socket, ip, port)) {
        platform::CloseSocket(socket);
        return false;
    }
    m_peerIp = ip;
    Adopt(socket);
    if (State() != ConnState::Connected || Socket() == platform::kInvalidSocket) return false;
    // The accept block goes in the clear; everything after it, both ways, is transformed with
    // the keys it seeds (the secondary takes the same two crosswise).
    uint8_t block[kHandshakeBlockSize];
    BuildHandshakeBlock(block, HandshakeKind::UplinkAccept);
    PeerSessionKeys keys = AcceptorSessionKeys(PeerConnectionFamily::Uplink, block);
    m_sending.assign(block, block + sizeof block);
    m_sent = 0;
    Transform().SetReceiveKey(keys.receive);
    Transform().SetSendKey(keys.send);
    WriteQueued();
    return true;
}

void CSecondaryConnection::OnConnect() {
    m_lastReceive = platform::NowMs();
}

void CSecondaryConnection::OnClose() {
    // The socket manager delivers the close last and touches nothing of the connection after.
    delete this;
}

// --- reading -------------------------------------------------------------------------------

void CSecondaryConnection::OnReceive() {
    // One event reads the rest of the header or the rest of the payload, never both: the socket
    // reports again while bytes remain.
    size_t want = m_reader.Wanted();
    if (want == 0) return;
    int n = Receive(m_reader.Space(), static_cast<int>(want));
    if (n <= 0) return;
    PeerFrameReader::Status s = m_reader.Advance(static_cast<size_t>(n));
    if (s == PeerFrameReader::Status::Error) {
        Close(kFrameLengthErrorText);
        return;
    }
    if (s == PeerFrameReader::Status::Frame)
        Dispatch(m_reader.Type(), m_reader.Payload(), m_reader.Length());
}

void CSecondaryConnection::Dispatch(uint16_t type, const uint8_t* payload, size_t length) {
    m_lastReceive = platform::NowMs();
    if (m_foreign) return;
    Request r(payload, length);
    switch (type) {
        case peermsg::kAvailability:
            if (length <= peermsg::kAvailabilityFrame) OnAvailability(r);
            return;
        case peermsg::kPreviousUserId:
            if (length <= 96) OnPreviousUserId(r);
            return;
        case peermsg::kRenameNotice:
            if (length <= 96) OnRenameNotice(r);
            return;
        case peermsg::kLogin:
            if (length <= 1024) OnLogin(r);
            return;
        case peermsg::kShareFile:
            OnShareFile(r);
            return;
        case peermsg::kShareFolderFiles:
            OnShareFolderFiles(r);
            return;
        case peermsg::kUnshareFile:
        case peermsg::kUnshareFolder: {
            std::string_view path;
            if (!r.Text(path)) return;
            CPeerSearchEngine& engine = m_owner.Host().SearchEngine();
            if (type == peermsg::kUnshareFile)
                engine.RemoveFile(m_id, path);
            else
                engine.RemoveFolder(m_id, path);
            return;
        }
        case peermsg::kWhois:
        case peermsg::kPrivateMessage:
        case peermsg::kMessageAck:
        case peermsg::kBrowse:
            OnTextRequest(type, r);
            return;
        case peermsg::kCancelBrowse:
            OnCancelBrowse(r);
            return;
        case peermsg::kKeywordSearch:
        case peermsg::kHashSearch:
            OnSearch(type, r);
            return;
        case peermsg::kCancelSearch:
            if (length == 4) OnCancelSearch(r);
            return;
        case peermsg::kDownloadRequest:
        case peermsg::kPushRequest:
        case peermsg::kUploadRefusal:
        case peermsg::kUploadQueued:
        case peermsg::kUploadAccepted:
            OnTransfer(type, r);
            return;
        case peermsg::kChannelListRequest:
            if (length <= 4) {
                m_channelListRequest = platform::NowMs();
                m_owner.Host().RefreshChannelListing();
            }
            return;
        default:
            // Keepalives and unknown types: the receive stamp is all.
            return;
    }
}

// Closes with the check's message when the text is over its limit: the close withdraws the
// secondary's files and searches.
bool CSecondaryConnection::Overflow(std::string_view text, size_t limit, int check) {
    if (text.size() <= limit) return false;
    Close("Msg overflow (" + std::to_string(check) + ")");
    return true;
}

void CSecondaryConnection::OnAvailability(Request& r) {
    std::string_view text;
    if (!r.Text(text)) return;
    if (!PassesClientTest(text)) {
        m_foreign = true;
        return;
    }
    m_availability = text;
}

std::string CSecondaryConnection::ScreenName() const {
    size_t cut = m_userIdText.rfind('_');
    return cut == std::string::npos ? m_userIdText : m_userIdText.substr(0, cut);
}

void CSecondaryConnection::OnPreviousUserId(Request& r) {
    std::string_view text;
    if (!r.Text(text)) return;
    // Only a name this secondary has had, or one of the same screen name (a user who came over
    // from another primary), may be announced as its former self; anything else would let it
    // retarget other users' transfers. Until an acceptable 909 comes, 910s go nowhere.
    bool own = std::find(m_pastUserIdTexts.begin(), m_pastUserIdTexts.end(), text) !=
               m_pastUserIdTexts.end();
    size_t cut = text.rfind('_');
    bool sameScreenName = cut != std::string_view::npos && text.substr(0, cut) == ScreenName();
    if (own || sameScreenName)
        m_previousUserIdText = text;
    else
        m_previousUserIdText.clear();
}

void CSecondaryConnection::OnRenameNotice(Request& r) {
    std::string_view peer;
    if (!r.Text(peer)) return;
    if (Overflow(peer, peermsg::kUserIdText, 751)) return;
    if (r.length != peer.size() + 1 + 6) return;
    uint32_t ip = r.reader.U32Le();
    uint16_t port = r.reader.U16Le();
    if (!r.Ok() || m_previousUserIdText.empty()) return;
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests())
        udp->SendRenameNotice(ip, port, peer, m_previousUserIdText, m_userIdText);
}

void CSecondaryConnection::OnLogin(Request& r) {
    std::string_view name;
    if (!r.Text(name)) return;
    if (Overflow(name, peermsg::kScreenName, 752)) return;
    if (r.length != name.size() + 1 + 4) return;
    uint16_t connectionType = r.reader.U16Le();
    uint16_t tcpPort = r.reader.U16Le();
    if (!r.Ok()) return;
    std::string screenName(name);
    SanitizeScreenName(screenName);
    m_userIdText = screenName + "_" + std::to_string(m_id);
    if (std::find(m_pastUserIdTexts.begin(), m_pastUserIdTexts.end(), m_userIdText) ==
        m_pastUserIdTexts.end()) {
        // A secondary may log in again and again: the oldest names go first.
        if (m_pastUserIdTexts.size() == kPastUserIdTexts)
            m_pastUserIdTexts.erase(m_pastUserIdTexts.begin());
        m_pastUserIdTexts.push_back(m_userIdText);
    }
    m_connectionType = connectionType;
    m_tcpPort = tcpPort;
    m_loggedIn = true;
    uint8_t answer[2] = {static_cast<uint8_t>(m_id), static_cast<uint8_t>(m_id >> 8)};
    SendFrame(peermsg::kLoginAnswer, answer, sizeof answer);
}

void CSecondaryConnection::AddIndexFile(std::string_view path, ByteReader& record) {
    IndexedFile indexed;
    std::span<const uint8_t> hash = record.Bytes(sizeof indexed.hash.bytes);
    indexed.size = record.U32Le();
    indexed.available = record.U32Le();
    indexed.bitrate = record.U16Le();
    indexed.sampleRate = record.U32Le();
    indexed.duration = record.U32Le();
    if (!record.Ok()) return;
    std::memcpy(indexed.hash.bytes, hash.data(), sizeof indexed.hash.bytes);
    std::string incomplete;
    if (indexed.size != indexed.available) {
        incomplete = MakeIncompleteName(path, indexed.hash, indexed.size, indexed.available,
                                        indexed.bitrate, indexed.sampleRate, indexed.duration);
        path = incomplete;
    }
    indexed.ownerId = m_id;
    indexed.firewalled = Firewalled();
    indexed.connectionType = m_connectionType;
    indexed.name = path;
    m_owner.Host().SearchEngine().AddFile(indexed);
}

void CSecondaryConnection::OnShareFile(Request& r) {
    std::string_view path;
    if (!r.Text(path)) return;
    if (Overflow(path, peermsg::kSharePath, 753)) return;
    if (r.length != path.size() + 1 + peermsg::kFileRecordSize) return;
    AddIndexFile(path, r.reader);
}

void CSecondaryConnection::OnShareFolderFiles(Request& r) {
    std::string_view folder;
    if (!r.Text(folder)) return;
    if (Overflow(folder, kFolderText, 754)) return;
    if (r.reader.AtEnd()) return;
    std::string path;
    while (!r.reader.AtEnd()) {
        std::string_view name;
        // An entry that would end past the length ends the walk.
        if (!r.Text(name)) return;
        if (Overflow(name, kFolderText, 755)) return;
        if (!r.reader.Has(peermsg::kFileRecordSize)) return;
        path.assign(folder);
        path.append(name);
        AddIndexFile(path, r.reader);
    }
}

// Requests of texts alone, passed on to the datagram exchanges.
void CSecondaryConnection::OnTextRequest(uint16_t type, Request& r) {
    std::string_view network, user;
    if (!r.Text(network) || !r.Text(user)) return;
    IUdpRequestService* udp = m_owner.Host().UdpRequests();
    switch (type) {
        case peermsg::kWhois:
            if (Overflow(user, peermsg::kUserIdText, 756)) return;
            if (Overflow(network, kLongNetworkText, 757)) return;
            if (udp) udp->Whois(m_id, network, user);
            return;
        case peermsg::kPrivateMessage: {
            std::string_view text;
            if (!r.Text(text)) return;
            if (Overflow(user, peermsg::kUserIdText, 758)) return;
            if (Overflow(network, kLongNetworkText, 759)) return;
            if (udp) udp->SendPrivateMessage(m_userIdText, network, user, text);
            return;
        }
        case peermsg::kMessageAck: {
            std::span<const uint8_t> messageId = r.reader.Bytes(peermsg::kMessageIdSize);
            std::string_view status;
            if (!r.Text(status)) return;
            if (Overflow(user, peermsg::kUserIdText, 760)) return;
            if (Overflow(status, kSecondaryStatusText, 761)) return;
            if (udp) udp->AcknowledgeMessage(network, user, messageId.data(), status);
            return;
        }
        case peermsg::kBrowse:
            if (Overflow(network, peermsg::kNetworkText, 764)) return;
            if (Overflow(user, peermsg::kUserIdText, 765)) return;
            if (udp) udp->Browse(m_id, network, user);
            return;
        default:
            return;
    }
}

void CSecondaryConnection::OnCancelBrowse(Request& r) {
    std::string_view network, user;
    if (!r.Text(network) || !r.Text(user)) return;
    if (Overflow(network, peermsg::kNetworkText, 766)) return;
    if (Overflow(user, peermsg::kUserIdText, 767)) return;
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests())
        udp->CancelBrowse(m_id, network, user);
    // The pages of that browse still waiting to go are no longer wanted: they begin with the
    // same two texts.
    std::span<const uint8_t> prefix(r.payload, r.length);
    std::erase_if(m_mainQueue, [&](const QueuedFrame& f) {
        return f.type >= 7001 && f.type <= 7999 && f.payload.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), f.payload.begin());
    });
}

void CSecondaryConnection::OnTransfer(uint16_t type, Request& r) {
    std::string_view network, user, path;
    if (!r.Text(network) || !r.Text(user) || !r.Text(path)) return;
    TransferNegotiation m;
    int check = 0;
    switch (type) {
        case peermsg::kDownloadRequest:
            m.subtype = TransferNegotiation::RequestDownload;
            m.connectionType = m_connectionType;
            m.mayQueue = r.reader.U8() != 0;
            check = 768;
            break;
        case peermsg::kPushRequest:
            m.subtype = TransferNegotiation::RequestPush;
            check = 771;
            break;
        case peermsg::kUploadRefusal:
            m.subtype = TransferNegotiation::RefuseUpload;
            check = 774;
            break;
        case peermsg::kUploadQueued:
            m.subtype = TransferNegotiation::ReportQueued;
            m.position = r.reader.U32Le();
            check = 777;
            break;
        default:
            m.subtype = TransferNegotiation::AcceptUpload;
            check = 780;
            break;
    }
    uint32_t code = type == peermsg::kUploadRefusal ? r.reader.U32Le() : 0;
    if (!r.Ok()) return;
    if (Overflow(network, peermsg::kNetworkText, check)) return;
    if (Overflow(user, peermsg::kUserIdText, check + 1)) return;
    if (Overflow(path, peermsg::kPathText, check + 2)) return;
    std::string reason;
    if (type == peermsg::kUploadRefusal) {
        if (code >> 16 == 2)
            reason = "Busy (" + std::to_string(code & 0xFFFF) + " in queue)";
        else
            reason = "File not shared";
        m.reason = reason;
    }
    if (m.subtype == TransferNegotiation::RequestPush ||
        m.subtype == TransferNegotiation::AcceptUpload) {
        m.ip = m_peerIp;
        m.tcpPort = m_tcpPort;
    }
    m.network = network;
    m.peerUser = user;
    m.path = path;
    m.ownUser = m_userIdText;
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests()) udp->SendTransferMessage(m);
}

// --- searches ------------------------------------------------------------------------------

bool CSecondaryConnection::AdmitSearch(uint32_t value) {
    uint64_t now = platform::NowMs();
    size_t same = 0;
    RepeatSlot* stale = nullptr;
    for (RepeatSlot& slot : m_repeat) {
        bool fresh = slot.used && slot.tick + kRepeatWindowMs >= now;
        if (fresh) {
            if (slot.value == value) ++same;
        } else if (!stale) {
            stale = &slot;
        }
    }
    if (!stale || same >= kSecondarySameSearchLimit) return false;
    *stale = RepeatSlot{now, value, true};
    return true;
}

CSecondaryConnection::SecondarySearch& CSecondaryConnection::OpenSearch(uint32_t searchId) {
    // The ninth search pushes out the oldest with the results it still had queued.
    if (m_searches.size() >= kMaxSearches) m_searches.pop_back();
    SecondarySearch search;
    search.created = platform::NowMs();
    search.searchId = searchId;
    m_searches.push_front(std::move(search));
    return m_searches.front();
}

void CSecondaryConnection::OnSearch(uint16_t type, Request& r) {
    uint32_t searchId = r.reader.U32Le();
    uint32_t filter = r.reader.U32Le();
    if (!r.Ok()) return;
    bool keyword = type == peermsg::kKeywordSearch;
    // The routed packet: the links' header, then the kind letter, two filter bytes and the
    // texts or the hash.
    uint8_t packet[kRoutedHeaderSize + 3 + 2 * (peermsg::kSearchText + 1)] = {};
    size_t at = kRoutedHeaderSize;
    char kind = keyword ? (Firewalled() ? 'T' : 'S') : (Firewalled() ? 'V' : 'U');
    packet[at++] = static_cast<uint8_t>(kind);
    packet[at++] = static_cast<uint8_t>(filter);
    packet[at++] = static_cast<uint8_t>(filter >> 16);
    if (keyword) {
        std::string_view first, second;
        if (!r.Text(first) || !r.Text(second)) return;
        if (Overflow(first, peermsg::kSearchText, 762)) return;
        if (Overflow(second, peermsg::kSearchText, 763)) return;
        if (first.empty() && second.empty()) return;
        for (std::string_view text : {first, second}) {
            if (text.empty()) continue;
            std::memcpy(packet + at, text.data(), text.size());
            at += text.size();
            packet[at++] = 0;
        }
    } else {
        if (r.length != 24) return;
        std::span<const uint8_t> hash = r.reader.Bytes(16);
        if (!r.Ok()) return;
        std::memcpy(packet + at, hash.data(), hash.size());
        at += hash.size();
    }
    const uint8_t* body = packet + kRoutedHeaderSize;
    size_t bodyLength = at - kRoutedHeaderSize;
    uint32_t value = 0;
    for (size_t i = 0; i < bodyLength; ++i) value ^= uint32_t{body[i]} << (8 * (i % 4));
    if (!AdmitSearch(value)) return;

    SecondarySearch& search = OpenSearch(searchId);
    ISecondaryHost& host = m_owner.Host();
    search.routedId = host.SendRouted(packet, at);
    CPeerSearchEngine& engine = host.SearchEngine();
    if (keyword)
        engine.QueueKeywordSearch(m_id, host.GetOwnIp(), host.GetOwnPort(), search.routedId,
                                  Firewalled(), body + 1, bodyLength - 1);
    else
        engine.QueueHashSearch(m_id, host.GetOwnIp(), host.GetOwnPort(), search.routedId,
                               Firewalled(), body + 1);
}

void CSecondaryConnection::OnCancelSearch(Request& r) {
    uint32_t searchId = r.reader.U32Le();
    std::erase_if(m_searches, [&](const SecondarySearch& s) { return s.searchId == searchId; });
}

bool CSecondaryConnection::DeliverSearchResult(const uint8_t* datagram, size_t length, uint32_t ip,
                                               uint16_t port) {
    uint32_t routedId = ResultRoutedId(datagram, length);
    if (routedId == 0) return false;
    auto slot = std::find_if(m_searches.begin(), m_searches.end(),
                             [&](const SecondarySearch& s) { return s.routedId == routedId; });
    if (slot == m_searches.end()) return false;
    std::vector<uint8_t> payload;
    ByteWriter w(payload);
    w.U32Le(slot->searchId);
    w.U32Le(ip);
    w.U16Le(port);
    w.Bytes({datagram, length});
    return SendFrame(peermsg::kSearchResult, payload.data(), payload.size(), &*slot);
}

// --- sending -------------------------------------------------------------------------------

bool CSecondaryConnection::SendFrame(uint16_t type, const uint8_t* payload, size_t length,
                                     SecondarySearch* slot) {
    if (length > kMaxFramePayload || Socket() == platform::kInvalidSocket) return false;
    std::deque<QueuedFrame>& queue = slot ? slot->results : m_mainQueue;
    if (queue.size() > kMaxQueuedFrames) return false;
    QueuedFrame frame;
    frame.type = type;
    if (length != 0) frame.payload.assign(payload, payload + length);
    queue.push_back(std::move(frame));
    m_lastSend = platform::NowMs();
    if (m_sent == m_sending.size()) WriteQueued();
    return true;
}

bool CSecondaryConnection::TakeNextFrame() {
    std::deque<QueuedFrame>* queue = &m_mainQueue;
    if (queue->empty()) {
        // Answers first; then one result of the search served longest ago.
        SecondarySearch* pick = nullptr;
        for (SecondarySearch& s : m_searches)
            if (!s.results.empty() && (!pick || s.lastServed < pick->lastServed)) pick = &s;
        if (!pick) return false;
        pick->lastServed = ++m_serveSequence;
        queue = &pick->results;
    }
    QueuedFrame frame = std::move(queue->front());
    queue->pop_front();
    m_sending.clear();
    m_sent = 0;
    WritePeerFrame(m_sending, Transform(), frame.type, frame.payload.data(), frame.payload.size());
    return true;
}

void CSecondaryConnection::WriteQueued() {
    while (Socket() != platform::kInvalidSocket) {
        if (m_sent == m_sending.size() && !TakeNextFrame()) {
            m_sending.clear();
            m_sent = 0;
            return;
        }
        int n = Send(m_sending.data() + m_sent, static_cast<int>(m_sending.size() - m_sent));
        if (n <= 0) return;
        m_sent += static_cast<size_t>(n);
        m_lastSend = platform::NowMs();
    }
}

void CSecondaryConnection::OnSend() {
    WriteQueued();
}

// --- timers and channel listings -----------------------------------------------------------

void CSecondaryConnection::CheckTimers() {
    if (Socket() == platform::kInvalidSocket) return;
    uint64_t now = platform::NowMs();
    // Keepalives alone do not hold a place: a secondary logs in as soon as it is accepted.
    if (!m_loggedIn && now - m_connectedAt > kJoinTimeoutMs) {
        Close(kJoinTimedOutText);
        return;
    }
    if (now - m_lastReceive > kReceiveTimeoutMs) {
        Close(kSecondaryTimedOutText);
        return;
    }
    if (State() != ConnState::Connected) return;
    if (now - m_lastSend > kKeepaliveMs) SendFrame(kKeepaliveFrameType, nullptr, 0);
    if (now - m_lastHostPush > kHostPushMs) {
        uint8_t records[kHostPushRecords * kHostRecordSize];
        size_t n = m_owner.Host().HostCache().ExportRecords(records, sizeof records, 2);
        // An empty push would tell nothing (and would stand in for the keepalive).
        if (n != 0) SendFrame(peermsg::kHostPush, records, n);
        m_lastHostPush = now;
    }
}

void CSecondaryConnection::SendChannelListEntry(uint32_t ip, uint16_t port, uint32_t members,
                                                uint32_t limit, std::string_view name,
                                                std::string_view topic) {
    if (m_channelListRequest == 0 ||
        platform::NowMs() - m_channelListRequest > kChannelListWindowMs)
        return;
    if (!IsListableChannel(name, members, limit, topic)) return;
    std::vector<uint8_t> payload;
    ByteWriter w(payload);
    w.U32Le(members);
    w.U32Le(limit);
    w.CText(std::string(name.substr(0, name.find('\0'))) + FormatChannelHost(ip, port));
    w.CText(topic);
    SendFrame(peermsg::kChannelListEntry, payload.data(), payload.size());
}
