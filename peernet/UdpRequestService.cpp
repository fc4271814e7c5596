/*
 * Carries requests between users of different hosts over single datagrams: private messages,
 * whois, browsing, transfer negotiation and rename notices, plus channel listings that are sent
 * once and forgotten. A request becomes a record in Lists, holding the peer's address, the tokens,
 * the step reached and the datagram to repeat. OnDatagram picks the handler by the first byte, and
 * the handler finds the record by address, token and step. Outcomes go to m_ctx.answers. Tick has
 * to run regularly, because timed resends, time-outs and the end of a browse come from there.
 */
#include "peernet/UdpRequestService.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "net/NetText.h"
#include "net/Network.h"
#include "peernet/AnswerRouter.h"
#include "peernet/ChannelListing.h"
#include "peernet/PeerDatagramSocket.h"
#include "peernet/PeerNetContext.h"
#include "peernet/PeerNetwork.h"
#include "platform/Clock.h"

namespace {

using UdpBytes = std::vector<uint8_t>;

constexpr size_t kHead = 2 + kDatagramTokenSize;  // kind, step, T1
constexpr size_t kPairHead = kHead + kDatagramTokenSize;
// These minimum lengths cover the whole datagram, head included. They are a first test only:
// whether the texts inside are complete is decided by the reader's Ok() afterwards.
constexpr size_t kMinMessage = 17;
constexpr size_t kMinMessageStatus = 15;
constexpr size_t kMinWhoisAsk = 10;
constexpr size_t kMinWhoisAnswer = 17;
constexpr size_t kMinBrowseAsk = 9;
constexpr size_t kMinBrowseCount = 16;
constexpr size_t kMinPageAsk = 16;
constexpr size_t kMaxPageAsk = 256;
constexpr size_t kMinPage = 43;
constexpr size_t kMinTransfer = 17;
constexpr size_t kMinRename = 12;
// Counted from the token on, so the key covers bytes 2 to 11 of a rename notice. kMinRename is 12
// for that reason, and the two must change together.
constexpr size_t kRenameKey = 10;

// The texts down to kRequestTimedOut are made up here for our own requester when the other side
// stays silent or cannot be reached.
constexpr std::string_view kNoResponse = "No response from remote host.";
constexpr std::string_view kMessageNotSent =
    "No response from remote host.\r\nThe message was not sent.";
constexpr std::string_view kMessageNotAcknowledged =
    "Remote system did not acknowledge the message.\r\n";
constexpr std::string_view kBrowseTimedOut = "Browse operation timed out.";
constexpr std::string_view kRequestTimedOut = "Request timed out.";
// This text and the two below travel in our answers, so it is the asking side that reads them.
constexpr std::string_view kWhoisUnknown = "User offline or switched hosts.";
constexpr std::string_view kBrowseNotSharing = "User isn't sharing any files.";
constexpr std::string_view kBrowseGone = "User has gone offline or has switched remote hosts.";

using Token = std::array<uint8_t, kDatagramTokenSize>;

Token NewToken() {
    Token t;
    MakeDatagramToken(t.data());
    return t;
}

// The caller has to make sure that a whole token lies at p; no length is checked here.
bool Same(const uint8_t* p, const Token& t) {
    return std::memcmp(p, t.data(), t.size()) == 0;
}

Token TokenAt(const uint8_t* p) {
    Token t;
    std::memcpy(t.data(), p, t.size());
    return t;
}

// kind, step, the tokens given.
UdpBytes Head(char kind, char step, const Token& first, const Token* second = nullptr) {
    UdpBytes b{static_cast<uint8_t>(kind), static_cast<uint8_t>(step)};
    b.insert(b.end(), first.begin(), first.end());
    if (second) b.insert(b.end(), second->begin(), second->end());
    return b;
}

bool Fits(const UdpBytes& b) {
    return b.size() <= kMaxDatagramPayload;
}

// Received texts: up to the NUL, which must lie inside.
std::string_view Text(ByteReader& r) {
    return r.CText();
}

// The four bytes are copied as they lie in memory, without the byte order conversion that ports
// get from U16Le. GetIp is the exact reverse.
void PutIp(ByteWriter& w, uint32_t ipNet) {
    uint8_t b[4];
    std::memcpy(b, &ipNet, 4);
    w.Bytes(b);
}

// With fewer than four bytes left the result is 0; the caller's r.Ok() check is what rejects the
// datagram.
uint32_t GetIp(ByteReader& r) {
    std::span<const uint8_t> b = r.Bytes(4);
    uint32_t ip = 0;
    if (b.size() == 4) std::memcpy(&ip, b.data(), 4);
    return ip;
}

// A transfer target from a peer: port 0 asks for a push and names nothing to dial.
bool AllowedTarget(uint32_t ipNet, uint16_t port) {
    return port == 0 || !IsBlockedConnectTarget(ipNet, port);
}

// The newest record matching pred, or null.
template <class V, class Pred>
auto* Newest(V& list, Pred pred) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (pred(*it)) return &*it;
    // The cast gives both returns the same pointer type, which the deduced return type needs.
    return static_cast<typename V::value_type*>(nullptr);
}

template <class V, class T>
void Remove(V& list, const T* record) {
    list.erase(list.begin() + (record - list.data()));
}

}  // namespace

// Steps: 'A' waits for the receiver's token, 'C' waits for its status. The three names are kept
// for the result, where network and recipient return just as the caller wrote them.
struct CUdpRequestService::OutgoingMessage : Exchange {
    std::string from, network, to;
    UdpBytes tail;  // the 'C' behind both tokens: sender, recipient, text
};
// Steps: 'B' waits for the text, 'C' has delivered it and waits for AcknowledgeMessage, 'D' has
// sent the status. repeats counts the answers sent again, and TickMessages drops the record when
// there are too many.
struct CUdpRequestService::IncomingMessage : Exchange {
    int repeats = 0;
};
struct CUdpRequestService::WhoisRequest : Exchange {
    uint16_t requester = 0;
    std::string network, user;
};
// Pages from next upwards have not been asked for. A page below next is either in outstanding or
// has arrived, so the browse is complete once next reaches total and outstanding is empty.
struct CUdpRequestService::BrowseQuery : Exchange {
    uint16_t requester = 0;
    std::string network, user;
    uint32_t total = 0;
    uint32_t next = 0;
    struct Page {
        uint16_t number;
        // When the page was last asked for; each page has its own resend clock.
        uint64_t asked;
    };
    std::vector<Page> outstanding;
};
// Remembers which of our users is being browsed, so that later page asks need to carry only the
// tokens and not the name.
struct CUdpRequestService::BrowseAnswer : Exchange {
    uint16_t owner = 0;
    uint32_t count = 0;
};
// The names and the path outlive the datagram because TransferGaveUp needs them to tell the own
// user which transfer failed.
struct CUdpRequestService::TransferMessage : Exchange {
    TransferNegotiation::Subtype subtype = TransferNegotiation::RequestDownload;
    std::string own, network, peer, path;
    UdpBytes tail;  // the 'C' behind both tokens: subtype and its payload
};
// Needs nothing beyond the exchange itself: its token pair and step ensure that a request repeated
// by the sender is acted on once.
struct CUdpRequestService::IncomingTransfer : Exchange {};
struct CUdpRequestService::RenameNotice : Exchange {};
struct CUdpRequestService::ReceivedRename {
    uint32_t ip = 0;
    uint16_t port = 0;
    uint8_t key[kRenameKey] = {};
    uint64_t time = 0;
};

