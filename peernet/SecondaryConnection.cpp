/*
 * Serves one secondary connected to this primary: its frames become index entries, datagram
 * exchanges and routed searches, and answers and results go back to it. Received frames pass
 * through Dispatch to the handler for their type. A search lives under two ids, the one the
 * secondary chose and the routed one, and m_searches translates between them. Outgoing frames wait
 * in queues, one for answers and one per search, and are transformed only when their turn comes.
 * The object deletes itself on close, and its destructor takes back what it had placed elsewhere.
 */
#include "peernet/SecondaryConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ByteWriter.h"
#include "core/IncompleteName.h"
#include "net/Throttle.h"
#include "peernet/HostCache.h"
#include "peernet/Messages.h"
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
// Four equal searches pass within the repeat window; AdmitSearch refuses the fifth.
constexpr size_t kSecondarySameSearchLimit = 4;

// Request 900's client test: the availability texts of our own secondaries end with the client
// word, perhaps followed by ")".
bool PassesClientTest(std::string_view text) {
    // Turns away an empty text before back() would read its last character. The bare word fails
    // too, with 9 characters, while "Now available)" has 14 and passes once its one bracket is
    // off.
    if (text.size() < 12) return false;
    if (text.back() == ')') text.remove_suffix(1);
    return text.ends_with(kClientWord);
}

}  // namespace

CSecondaryConnection::CSecondaryConnection(CSecondaryRegistry& registry, uint16_t id)
    : m_owner(registry), m_id(id) {
    for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) {
        q->quotaClass = QuotaClass::Secondaries;
        q->category = 4;
    }
    // The remainder runs from 0 to 849, which gives numbers from 105 to 954. This name serves
    // until a login replaces it, and it joins the past names so that the secondary may later
    // announce it as its former self.
    uint32_t number = 105 + platform::RandomU32() % (954 - 105 + 1);
    m_userIdText = "User" + std::to_string(number) + "_" + std::to_string(id);
    m_pastUserIdTexts.push_back(m_userIdText);
    // All stamps start at the present, as a zero would look like a long silence to the first
    // CheckTimers.
    uint64_t now = platform::NowMs();
    m_connectedAt = m_lastReceive = m_lastSend = m_lastHostPush = now;
}

CSecondaryConnection::~CSecondaryConnection() {
    // Searches that still wait to leave would bring results to nobody.
    for (const SecondarySearch& s : m_searches) m_owner.Host().WithdrawRouted(s.routedId);
    // The registry and its host are still called here, so both must outlive the connection.
    m_owner.Host().SearchEngine().RemoveOwner(m_id);
    m_owner.Remove(this);
}

// Takes over the socket and sends the accept block. A socket without a peer address is closed
// right here, because the connection has not adopted it yet; after Adopt the failure path leaves
// the handle alone.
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
    // The keys are taken from the block as it goes on the wire, already sealed and mixed, because
    // that is the form the secondary receives and computes from.
    PeerSessionKeys keys = AcceptorSessionKeys(PeerConnectionFamily::Uplink, block);
    // Goes straight into m_sending, past the queues and so past the transform. Frames queued
    // meanwhile wait until m_sent reaches the end of the block.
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

// The object must have been made with new, and no pointer to it is valid after this call.
void CSecondaryConnection::OnClose() {
    // The socket manager delivers the close last and touches nothing of the connection after.
    delete this;
}

// --- reading -------------------------------------------------------------------------------

void CSecondaryConnection::OnReceive() {
    if (m_reader.ReceiveFrom(*this))
        Dispatch(m_reader.Type(), m_reader.Payload(), m_reader.Length());
}

void CSecondaryConnection::Dispatch(uint16_t type, const uint8_t* payload, size_t length) {
    // Stamped before the foreign test, so the frames of a foreign client still hold off the
    // receive timeout though no handler sees them. If it had not logged in by then, it no longer
    // can, and the join timeout closes it.
    m_lastReceive = platform::NowMs();
    if (m_foreign) return;
    using Handler = void (CSecondaryConnection::*)(std::span<const uint8_t>);
    // Messages that need no more than a full decode share On<>. The five with functions of their
    // own also look at the raw frame: at fields read before a cut, at where it ends or at its
    // bytes.
    static constexpr struct {
        uint16_t type;
        Handler handler;
    } kHandlers[] = {
        {peermsg::kAvailability, &CSecondaryConnection::On<peermsg::Availability>},
        {peermsg::kPreviousUserId, &CSecondaryConnection::On<peermsg::PreviousUserId>},
        {peermsg::kRenameNotice, &CSecondaryConnection::OnRenameNotice},
        {peermsg::kLogin, &CSecondaryConnection::OnLogin},
        {peermsg::kShareFile, &CSecondaryConnection::OnShareFile},
        {peermsg::kShareFolderFiles, &CSecondaryConnection::OnShareFolderFiles},
        {peermsg::kUnshareFile, &CSecondaryConnection::On<peermsg::UnshareFile>},
        {peermsg::kUnshareFolder, &CSecondaryConnection::On<peermsg::UnshareFolder>},
        {peermsg::kWhois, &CSecondaryConnection::On<peermsg::Whois>},
        {peermsg::kPrivateMessage, &CSecondaryConnection::On<peermsg::PrivateMessage>},
        {peermsg::kMessageAck, &CSecondaryConnection::On<peermsg::MessageAck>},
        {peermsg::kBrowse, &CSecondaryConnection::On<peermsg::Browse>},
        {peermsg::kCancelBrowse, &CSecondaryConnection::OnCancelBrowse},
        {peermsg::kKeywordSearch, &CSecondaryConnection::On<peermsg::KeywordSearch>},
        {peermsg::kHashSearch, &CSecondaryConnection::On<peermsg::HashSearch>},
        {peermsg::kCancelSearch, &CSecondaryConnection::On<peermsg::CancelSearch>},
        {peermsg::kDownloadRequest, &CSecondaryConnection::On<peermsg::DownloadRequest>},
        {peermsg::kPushRequest, &CSecondaryConnection::On<peermsg::PushRequest>},
        {peermsg::kUploadRefusal, &CSecondaryConnection::On<peermsg::UploadRefusal>},
        {peermsg::kUploadQueued, &CSecondaryConnection::On<peermsg::UploadQueued>},
        {peermsg::kUploadAccepted, &CSecondaryConnection::On<peermsg::UploadAccepted>},
        {peermsg::kChannelListRequest, &CSecondaryConnection::On<peermsg::ChannelListRequest>},
    };
    // Keepalives and unknown types: the receive stamp is all.
    for (const auto& h : kHandlers)
        if (h.type == type) return (this->*h.handler)({payload, length});
}

// A frame that does not decode is dropped without an answer, and the connection stays open. Bytes
// behind the last field are not looked at here.
template <class Request>
void CSecondaryConnection::On(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    Request request;
    if (request.Decode(r)) Handle(request);
}

// Closes with the check's message when the text is over its limit: the close withdraws the
// secondary's files and searches.
bool CSecondaryConnection::Overflow(std::string_view text, size_t limit, int check) {
    // A text of exactly the limit still passes. True means the connection has been told to close,
    // so the caller must return without acting on the message.
    if (text.size() <= limit) return false;
    Close("Msg overflow (" + std::to_string(check) + ")");
    return true;
}

void CSecondaryConnection::Handle(const peermsg::Availability& m) {
    if (!PassesClientTest(m.text)) {
        // Lasts for the rest of the connection: a later availability text that would pass the test
        // no longer reaches this handler.
        m_foreign = true;
        return;
    }
    m_availability = m.text;
}

std::string CSecondaryConnection::ScreenName() const {
    // Cuts at the last '_', since the screen name may hold others: "a_b_7" gives "a_b".
    size_t cut = m_userIdText.rfind('_');
    return cut == std::string::npos ? m_userIdText : m_userIdText.substr(0, cut);
}