// Oldest first; lookups walk from the back, the newest.
struct CUdpRequestService::Lists {
    std::vector<OutgoingMessage> outgoingMessages;
    std::vector<IncomingMessage> incomingMessages;
    std::vector<WhoisRequest> whois;
    std::vector<BrowseQuery> browseQueries;
    std::vector<BrowseAnswer> browseAnswers;
    std::vector<TransferMessage> outgoingTransfers;
    std::vector<IncomingTransfer> incomingTransfers;
    std::vector<RenameNotice> outgoingRenames;
    std::vector<ReceivedRename> receivedRenames;
};

CUdpRequestService::CUdpRequestService(CPeerNetContext& context)
    : m_ctx(context), m_lists(std::make_unique<Lists>()) {}

// Defined here because destroying the unique_ptr needs the complete Lists type, which the header
// does not have.
CUdpRequestService::~CUdpRequestService() = default;

// Drops every exchange at once and delivers nothing, so requesters still waiting hear no outcome
// from here.
void CUdpRequestService::Reset() {
    *m_lists = Lists{};
}

CUdpRequestService::Counts CUdpRequestService::GetCounts() const {
    const Lists& l = *m_lists;
    // The values are matched to the fields of Counts by position, so the order here must follow
    // the declaration there.
    return {l.outgoingMessages.size(),  l.incomingMessages.size(), l.whois.size(),
            l.browseQueries.size(),     l.browseAnswers.size(),    l.outgoingTransfers.size(),
            l.incomingTransfers.size(), l.outgoingRenames.size(),  l.receivedRenames.size()};
}

// An empty or oversized datagram is dropped without notice. Callers that owe somebody an answer
// check the size themselves beforehand.
void CUdpRequestService::SendBytes(int priority, uint32_t ip, uint16_t port,
                                   const UdpBytes& bytes) {
    if (bytes.empty() || !Fits(bytes)) return;
    m_ctx.SendDatagram(priority, ip, port, bytes.data(), bytes.size());
}

// Sends whatever datagram the record holds at its present step, so a resend repeats the same bytes
// and tokens. The record's time is left alone; the caller sets it where the clock should restart.
void CUdpRequestService::Send(int priority, const Exchange& e) {
    SendBytes(priority, e.ip, e.port, e.datagram);
}

// ---- Dispatch ----------------------------------------------------------------------------------

bool CUdpRequestService::OnDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n) {
    if (!p || n == 0) return false;
    switch (p[0]) {
        case 'J':
            if (n < kHead) return false;
            OnMessageDatagram(ip, port, p, n);
            return true;
        case 'K':
            if (n < kHead) return false;
            OnWhoisDatagram(ip, port, p, n);
            return true;
        case 'L':
            if (n < kHead) return false;
            OnBrowseDatagram(ip, port, p, n);
            return true;
        case 'M':
            if (n < kHead) return false;
            OnTransferDatagram(ip, port, p, n);
            return true;
        case 'H':
            if (n < kHead) return false;
            OnRenameDatagram(ip, port, p, n);
            return true;
        default:
            return false;
    }
}

void CUdpRequestService::Tick() {
    TickMessages();
    TickWhois();
    TickBrowse();
    TickTransfers();
    TickRenames();
}

// ---- Private messages ('J') --------------------------------------------------------------------

void CUdpRequestService::SendPrivateMessage(std::string_view from, std::string_view network,
                                            std::string_view to, std::string_view text) {
    auto& list = m_lists->outgoingMessages;
    // A full list drops the message without any result to the sender. The other requests below
    // treat their full lists the same way.
    if (list.size() >= kMaxOutgoingMessages) return;
    OutgoingMessage m;
    ParseUserAddress(network, m.ip, m.port);
    m.from = from;
    m.network = network;
    m.to = to;
    // Built before the first datagram leaves, so that the size of the later 'C', kPairHead plus
    // this tail, can be checked while refusing is still simple.
    ByteWriter w(m.tail);
    w.CText(from);
    w.CText(to);
    w.CText(text);
    // What the receiver would drop, or nowhere to send it: the sender learns at once.
    if (m.ip == 0 || m.port == 0 || kPairHead + m.tail.size() > kMaxDatagramPayload) {
        m_ctx.answers->Deliver(
            from,
            peermsg::MessageResult{.network = network, .recipient = to, .result = kMessageNotSent});
        return;
    }
    m.mine = NewToken();
    m.datagram = Head('J', 'A', m.mine);
    m.time = platform::NowMs();
    // The record is moved into the list first, so the send has to use list.back(); m is empty by
    // then.
    list.push_back(std::move(m));
    Send(kPriority, list.back());
}

// messageId must point at two tokens, the sender's and then ours, as handed out with the message.
// Only a record at step 'C' matches, so a second acknowledgement of the same message finds nothing
// and has no effect.
void CUdpRequestService::AcknowledgeMessage(std::string_view network, std::string_view,
                                            const uint8_t* messageId, std::string_view status) {
    if (!messageId) return;
    uint32_t ip = 0;
    uint16_t port = 0;
    ParseUserAddress(network, ip, port);
    IncomingMessage* m = Newest(m_lists->incomingMessages, [&](const IncomingMessage& r) {
        return r.step == 'C' && r.ip == ip && r.port == port && Same(messageId, r.theirs) &&
               Same(messageId + kDatagramTokenSize, r.mine);
    });
    if (!m) return;
    UdpBytes d = Head('J', 'D', m->theirs, &m->mine);
    ByteWriter(d).CText(status);
    // A status too long for one datagram leaves the record at 'C', still open to a shorter one
    // until it expires.
    if (!Fits(d)) return;
    m->step = 'D';
    m->datagram = std::move(d);
    // Restarting the clock keeps the record for another kMessageAnswerMs, in which a repeated 'C'
    // can be given the same 'D' again.
    m->time = platform::NowMs();
    Send(kPriority, *m);
}