void CSecondaryConnection::Handle(const peermsg::PreviousUserId& m) {
    const std::string_view text = m.userId;
    // Only a name this secondary has had, or one of the same screen name (a user who came over
    // from another primary), may be announced as its former self; anything else would let it
    // retarget other users' transfers. Until an acceptable 909 comes, 910s go nowhere.
    bool own = std::find(m_pastUserIdTexts.begin(), m_pastUserIdTexts.end(), text) !=
               m_pastUserIdTexts.end();
    size_t cut = text.rfind('_');
    // With "User300_9" as the current name, "User300_4" is accepted, as both give "User300". The
    // latest announcement decides: a refused one also clears a name accepted before.
    bool sameScreenName = cut != std::string_view::npos && text.substr(0, cut) == ScreenName();
    if (own || sameScreenName)
        m_previousUserIdText = text;
    else
        m_previousUserIdText.clear();
}

// The next three close on an over-long leading text even when the rest of the frame is cut, and
// take only a frame that ends with its last field.
void CSecondaryConnection::OnRenameNotice(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    peermsg::RenameNotice m;
    const bool read = m.Decode(r);
    if (Overflow(m.user, peermsg::kUserIdText, 751)) return;
    if (!read || !r.AtEnd() || m_previousUserIdText.empty()) return;
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests())
        udp->SendRenameNotice(m.ip, m.port, m.user, m_previousUserIdText, m_userIdText);
}

void CSecondaryConnection::OnLogin(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    peermsg::Login m;
    const bool read = m.Decode(r);
    if (Overflow(m.screenName, peermsg::kScreenName, 752)) return;
    if (!read || !r.AtEnd()) return;
    // A copy, because the sanitizing changes the text in place.
    std::string screenName(m.screenName);
    SanitizeScreenName(screenName);
    // The part behind the last '_' is this connection's id, which ScreenName cuts off again.
    m_userIdText = screenName + "_" + std::to_string(m_id);
    // Logging in again under a known name adds nothing, so repeats do not push older names out of
    // the list.
    if (std::find(m_pastUserIdTexts.begin(), m_pastUserIdTexts.end(), m_userIdText) ==
        m_pastUserIdTexts.end()) {
        // A secondary may log in again and again: the oldest names go first.
        if (m_pastUserIdTexts.size() == kPastUserIdTexts)
            m_pastUserIdTexts.erase(m_pastUserIdTexts.begin());
        m_pastUserIdTexts.push_back(m_userIdText);
    }
    // AddIndexFile copies this value into each file, so files shared before the login were indexed
    // with the earlier one.
    m_connectionType = m.connectionType;
    m_tcpPort = m.tcpPort;
    // From here on CheckTimers applies the receive timeout alone and no longer the join timeout.
    m_loggedIn = true;
    SendReply(peermsg::LoginAnswer{.id = m_id});
}

void CSecondaryConnection::OnShareFile(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    peermsg::ShareFile m;
    const bool read = m.Decode(r);
    if (Overflow(m.path, peermsg::kSharePath, 753)) return;
    if (read && r.AtEnd()) AddIndexFile(m.path, m.record);
}

void CSecondaryConnection::AddIndexFile(std::string_view path, const peermsg::FileRecord& record) {
    IndexedFile indexed;
    indexed.hash = record.hash;
    indexed.size = record.size;
    indexed.available = record.available;
    indexed.bitrate = record.bitrate;
    indexed.sampleRate = record.sampleRate;
    indexed.duration = record.duration;
    // Declared outside the if because path becomes a view of it and is read again after the block,
    // for the indexed name.
    std::string incomplete;
    // Differing sizes mark a partial file, which is indexed under its incomplete-file name; a
    // complete one keeps the path as sent.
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

void CSecondaryConnection::OnShareFolderFiles(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    peermsg::ShareFolderFiles head;
    if (!head.Decode(r)) return;
    if (Overflow(head.folder, peermsg::kFolderText, 754)) return;
    std::string path;
    // The entries before one that would end past the frame are taken.
    while (!r.AtEnd()) {
        peermsg::SharedFolderEntry entry;
        const bool read = entry.Decode(r);
        // Tested before the result of the decode, so an over-long name closes the connection even
        // when its entry is cut short.
        if (Overflow(entry.name, peermsg::kFolderText, 755)) return;
        if (!read) return;
        // Folder and name are joined as they are, so a separator has to come with the texts:
        // "Music\" and "a.mp3" give "Music\a.mp3". The string is used again for each entry, which
        // saves allocations.
        path.assign(head.folder);
        path.append(entry.name);
        AddIndexFile(path, entry.record);
    }
}

void CSecondaryConnection::Handle(const peermsg::UnshareFile& m) {
    m_owner.Host().SearchEngine().RemoveFile(m_id, m.path);
}

void CSecondaryConnection::Handle(const peermsg::UnshareFolder& m) {
    m_owner.Host().SearchEngine().RemoveFolder(m_id, m.path);
}

// The user-to-user requests go on to the datagram exchanges.
void CSecondaryConnection::Handle(const peermsg::Whois& m) {
    // The check number ends up in the close text and tells which field was too long: 756 is the
    // user here, 757 the network.
    if (Overflow(m.user, peermsg::kUserIdText, 756)) return;
    if (Overflow(m.network, peermsg::kRequestNetworkText, 757)) return;
    // The request service may be absent; the request is then dropped and the secondary hears
    // nothing.
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests()) udp->Whois(m_id, m.network, m.user);
}

void CSecondaryConnection::Handle(const peermsg::PrivateMessage& m) {
    if (Overflow(m.user, peermsg::kUserIdText, 758)) return;
    if (Overflow(m.network, peermsg::kRequestNetworkText, 759)) return;
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests())
        udp->SendPrivateMessage(m_userIdText, m.network, m.user, m.text);
}

void CSecondaryConnection::Handle(const peermsg::MessageAck& m) {
    if (Overflow(m.user, peermsg::kUserIdText, 760)) return;
    if (Overflow(m.status, peermsg::kStatusText, 761)) return;
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests())
        udp->AcknowledgeMessage(m.network, m.user, m.messageId.data(), m.status);
}

void CSecondaryConnection::Handle(const peermsg::Browse& m) {
    if (Overflow(m.network, peermsg::kNetworkText, 764)) return;
    if (Overflow(m.user, peermsg::kUserIdText, 765)) return;
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests())
        udp->Browse(m_id, m.network, m.user);
}

// Works on the raw payload because the same bytes are needed below to recognize the waiting pages.
void CSecondaryConnection::OnCancelBrowse(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    peermsg::CancelBrowse m;
    if (!m.Decode(r)) return;
    if (Overflow(m.network, peermsg::kNetworkText, 766)) return;
    if (Overflow(m.user, peermsg::kUserIdText, 767)) return;
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests())
        udp->CancelBrowse(m_id, m.network, m.user);
    // The pages of that browse still waiting to go are no longer wanted: they begin with the
    // same two texts.
    std::erase_if(m_mainQueue, [&](const QueuedFrame& f) {
        // The size test must come before std::equal, which reads payload.size() bytes of the
        // queued frame. A page already moved to m_sending is out of reach here and goes out whole.
        return f.type >= 7001 && f.type <= 7999 && f.payload.size() >= payload.size() &&
               std::equal(payload.begin(), payload.end(), f.payload.begin());
    });
}

void CSecondaryConnection::Handle(const peermsg::DownloadRequest& m) {
    TransferNegotiation t;
    t.subtype = TransferNegotiation::RequestDownload;
    t.connectionType = m_connectionType;
    t.mayQueue = m.mayQueue;
    // The first of three check numbers: Negotiate uses 768, 769 and 770, so the next request
    // starts at 771.
    Negotiate(m, t, 768);
}

void CSecondaryConnection::Handle(const peermsg::PushRequest& m) {
    TransferNegotiation t;
    t.subtype = TransferNegotiation::RequestPush;
    Negotiate(m, t, 771);
}