void CUdpRequestService::OnMessageDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n) {
    const uint64_t now = platform::NowMs();
    const uint8_t* t1 = p + 2;
    const uint8_t* t2 = p + kHead;
    switch (p[1]) {
        case 'A': {  // a sender starts
            if (n != kHead || !CheckDatagramToken(t1)) return;
            auto& list = m_lists->incomingMessages;
            // The sender repeats its 'A' when our 'B' got lost, so it gets the same 'B' with the
            // same token. The time is not renewed, so repeats cannot keep the record alive.
            if (IncomingMessage* m = Newest(list, [&](const IncomingMessage& r) {
                    return r.step == 'B' && r.ip == ip && r.port == port && Same(t1, r.theirs);
                })) {
                ++m->repeats;
                Send(kPriority, *m);
                return;
            }
            // No answer goes out when the list is full; a later resend of the 'A' may find room.
            if (list.size() >= kMaxIncomingMessages) return;
            IncomingMessage m;
            m.ip = ip;
            m.port = port;
            m.step = 'B';
            m.theirs = TokenAt(t1);
            m.mine = NewToken();
            m.datagram = Head('J', 'B', m.theirs, &m.mine);
            m.time = now;
            list.push_back(std::move(m));
            Send(kPriority, list.back());
            return;
        }
        case 'B': {  // the receiver is ready for the text
            if (n != kPairHead || !CheckDatagramToken(t2)) return;
            // Only step 'A' matches, so a second 'B' changes nothing once the text is on its way;
            // TickMessages repeats the text if needed.
            OutgoingMessage* m = Newest(m_lists->outgoingMessages, [&](const OutgoingMessage& r) {
                return r.step == 'A' && r.ip == ip && r.port == port && Same(t1, r.mine);
            });
            if (!m) return;
            m->theirs = TokenAt(t2);
            m->step = 'C';
            // The text gets the full number of resends of its own, whatever the first step used
            // up.
            m->resends = 0;
            m->time = now;
            m->datagram = Head('J', 'C', m->mine, &m->theirs);
            m->datagram.insert(m->datagram.end(), m->tail.begin(), m->tail.end());
            Send(kPriority, *m);
            return;
        }
        case 'C': {  // the text
            if (n < kMinMessage) return;
            ByteReader r(p, n);
            r.Seek(kPairHead);
            const std::string_view from = Text(r), to = Text(r), text = Text(r);
            if (!r.Ok()) return;
            // The step is left out of the search because it decides what follows: at 'B' the text
            // is new, at 'C' it was delivered and the status is still awaited, so nothing is sent,
            // and at 'D' the status goes out again.
            IncomingMessage* m = Newest(m_lists->incomingMessages, [&](const IncomingMessage& e) {
                return e.ip == ip && e.port == port && Same(t1, e.theirs) && Same(t2, e.mine);
            });
            if (!m) return;
            if (m->step == 'B') {
                // Set before the delivery, since AcknowledgeMessage accepts only step 'C' and may
                // be called from within it. The record is not touched after Deliver, which could
                // have changed the list.
                m->step = 'C';
                m->time = now;
                const std::string network = FormatUserAddress(ip, port);
                // Both tokens are the message's id.
                static_assert(peermsg::kMessageIdSize == 2 * kDatagramTokenSize);
                // The second token follows the first directly in the datagram, so a view of twice
                // the token size starting at t1 covers both.
                m_ctx.answers->Deliver(
                    to, peermsg::IncomingMessage{
                            .messageId = peermsg::MessageId(t1, peermsg::kMessageIdSize),
                            .network = network,
                            .sender = from,
                            .text = text});
            } else if (m->step == 'D') {
                // Our acknowledgement was lost: the same one again.
                ++m->repeats;
                Send(kPriority, *m);
            }
            return;
        }
        case 'D': {  // the receiver's status
            if (n < kMinMessageStatus) return;
            ByteReader r(p, n);
            r.Seek(kPairHead);
            const std::string_view status = Text(r);
            if (!r.Ok()) return;
            auto& list = m_lists->outgoingMessages;
            OutgoingMessage* m = Newest(list, [&](const OutgoingMessage& e) {
                return e.step == 'C' && e.ip == ip && e.port == port && Same(t1, e.mine) &&
                       Same(t2, e.theirs);
            });
            if (!m) return;
            // Moved out and removed before the delivery, so the names stay valid and the list is
            // settled if the recipient of the result sends another message at once. The status
            // still points into the datagram.
            const OutgoingMessage done = std::move(*m);
            Remove(list, m);
            m_ctx.answers->Deliver(
                done.from, peermsg::MessageResult{
                               .network = done.network, .recipient = done.to, .result = status});
            return;
        }
        default:
            return;
    }
}

// A step is tried once and then kMaxResends more times, each more than kResendMs after the last,
// before it is given up. Failures are gathered first and delivered after the walk, because a
// delivery could add to the list being walked.
void CUdpRequestService::TickMessages() {
    const uint64_t now = platform::NowMs();
    std::vector<OutgoingMessage> failed;
    std::erase_if(m_lists->outgoingMessages, [&](OutgoingMessage& m) {
        if (now - m.time <= kResendMs) return false;
        if (m.resends >= kMaxResends) {
            failed.push_back(std::move(m));
            return true;
        }
        ++m.resends;
        m.time = now;
        Send(kPriority, m);
        return false;
    });
    // An incoming message that expires is forgotten silently. The time counts from its last step:
    // the 'B', the delivery of the text, or our status.
    std::erase_if(m_lists->incomingMessages, [&](const IncomingMessage& m) {
        return now - m.time > kMessageAnswerMs || m.repeats > kMaxMessageRepeats;
    });
    for (const OutgoingMessage& m : failed)
        m_ctx.answers->Deliver(
            m.from, peermsg::MessageResult{
                        .network = m.network,
                        .recipient = m.to,
                        .result = m.step == 'A' ? kMessageNotSent : kMessageNotAcknowledged});
}

// ---- Whois ('K') -------------------------------------------------------------------------------