void CSecondaryConnection::Handle(const peermsg::UploadRefusal& m) {
    TransferNegotiation t;
    t.subtype = TransferNegotiation::RefuseUpload;
    // The high half of the code picks the text and the low half is the count: 0x00020005 gives
    // "Busy (5 in queue)". Any other high half, whatever the low one, gives "File not shared".
    const std::string reason = m.code >> 16 == 2
                                   ? "Busy (" + std::to_string(m.code & 0xFFFF) + " in queue)"
                                   : std::string("File not shared");
    t.reason = reason;
    Negotiate(m, t, 774);
}

void CSecondaryConnection::Handle(const peermsg::UploadQueued& m) {
    TransferNegotiation t;
    t.subtype = TransferNegotiation::ReportQueued;
    t.position = m.position;
    Negotiate(m, t, 777);
}

void CSecondaryConnection::Handle(const peermsg::UploadAccepted& m) {
    TransferNegotiation t;
    t.subtype = TransferNegotiation::AcceptUpload;
    Negotiate(m, t, 780);
}

// The transfer request's head checked (check, check + 1, check + 2) and sent as the exchange t.
template <class Request>
void CSecondaryConnection::Negotiate(const Request& m, TransferNegotiation& t, int check) {
    if (Overflow(m.network, peermsg::kNetworkText, check)) return;
    if (Overflow(m.user, peermsg::kUserIdText, check + 1)) return;
    if (Overflow(m.path, peermsg::kPathText, check + 2)) return;
    // The other user dials this secondary.
    if (t.subtype == TransferNegotiation::RequestPush ||
        t.subtype == TransferNegotiation::AcceptUpload) {
        // The address is the one seen on the socket, while the port is what the secondary named at
        // login. Other subtypes leave both fields as the caller's struct had them.
        t.ip = m_peerIp;
        t.tcpPort = m_tcpPort;
    }
    t.network = m.network;
    t.peerUser = m.user;
    t.path = m.path;
    // The name at the time of sending, so a request after a new login goes out under the new name.
    t.ownUser = m_userIdText;
    if (IUdpRequestService* udp = m_owner.Host().UdpRequests()) udp->SendTransferMessage(t);
}

void CSecondaryConnection::Handle(const peermsg::ChannelListRequest&) {
    // Set before the refresh, so that entries arriving while it runs already fall inside the
    // window that SendChannelListEntry tests.
    m_channelListRequest = platform::NowMs();
    m_owner.Host().RefreshChannelListing();
}

// --- searches ------------------------------------------------------------------------------

bool CSecondaryConnection::AdmitSearch(uint32_t value) {
    // One pass counts the fresh slots with this value and remembers the first unused or expired
    // slot. If every slot is fresh, even a new search is refused, so the number of slots limits
    // all searches within the window. A refused search takes no slot and does not lengthen the
    // wait.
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
    if (m_searches.size() >= kMaxSearches) {
        // Must come before the pop, which destroys the routed id it needs.
        m_owner.Host().WithdrawRouted(m_searches.back().routedId);
        m_searches.pop_back();
    }
    SecondarySearch search;
    search.created = platform::NowMs();
    search.searchId = searchId;
    m_searches.push_front(std::move(search));
    // The caller fills in the routed id through this reference, so it has to do so before the list
    // changes again.
    return m_searches.front();
}

void CSecondaryConnection::Handle(const peermsg::KeywordSearch& m) {
    if (Overflow(m.text1, peermsg::kSearchText, 762)) return;
    if (Overflow(m.text2, peermsg::kSearchText, 763)) return;
    // With both texts empty there is no term to look for, so nothing is routed and no repeat slot
    // is used.
    if (m.text1.empty() && m.text2.empty()) return;
    std::vector<uint8_t> terms;
    ByteWriter w(terms);
    // An empty text is left out instead of being written as an empty term, so a search with only
    // text2 looks the same as one with only text1.
    for (std::string_view text : {m.text1, m.text2})
        if (!text.empty()) w.CText(text);
    RouteSearch(m.searchId, m.filter, true, terms);
}