void CUdpRequestService::Whois(uint16_t requester, std::string_view network,
                               std::string_view user) {
    auto& list = m_lists->whois;
    if (list.size() >= kMaxWhois) return;
    WhoisRequest q;
    ParseUserAddress(network, q.ip, q.port);
    q.requester = requester;
    q.network = network;
    q.user = user;
    q.mine = NewToken();
    q.datagram = Head('K', 'A', q.mine);
    ByteWriter(q.datagram).CText(user);
    // Neither a missing address nor an overlong name will get better by waiting, so the failure is
    // delivered at once and no record is made.
    if (q.ip == 0 || q.port == 0 || !Fits(q.datagram)) {
        m_ctx.answers->Deliver(
            requester,
            peermsg::WhoisFailure{.network = network, .user = user, .reason = kNoResponse});
        return;
    }
    q.time = platform::NowMs();
    list.push_back(std::move(q));
    Send(kPriority, list.back());
}

void CUdpRequestService::OnWhoisDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n) {
    const uint8_t* t1 = p + 2;
    ByteReader r(p, n);
    r.Seek(kHead);
    // Answered straight from the lookup without keeping a record. If our answer is lost, the
    // repeated question is simply looked up again.
    if (p[1] == 'A') {  // asked about one of ours
        if (n < kMinWhoisAsk || !CheckDatagramToken(t1)) return;
        const std::string_view user = Text(r);
        if (!r.Ok()) return;
        uint16_t type = 0;
        uint32_t seconds = 0, files = 0;
        std::string availability;
        const Token t = TokenAt(t1);
        UdpBytes d;
        if (m_ctx.answers->WhoisLookup(user, type, seconds, files, availability)) {
            d = Head('K', 'B', t);
            ByteWriter w(d);
            w.U8(static_cast<uint8_t>(type));
            w.U32Le(seconds);
            // The count travels in 16 bits and is capped rather than cut off: 70000 files are sent
            // as 65535.
            w.U16Le(static_cast<uint16_t>(std::min<uint32_t>(files, 0xFFFF)));
            w.CText(availability);
        } else {
            d = Head('K', 'C', t);
            ByteWriter(d).CText(kWhoisUnknown);
        }
        SendBytes(kPriority, ip, port, d);
        return;
    }
    if (p[1] != 'B' && p[1] != 'C') return;
    if (n < kMinWhoisAnswer) return;
    auto& list = m_lists->whois;
    // No step is compared, as a request has only one state, waiting. Both 'B' and 'C' settle it.
    WhoisRequest* q = Newest(list, [&](const WhoisRequest& e) {
        return e.ip == ip && e.port == port && Same(t1, e.mine);
    });
    if (!q) return;
    if (p[1] == 'B') {
        const uint8_t type = r.U8();
        const uint32_t seconds = r.U32Le();
        const uint16_t files = r.U16Le();
        const std::string_view availability = Text(r);
        // A damaged answer leaves the request in the list, so it is asked again by TickWhois.
        if (!r.Ok()) return;
        const WhoisRequest done = std::move(*q);
        Remove(list, q);
        m_ctx.answers->Deliver(done.requester, peermsg::WhoisReply{.network = done.network,
                                                                   .user = done.user,
                                                                   .connectionType = type,
                                                                   .onlineSeconds = seconds,
                                                                   .filesShared = files,
                                                                   .availability = availability});
        return;
    }
    // The reader still stands behind the head, because the 'B' branch was not taken; a 'C' holds
    // only the reason there.
    const std::string_view reason = Text(r);
    if (!r.Ok()) return;
    const WhoisRequest done = std::move(*q);
    Remove(list, q);
    m_ctx.answers->Deliver(
        done.requester,
        peermsg::WhoisFailure{.network = done.network, .user = done.user, .reason = reason});
}

// Follows the pattern of TickMessages with a single step: resend, then give up, then deliver the
// failures once the list is settled.
void CUdpRequestService::TickWhois() {
    const uint64_t now = platform::NowMs();
    std::vector<WhoisRequest> failed;
    std::erase_if(m_lists->whois, [&](WhoisRequest& q) {
        if (now - q.time <= kResendMs) return false;
        if (q.resends >= kMaxResends) {
            failed.push_back(std::move(q));
            return true;
        }
        ++q.resends;
        q.time = now;
        Send(kPriority, q);
        return false;
    });
    for (const WhoisRequest& q : failed)
        m_ctx.answers->Deliver(
            q.requester,
            peermsg::WhoisFailure{.network = q.network, .user = q.user, .reason = kNoResponse});
}

// ---- Browse ('L') ------------------------------------------------------------------------------

void CUdpRequestService::Browse(uint16_t requester, std::string_view network,
                                std::string_view user) {
    auto& list = m_lists->browseQueries;
    if (list.size() >= kMaxBrowseQueries) return;
    BrowseQuery q;
    ParseUserAddress(network, q.ip, q.port);
    q.requester = requester;
    q.network = network;
    q.user = user;
    q.mine = NewToken();
    q.datagram = Head('L', 'A', q.mine);
    ByteWriter(q.datagram).CText(user);
    if (q.ip == 0 || q.port == 0 || !Fits(q.datagram)) {
        m_ctx.answers->Deliver(
            requester,
            peermsg::BrowseFailure{.network = network, .user = user, .reason = kNoResponse});
        return;
    }
    q.time = platform::NowMs();
    list.push_back(std::move(q));
    Send(kPriority, list.back());
}

// Removes the matching queries without delivering an end or a failure. The parsed address is
// compared, not the text, so two spellings of one address are the same browse. Pages still on
// their way find no query and are dropped.
void CUdpRequestService::CancelBrowse(uint16_t requester, std::string_view network,
                                      std::string_view user) {
    uint32_t ip = 0;
    uint16_t port = 0;
    ParseUserAddress(network, ip, port);
    std::erase_if(m_lists->browseQueries, [&](const BrowseQuery& q) {
        return q.requester == requester && q.user == user && q.ip == ip && q.port == port;
    });
}

// A count byte is followed by the page numbers, low byte first: pages 3 and 4 become 2, 3, 0, 4,
// 0. Callers pass no more than kPageBatch pages, so the count fits its byte.
void CUdpRequestService::SendPageAsk(BrowseQuery& q, const std::vector<uint16_t>& pages) {
    UdpBytes d = Head('L', 'C', q.mine, &q.theirs);
    ByteWriter w(d);
    w.U8(static_cast<uint8_t>(pages.size()));
    for (uint16_t page : pages) w.U16Le(page);
    SendBytes(kPriority, q.ip, q.port, d);
}

// Tops up the pages under way after the count or a page has arrived. If kPagesAhead were 10 and
// kPageBatch 4, then with 9 outstanding a batch would begin, run on to its fourth page and leave
// 13 outstanding, where the loop stops.
void CUdpRequestService::RequestPages(BrowseQuery& q) {
    const uint64_t now = platform::NowMs();
    std::vector<uint16_t> batch;
    // A batch once begun is completed, so up to one batch beyond the pages ahead.
    while (q.next < q.total && (q.outstanding.size() < kPagesAhead || !batch.empty())) {
        // total came from a 16-bit field, so every page number below it fits the cast.
        const uint16_t page = static_cast<uint16_t>(q.next++);
        q.outstanding.push_back({page, now});
        batch.push_back(page);
        if (batch.size() == kPageBatch) {
            SendPageAsk(q, batch);
            batch.clear();
        }
    }
    if (!batch.empty()) SendPageAsk(q, batch);
}

void CUdpRequestService::OnBrowseDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n) {
    const uint64_t now = platform::NowMs();
    const uint8_t* t1 = p + 2;
    const uint8_t* t2 = p + kHead;
    ByteReader r(p, n);
    switch (p[1]) {
        case 'A': {  // asked for the files of one of ours
            if (n < kMinBrowseAsk || !CheckDatagramToken(t1)) return;
            r.Seek(kHead);
            const std::string_view user = Text(r);
            if (!r.Ok()) return;
            auto& list = m_lists->browseAnswers;
            // A repeated 'A' before any page was asked for gets the same 'B' again. Unlike with
            // messages the time is renewed, so an asker that keeps trying keeps its place.
            if (BrowseAnswer* a = Newest(list, [&](const BrowseAnswer& e) {
                    return e.step == 'B' && e.ip == ip && e.port == port && Same(t1, e.theirs);
                })) {
                a->time = now;
                Send(kPriority, *a);
                return;
            }
            if (list.size() >= kMaxBrowseAnswers) return;
            uint16_t owner = 0;
            uint32_t count = 0;
            std::string reason;
            const bool served = m_ctx.answers->BrowseLookup(user, owner, count, reason);
            BrowseAnswer a;
            a.ip = ip;
            a.port = port;
            a.step = 'B';
            a.theirs = TokenAt(t1);
            a.mine = NewToken();
            a.owner = owner;
            // Capped at 65535 because both the count and the page numbers are sent in 16 bits.
            a.count = std::min<uint32_t>(count, 0xFFFF);
            a.datagram = Head('L', 'B', a.theirs, &a.mine);
            ByteWriter w(a.datagram);
            // A count of 0 marks a refusal and is followed by its reason. No record is kept for
            // it, so a repeated question is looked up afresh and may succeed if the user has begun
            // to share since.
            if (!served || a.count == 0) {
                w.U16Le(0);
                w.CText(served ? kBrowseNotSharing : kBrowseGone);
                Send(kPriority, a);
                return;
            }
            w.U16Le(static_cast<uint16_t>(a.count));
            a.time = now;
            list.push_back(std::move(a));
            Send(kPriority, list.back());
            return;
        }
        case 'B': {  // the count of files
            if (n < kMinBrowseCount || !CheckDatagramToken(t2)) return;
            auto& list = m_lists->browseQueries;
            BrowseQuery* q = Newest(list, [&](const BrowseQuery& e) {
                return e.step == 'A' && e.ip == ip && e.port == port && Same(t1, e.mine);
            });
            if (!q) return;
            r.Seek(kPairHead);
            const uint16_t total = r.U16Le();
            if (total == 0) {
                // The reason runs to its NUL or to the end.
                const std::string_view reason = r.TextWhile([](uint8_t c) { return c != 0; });
                // Taken out of the list before the delivery, as the requester may react by
                // starting another browse. The reason points into the datagram and so does not
                // depend on the record.
                const BrowseQuery done = std::move(*q);
                Remove(list, q);
                m_ctx.answers->Deliver(
                    done.requester,
                    peermsg::BrowseFailure{
                        .network = done.network, .user = done.user, .reason = reason});
                return;
            }
            q->theirs = TokenAt(t2);
            q->total = total;
            q->step = 'C';
            // From here on the time marks the last progress, which is what the stall check in
            // TickBrowse measures.
            q->time = now;
            RequestPages(*q);
            return;
        }
        case 'C': {  // pages asked of one of ours
            if (n < kMinPageAsk || n > kMaxPageAsk) return;
            r.Seek(kPairHead);
            const size_t count = r.U8();
            // The upper limit keeps the numbers within the pages array below. The length must hold
            // the count byte and two bytes per page, so three pages need kPairHead + 7 bytes;
            // extra bytes behind them are ignored.
            if (count == 0 || count > kMaxPagesPerAsk || kPairHead + 1 + 2 * count > n) return;
            // Step 'D' is accepted too, because one browse sends many asks and repeats those whose
            // pages did not arrive.
            BrowseAnswer* a = Newest(m_lists->browseAnswers, [&](const BrowseAnswer& e) {
                return (e.step == 'B' || e.step == 'D') && e.ip == ip && e.port == port &&
                       Same(t1, e.theirs) && Same(t2, e.mine);
            });
            if (!a) return;
            uint32_t pages[kMaxPagesPerAsk];
            for (size_t i = 0; i < count; ++i) pages[i] = r.U16Le();
            if (!r.Ok()) return;
            a->time = now;
            a->step = 'D';
            // The asker matches a page by this head: step 'D' and both tokens, its own first.
            const UdpBytes head = Head('L', 'D', a->theirs, &a->mine);
            // The search engine takes at most kMaxBrowseIndexes pages at once.
            for (size_t at = 0; at < count; at += CPeerSearchEngine::kMaxBrowseIndexes)
                m_ctx.search->QueueBrowse(
                    ip, port, head.data(), head.size(), a->owner, pages + at,
                    std::min(count - at, CPeerSearchEngine::kMaxBrowseIndexes));
            return;
        }
        case 'D': {  // one page
            if (n < kMinPage || !CheckDatagramToken(t2)) return;
            BrowseQuery* q = Newest(m_lists->browseQueries, [&](const BrowseQuery& e) {
                return e.step == 'C' && e.ip == ip && e.port == port && Same(t1, e.mine) &&
                       Same(t2, e.theirs);
            });
            if (!q) return;
            r.Seek(kPairHead);
            const uint16_t page = r.U16Le();
            auto it = std::find_if(q->outstanding.begin(), q->outstanding.end(),
                                   [&](const BrowseQuery::Page& o) { return o.number == page; });
            // A page that is not outstanding was never asked for or has already arrived. It is
            // dropped here, so the requester does not get the same page twice.
            if (it == q->outstanding.end()) return;
            q->outstanding.erase(it);
            q->time = now;
            // Copies: the delivery may reach a window that cancels the browse, which frees q.
            const std::string network = q->network, user = q->user;
            m_ctx.answers->Deliver(
                q->requester, peermsg::BrowsePage{.network = network,
                                                  .user = user,
                                                  .entry = {p + kPairHead + 2, n - kPairHead - 2}});
            // Searched again because the old pointer may no longer be valid. A cancelled browse is
            // not found, and no more pages are asked for.
            q = Newest(m_lists->browseQueries, [&](const BrowseQuery& e) {
                return e.step == 'C' && e.ip == ip && e.port == port && Same(t1, e.mine) &&
                       Same(t2, e.theirs);
            });
            // Each arrival makes room for further asks, so the browse moves at the pace of the
            // answers. After the last page this does nothing, and the next TickBrowse reports the
            // end.
            if (q) RequestPages(*q);
            return;
        }
        default:
            return;
    }
}