void CSecondaryConnection::Handle(const peermsg::HashSearch& m) {
    RouteSearch(m.searchId, m.filter, false, m.hash.bytes);
}

// The routed packet: the links' header, then the kind letter, two filter bytes and the terms
// (the texts or the hash). It runs on the links and in the own index.
void CSecondaryConnection::RouteSearch(uint32_t searchId, uint32_t filter, bool keyword,
                                       std::span<const uint8_t> terms) {
    // Sized for the largest keyword search: two texts at the limit checked in its handler, each
    // with one byte more for its end. The copy below has no test of its own and relies on those
    // checks.
    uint8_t packet[kRoutedHeaderSize + 3 + 2 * (peermsg::kSearchText + 1)] = {};
    size_t at = kRoutedHeaderSize;
    // Keyword searches go as 'S' and hash searches as 'U'; a firewalled secondary's go as the next
    // letter, 'T' or 'V'.
    char kind = keyword ? (Firewalled() ? 'T' : 'S') : (Firewalled() ? 'V' : 'U');
    packet[at++] = static_cast<uint8_t>(kind);
    packet[at++] = static_cast<uint8_t>(filter);
    // Two of the filter's four bytes travel, the lowest and the third: 0x00030005 is sent as 5 and
    // 3.
    packet[at++] = static_cast<uint8_t>(filter >> 16);
    std::memcpy(packet + at, terms.data(), terms.size());
    at += terms.size();
    const uint8_t* body = packet + kRoutedHeaderSize;
    size_t bodyLength = at - kRoutedHeaderSize;
    uint32_t value = 0;
    // Folds the body into 32 bits, four bytes at a time with the first one lowest: 'S', 5, 3, 'a'
    // alone give 0x61030553. The header is left out. The search id is not in the body either, so a
    // repeat under a new id still counts as the same search.
    for (size_t i = 0; i < bodyLength; ++i) value ^= uint32_t{body[i]} << (8 * (i % 4));
    // Asked before OpenSearch, so a refused search does not push an older one out.
    if (!AdmitSearch(value)) return;

    SecondarySearch& search = OpenSearch(searchId);
    ISecondaryHost& host = m_owner.Host();
    // Results come back under this id, and DeliverSearchResult finds the search by it.
    search.routedId = host.SendRouted(packet, at);
    CPeerSearchEngine& engine = host.SearchEngine();
    // The own index gets the body without its letter. What the letter says is passed on as the
    // choice of call and the firewalled argument.
    if (keyword)
        engine.QueueKeywordSearch(m_id, host.GetOwnIp(), host.GetOwnPort(), search.routedId,
                                  Firewalled(), body + 1, bodyLength - 1);
    else
        engine.QueueHashSearch(m_id, host.GetOwnIp(), host.GetOwnPort(), search.routedId,
                               Firewalled(), body + 1);
}

void CSecondaryConnection::Handle(const peermsg::CancelSearch& m) {
    // Goes through the whole list, as a secondary may have opened several searches under one id.
    // Withdrawing inside the predicate works because std::erase_if calls it exactly once per
    // element.
    std::erase_if(m_searches, [&](const SecondarySearch& s) {
        if (s.searchId != m.searchId) return false;
        m_owner.Host().WithdrawRouted(s.routedId);
        return true;
    });
}

bool CSecondaryConnection::DeliverSearchResult(const peermsg::SearchResultReply& result) {
    uint32_t routedId = ResultRoutedId(result.datagram.data(), result.datagram.size());
    // A datagram too short for an id reports 0, which must not be compared with the searches.
    if (routedId == 0) return false;
    auto slot = std::find_if(m_searches.begin(), m_searches.end(),
                             [&](const SecondarySearch& s) { return s.routedId == routedId; });
    if (slot == m_searches.end()) return false;
    // The result is const, so the secondary's own search id is put into a copy. False from here
    // means that no such search is open or that the reply could not be queued.
    peermsg::SearchResultReply reply = result;
    reply.searchId = slot->searchId;
    return SendReply(reply, &*slot);
}