// A query ends here in one of three ways: no count came after all resends, no page came for too
// long, or everything has arrived. The outcomes are delivered after the walk, since a requester
// may start or cancel a browse in reply.
void CUdpRequestService::TickBrowse() {
    const uint64_t now = platform::NowMs();
    struct Outcome {
        uint16_t requester;
        std::string network, user;
        // A view is enough, as the reasons put here are constants that outlive the call.
        std::string_view reason;  // empty: the end
    };
    std::vector<Outcome> outcomes;
    std::erase_if(m_lists->browseQueries, [&](BrowseQuery& q) {
        if (q.step == 'A') {
            if (now - q.time <= kResendMs) return false;
            if (q.resends >= kMaxResends) {
                outcomes.push_back(
                    {q.requester, std::move(q.network), std::move(q.user), kNoResponse});
                return true;
            }
            ++q.resends;
            q.time = now;
            Send(kPriority, q);
            return false;
        }
        // Only an arriving count or page moves q.time on; asking again does not. A silent peer is
        // therefore given up even while its pages are being asked for once more.
        if (now - q.time > kBrowseStallMs) {
            outcomes.push_back(
                {q.requester, std::move(q.network), std::move(q.user), kBrowseTimedOut});
            return true;
        }
        if (q.next >= q.total && q.outstanding.empty()) {
            outcomes.push_back({q.requester, std::move(q.network), std::move(q.user), {}});
            return true;
        }
        // Only pages overdue by their own clock are asked for again, in batches as before. With
        // pages 4, 5 and 6 outstanding and only 5 overdue, the ask names page 5 alone.
        std::vector<uint16_t> batch;
        for (BrowseQuery::Page& page : q.outstanding) {
            if (now - page.asked <= kPageResendMs) continue;
            page.asked = now;
            batch.push_back(page.number);
            if (batch.size() == kPageBatch) {
                SendPageAsk(q, batch);
                batch.clear();
            }
        }
        if (!batch.empty()) SendPageAsk(q, batch);
        RequestPages(q);
        return false;
    });
    // The time is renewed by each accepted page ask, so an answer is forgotten only after the
    // asker has been quiet for kBrowseAnswerMs.
    std::erase_if(m_lists->browseAnswers,
                  [&](const BrowseAnswer& a) { return now - a.time > kBrowseAnswerMs; });
    for (const Outcome& o : outcomes) {
        if (o.reason.empty()) {
            m_ctx.answers->Deliver(o.requester,
                                   peermsg::BrowseEnd{.network = o.network, .user = o.user});
        } else {
            m_ctx.answers->Deliver(
                o.requester,
                peermsg::BrowseFailure{.network = o.network, .user = o.user, .reason = o.reason});
        }
    }
}

// ---- Transfer negotiation ('M') ----------------------------------------------------------------

void CUdpRequestService::SendTransferMessage(const TransferNegotiation& m) {
    auto& list = m_lists->outgoingTransfers;
    if (list.size() >= kMaxOutgoingTransfers) return;
    TransferMessage t;
    ParseUserAddress(m.network, t.ip, t.port);
    t.subtype = m.subtype;
    t.own = m.ownUser;
    t.network = m.network;
    t.peer = m.peerUser;
    t.path = m.path;
    ByteWriter w(t.tail);
    w.U8(m.subtype);
    // These fields stand before the names, while the reason and the queue position follow the
    // path. A subtype without a case here has nothing in front of its names.
    switch (m.subtype) {
        case TransferNegotiation::RequestDownload:
            w.U8(m.mayQueue ? 1 : 0);
            w.U8(static_cast<uint8_t>(m.connectionType));
            break;
        case TransferNegotiation::RequestPush:
        case TransferNegotiation::AcceptUpload:
            PutIp(w, m.ip);
            w.U16Le(m.tcpPort);
            break;
        default:
            break;
    }
    w.CText(m.ownUser);
    w.CText(m.peerUser);
    w.CText(m.path);
    if (m.subtype == TransferNegotiation::RefuseUpload) w.CText(m.reason);
    if (m.subtype == TransferNegotiation::ReportQueued) w.U32Le(m.position);
    // The size checked is that of the later 'C'. A message that cannot be sent ends as if the peer
    // had never answered, so the own user learns of it through the same path.
    if (t.ip == 0 || t.port == 0 || kPairHead + t.tail.size() > kMaxDatagramPayload) {
        TransferGaveUp(t);
        return;
    }
    t.mine = NewToken();
    t.datagram = Head('M', 'A', t.mine);
    t.time = platform::NowMs();
    list.push_back(std::move(t));
    Send(kPriority, list.back());
}

// A request the other side never took: the requester hears what it waits for.
void CUdpRequestService::TransferGaveUp(const TransferMessage& t) {
    // For the first two subtypes the own user is the downloader and hears of a refusal. For
    // AcceptUpload it is the uploader, whose upload is cancelled.
    switch (t.subtype) {
        case TransferNegotiation::RequestDownload:
        case TransferNegotiation::RequestPush:
            m_ctx.answers->Deliver(t.own, peermsg::DownloadRefused{.network = t.network,
                                                                   .uploader = t.peer,
                                                                   .path = t.path,
                                                                   .reason = kRequestTimedOut});
            return;
        case TransferNegotiation::AcceptUpload:
            m_ctx.answers->Deliver(t.own,
                                   peermsg::UploadCancelled{
                                       .network = t.network, .downloader = t.peer, .path = t.path});
            return;
        default:
            return;  // a refusal or a queue report ends silently
    }
}

// Reads the body of a 'C' and passes it to the user it names. understood turns true once all
// fields of a known subtype were read; otherwise it stays false, the caller sends no receipt, and
// the sender tries again until it gives up.
void CUdpRequestService::ActOnTransfer(uint32_t ip, uint16_t port, const uint8_t* p, size_t n,
                                       bool& understood) {
    understood = false;
    ByteReader r(p, n);
    r.Seek(kPairHead);
    const uint8_t subtype = r.U8();
    const std::string network = FormatUserAddress(ip, port);
    switch (subtype) {
        case TransferNegotiation::RequestDownload: {
            const bool mayQueue = r.U8() != 0;
            const uint8_t type = r.U8();
            const std::string_view downloader = Text(r), uploader = Text(r), path = Text(r);
            if (!r.Ok()) return;
            understood = true;
            m_ctx.answers->Deliver(uploader, peermsg::UploadRequest{.network = network,
                                                                    .downloader = downloader,
                                                                    .path = path,
                                                                    .connectionType = type,
                                                                    .mayQueue = mayQueue});
            return;
        }
        case TransferNegotiation::RequestPush:
        case TransferNegotiation::AcceptUpload: {
            // The target is read before the names, in the order SendTransferMessage wrote it.
            const uint32_t targetIp = GetIp(r);
            const uint16_t targetPort = r.U16Le();
            const std::string_view sender = Text(r), addressed = Text(r), path = Text(r);
            if (!r.Ok()) return;
            understood = true;
            if (subtype == TransferNegotiation::RequestPush) {
                // Nobody is sent to dial where peers must not send us.
                if (!AllowedTarget(targetIp, targetPort)) return;
                m_ctx.answers->Deliver(peermsg::PushToDownloader{.uploader = addressed,
                                                                 .network = network,
                                                                 .downloader = sender,
                                                                 .path = path,
                                                                 .ip = targetIp,
                                                                 .port = targetPort});
            } else {
                // The router keeps such a target from secondaries; the own download refuses it.
                m_ctx.answers->Deliver(peermsg::DownloadAccepted{.downloader = addressed,
                                                                 .network = network,
                                                                 .uploader = sender,
                                                                 .path = path,
                                                                 .ip = targetIp,
                                                                 .port = targetPort});
            }
            return;
        }
        case TransferNegotiation::RefuseUpload: {
            const std::string_view uploader = Text(r), downloader = Text(r), path = Text(r),
                                   reason = Text(r);
            if (!r.Ok()) return;
            understood = true;
            m_ctx.answers->Deliver(
                downloader,
                peermsg::DownloadRefused{
                    .network = network, .uploader = uploader, .path = path, .reason = reason});
            return;
        }
        case TransferNegotiation::ReportQueued: {
            const std::string_view uploader = Text(r), downloader = Text(r), path = Text(r);
            // The position comes after the three texts, so it must be read last; r.Ok() then
            // covers it as well.
            const uint32_t position = r.U32Le();
            if (!r.Ok()) return;
            understood = true;
            m_ctx.answers->Deliver(
                downloader,
                peermsg::DownloadQueued{
                    .network = network, .uploader = uploader, .path = path, .position = position});
            return;
        }
        default:
            return;
    }
}

void CUdpRequestService::OnTransferDatagram(uint32_t ip, uint16_t port, const uint8_t* p,
                                            size_t n) {
    const uint64_t now = platform::NowMs();
    const uint8_t* t1 = p + 2;
    const uint8_t* t2 = p + kHead;
    switch (p[1]) {
        case 'A': {
            if (n != kHead || !CheckDatagramToken(t1)) return;
            auto& list = m_lists->incomingTransfers;
            // A repeated 'A' gets the same 'B' back. Its time is not renewed, so the record still
            // expires kTransferAnswerMs after it was made.
            if (IncomingTransfer* e = Newest(list, [&](const IncomingTransfer& x) {
                    return x.step == 'B' && x.ip == ip && x.port == port && Same(t1, x.theirs);
                })) {
                Send(kPriority, *e);
                return;
            }
            if (list.size() >= kMaxIncomingTransfers) return;
            IncomingTransfer e;
            e.ip = ip;
            e.port = port;
            e.step = 'B';
            e.theirs = TokenAt(t1);
            e.mine = NewToken();
            e.datagram = Head('M', 'B', e.theirs, &e.mine);
            e.time = now;
            list.push_back(std::move(e));
            Send(kPriority, list.back());
            return;
        }
        case 'B': {
            if (n != kPairHead || !CheckDatagramToken(t2)) return;
            // Unlike with messages a 'B' is also taken at step 'C'. The sender adopts the token
            // that has just come and sends the content again under it, so it can follow a receiver
            // that has opened a new record for the same 'A'.
            TransferMessage* t = Newest(m_lists->outgoingTransfers, [&](const TransferMessage& x) {
                return (x.step == 'A' || x.step == 'C') && x.ip == ip && x.port == port &&
                       Same(t1, x.mine);
            });
            if (!t) return;
            t->theirs = TokenAt(t2);
            t->time = now;
            t->resends = 0;
            t->step = 'C';
            t->datagram = Head('M', 'C', t->mine, &t->theirs);
            t->datagram.insert(t->datagram.end(), t->tail.begin(), t->tail.end());
            Send(kPriority, *t);
            return;
        }
        case 'C': {
            if (n < kMinTransfer) return;
            IncomingTransfer* e =
                Newest(m_lists->incomingTransfers, [&](const IncomingTransfer& x) {
                    return (x.step == 'B' || x.step == 'D') && x.ip == ip && x.port == port &&
                           Same(t1, x.theirs) && Same(t2, x.mine);
                });
            if (!e) return;
            // Only the first 'C' is acted on. At step 'D' the receipt must have been lost, so it
            // is sent again without a second delivery.
            if (e->step == 'B') {
                bool understood = false;
                ActOnTransfer(ip, port, p, n, understood);
                // The record stays at 'B' and no receipt goes out for a body that could not be
                // read.
                if (!understood) return;
                // The delivery may have changed the list.
                e = Newest(m_lists->incomingTransfers, [&](const IncomingTransfer& x) {
                    return x.ip == ip && x.port == port && Same(t1, x.theirs) && Same(t2, x.mine);
                });
                if (!e) return;
            }
            e->step = 'D';
            e->time = now;
            e->datagram = Head('M', 'D', e->theirs, &e->mine);
            Send(kPriority, *e);
            return;
        }
        case 'D': {
            if (n != kPairHead) return;
            auto& list = m_lists->outgoingTransfers;
            TransferMessage* t = Newest(list, [&](const TransferMessage& x) {
                return x.step == 'C' && x.ip == ip && x.port == port && Same(t1, x.mine) &&
                       Same(t2, x.theirs);
            });
            // The receipt only ends the resending. Nothing is delivered, since it says nothing
            // about what the other user decided.
            if (t) Remove(list, t);
            return;
        }
        default:
            return;
    }
}