// --- sending -------------------------------------------------------------------------------

bool CSecondaryConnection::SendFrame(uint16_t type, const uint8_t* payload, size_t length,
                                     SecondarySearch* slot) {
    if (length > kMaxFramePayload || Socket() == platform::kInvalidSocket) return false;
    std::deque<QueuedFrame>& queue = slot ? slot->results : m_mainQueue;
    // The limit holds for each queue by itself, so a search with many results takes no room from
    // the answers or from other searches. A refused frame is lost, and false tells the caller.
    if (queue.size() > kMaxQueuedFrames) return false;
    QueuedFrame frame;
    frame.type = type;
    if (length != 0) frame.payload.assign(payload, payload + length);
    queue.push_back(std::move(frame));
    // Queueing counts as sending, so CheckTimers does not put a keepalive right behind a frame
    // that still waits.
    m_lastSend = platform::NowMs();
    // Writing starts here only when nothing is half sent; otherwise OnSend carries on and reaches
    // the new frame in its turn.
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
        // A running number instead of a time, so two servings never tie. With searches last served
        // at 3 and 5, the first goes now and gets 6, then the other has its turn.
        pick->lastServed = ++m_serveSequence;
        queue = &pick->results;
    }
    QueuedFrame frame = std::move(queue->front());
    queue->pop_front();
    m_sending.clear();
    m_sent = 0;
    // Transformed only now, since the keys seed a stream and frames must pass it in the order they
    // are sent. That order is open until a frame leaves its queue, and frames withdrawn while
    // waiting must not have used up any of the stream.
    WritePeerFrame(m_sending, Transform(), frame.type, frame.payload.data(), frame.payload.size());
    return true;
}

void CSecondaryConnection::WriteQueued() {
    // Runs until the queues are empty or the socket takes no more. The handle is tested on every
    // round, so a connection closed during Send ends the loop.
    while (Socket() != platform::kInvalidSocket) {
        if (m_sent == m_sending.size() && !TakeNextFrame()) {
            m_sending.clear();
            m_sent = 0;
            return;
        }
        // May take just a part: after 60 of 100 bytes m_sent is 60, and the next call goes on
        // there before another frame is taken.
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
    // A queued keepalive renews m_lastSend, so the next is due after another full quiet interval.
    // One that is refused leaves the stamp alone and is tried again at the next check.
    if (now - m_lastSend > kKeepaliveMs) SendFrame(kKeepaliveFrameType, nullptr, 0);
    if (now - m_lastHostPush > kHostPushMs) {
        uint8_t records[kHostPushRecords * kHostRecordSize];
        size_t n = m_owner.Host().HostCache().ExportRecords(records, sizeof records, 2);
        // An empty push would tell nothing (and would stand in for the keepalive).
        if (n != 0) SendReply(peermsg::HostPush{.records = {records, n}});
        // Moved on even when there was nothing to export, so the next try waits a full interval
        // instead of coming at every check.
        m_lastHostPush = now;
    }
}

void CSecondaryConnection::SendChannelListEntry(const peermsg::ListedChannel& c) {
    // Zero means the listing was never asked for. It needs its own test, because a clock still
    // below the window length would make it look like a recent request.
    if (m_channelListRequest == 0 ||
        platform::NowMs() - m_channelListRequest > kChannelListWindowMs)
        return;
    if (!IsListableChannel(c.name, c.members, c.limit, c.topic)) return;
    // Cuts the name at its first zero byte before the host is appended. Without one, find gives
    // npos and substr takes the whole name.
    const std::string channel =
        std::string(c.name.substr(0, c.name.find('\0'))) + FormatChannelHost(c.hostIp, c.hostPort);
    SendReply(peermsg::ChannelListEntry{
        .members = c.members, .limit = c.limit, .channel = channel, .topic = c.topic});
}