void CUdpRequestService::TickTransfers() {
    const uint64_t now = platform::NowMs();
    std::vector<TransferMessage> unanswered;
    std::erase_if(m_lists->outgoingTransfers, [&](TransferMessage& t) {
        if (now - t.time <= kResendMs) return false;
        if (t.resends >= kMaxResends) {
            // Only a peer that never answered the 'A' is reported. At step 'C' it has answered and
            // may have acted on the content with just the receipt lost, so reporting a failure
            // could be wrong.
            if (t.step == 'A') unanswered.push_back(std::move(t));
            return true;
        }
        ++t.resends;
        t.time = now;
        Send(kPriority, t);
        return false;
    });
    std::erase_if(m_lists->incomingTransfers,
                  [&](const IncomingTransfer& e) { return now - e.time > kTransferAnswerMs; });
    for (const TransferMessage& t : unanswered) TransferGaveUp(t);
}

// ---- Rename notices ('H') ----------------------------------------------------------------------

void CUdpRequestService::SendRenameNotice(uint32_t ip, uint16_t port, std::string_view peerUser,
                                          std::string_view previous, std::string_view current) {
    auto& list = m_lists->outgoingRenames;
    if (list.size() >= kMaxOutgoingRenames || ip == 0 || port == 0) return;
    // The id behind the name; a screen name may hold '_' itself, the id never does.
    const size_t cut = peerUser.rfind('_');
    if (cut == std::string_view::npos) return;
    const std::string_view digits = peerUser.substr(cut + 1);
    uint32_t id = 0;
    // Five digits at most keep the sum below 100000, so it cannot overflow. The range check after
    // the loop then turns away values such as 70000.
    if (digits.empty() || digits.size() > 5) return;
    for (char c : digits) {
        if (c < '0' || c > '9') return;
        id = id * 10 + static_cast<uint32_t>(c - '0');
    }
    if (id > 0xFFFF) return;
    RenameNotice h;
    h.ip = ip;
    h.port = port;
    h.mine = NewToken();
    h.datagram = Head('H', 'A', h.mine);
    ByteWriter w(h.datagram);
    w.U16Le(static_cast<uint16_t>(id));
    w.CText(previous);
    w.CText(current);
    if (!Fits(h.datagram)) return;
    h.time = platform::NowMs();
    list.push_back(std::move(h));
    Send(kRenamePriority, list.back());
}

// A 'B' that returns our token takes the notice off the list. An 'A' is delivered to the user with
// the given id and confirmed, and its key is remembered so that resends are recognised.
void CUdpRequestService::OnRenameDatagram(uint32_t ip, uint16_t port, const uint8_t* p, size_t n) {
    const uint64_t now = platform::NowMs();
    if (p[1] == 'B') {
        if (n != kHead) return;
        auto& list = m_lists->outgoingRenames;
        RenameNotice* h = Newest(list, [&](const RenameNotice& x) {
            return x.ip == ip && x.port == port && Same(p + 2, x.mine);
        });
        if (h) Remove(list, h);
        return;
    }
    if (p[1] != 'A' || n < kMinRename) return;
    ByteReader r(p, n);
    r.Seek(kHead);
    const uint16_t id = r.U16Le();
    const std::string_view previous = Text(r), current = Text(r);
    if (!r.Ok()) return;
    auto& seen = m_lists->receivedRenames;
    const uint8_t* key = p + 2;
    // A notice already remembered is neither delivered nor confirmed again; the resends of its
    // sender come to an end by their own limit.
    if (Newest(seen, [&](const ReceivedRename& x) {
            return x.ip == ip && x.port == port && std::memcmp(x.key, key, kRenameKey) == 0;
        }))
        return;
    // Without room to remember it the notice is not delivered either, since its resends could not
    // be told apart from new ones. A later resend may find room.
    if (seen.size() >= kMaxReceivedRenames) return;
    ReceivedRename x;
    x.ip = ip;
    x.port = port;
    std::memcpy(x.key, key, kRenameKey);
    x.time = now;
    // Remembered before the delivery, so the record is in place whatever the delivery leads to.
    seen.push_back(x);
    // The confirmation is the received head, kind, step and token, with only the step changed.
    UdpBytes answer(p, p + kHead);
    answer[1] = 'B';
    m_ctx.answers->Deliver(
        id, peermsg::PeerRenamed{.oldUser = previous, .newUser = current, .ip = ip, .port = port});
    SendBytes(kRenamePriority, ip, port, answer);
}

// A notice without confirmation is dropped silently after kMaxRenameResends. Received keys are
// kept for kRenameMemoryMs, and a notice that came again after that would count as new, so this
// time should outlast the resending.
void CUdpRequestService::TickRenames() {
    const uint64_t now = platform::NowMs();
    std::erase_if(m_lists->outgoingRenames, [&](RenameNotice& h) {
        if (now - h.time <= kRenameResendMs) return false;
        if (h.resends >= kMaxRenameResends) return true;
        ++h.resends;
        h.time = now;
        Send(kRenamePriority, h);
        return false;
    });
    std::erase_if(m_lists->receivedRenames,
                  [&](const ReceivedRename& x) { return now - x.time > kRenameMemoryMs; });
}

// ---- Channel listings ('G') --------------------------------------------------------------------

void CUdpRequestService::SendChannelListing(uint32_t ip, uint16_t port, uint32_t queryId,
                                            uint32_t members, uint32_t limit, uint16_t hostPort,
                                            std::string_view name, std::string_view topic) {
    if (!IsListableChannel(name, members, limit, topic)) return;
    UdpBytes d;
    ChannelListingAnswer{queryId, members, limit, hostPort, name, topic}.Encode(d);
    SendBytes(kPriority, ip, port, d);
}
