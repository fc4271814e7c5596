/*
 * Floods routed packets between primaries over the links in m_links, works to bring that array up
 * to the origin's link target, and serves UDP requests that carry a cookie bound to the sender's
 * address. An own packet gets its header and fold in SendRouted and is tested against the host
 * cache; a refused one waits in m_held until a later send or Tick lets it go. A foreign packet
 * passes through Route, which has it admitted, records its origin, hands it to this primary and
 * queues it on the other links. Links are owned through raw pointers and take themselves out of
 * m_links when destroyed, so loops that may delete one walk a copy.
 */
#include "peernet/PrimaryLinkManager.h"

#include <algorithm>
#include <cstring>

#include "chat/ChannelManager.h"
#include "core/ByteReader.h"
#include "core/Services.h"
#include "net/NetText.h"
#include "peernet/HostCache.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/PrimaryLink.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace {

// The header has one byte for each slot count. Without the clamp a bare cast would turn 256 into 0
// and -1 into 255.
uint8_t SlotByte(int slots) {
    return static_cast<uint8_t>(std::clamp(slots, 0, 255));
}

// Low byte first whatever the host's own order: 0x1234 is stored as 34 12.
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The hop count a keepalive of one link carries: at the limit of its kind once incremented, so
// no receiver forwards it.
constexpr uint8_t kKeepaliveHops = 8;

}  // namespace

// XORs the data as little-endian 32-bit words, a short last word being padded with zeros. The
// bytes 01 02 03 04 05 give 0x04030201 ^ 0x05 = 0x04030204; no bytes give 0.
uint32_t FoldBytes(const uint8_t* data, size_t n) {
    uint32_t fold = 0;
    for (size_t i = 0; i < n; ++i) fold ^= static_cast<uint32_t>(data[i]) << (8 * (i % 4));
    return fold;
}

// Takes the hop count after Route has raised it, so at least 1. An 'A' stays in queue 3 up to hop
// 5 and moves to 4 at hop 6, while a kind of the default case is in queue 4 by hop 3. Route stops
// below 12 hops, so the highest result is 12, well inside a link's 32 queues.
int RoutedQueueFor(uint8_t kind, int hopCount) {
    switch (kind) {
        case 'A':
        case 'G':
        case 'H':
        case 'I':
        case 'N':
        case 'O':
            return std::max(hopCount / 2 + 1, 3);
        case 'B':
            return (hopCount + 1) / 2 + 1;
        default:
            return hopCount + 1;
    }
}

// The first raised hop count that is no longer forwarded. 'Z' falls through to 9, which is why a
// link keepalive that starts at 8 stops at its first receiver. Changing that limit means changing
// kKeepaliveHops with it.
int RoutedHopLimit(uint8_t kind) {
    if (kind >= 'A' && kind <= 'F') return 12;
    if (kind >= 'G' && kind <= 'N') return 11;
    if (kind >= 'O' && kind <= 'R') return 10;
    return 9;
}

// Runs a single MD5 block step over a copy of the block in which bytes 8 to 15 are replaced by the
// value and a zero word, then XORs the four state words together. There is no padding or length
// step, so the result can't be had from an ordinary MD5 digest call.
uint32_t HashValue32(const uint8_t block[kMd5BlockSize], uint32_t value) {
    uint8_t copy[kMd5BlockSize];
    std::memcpy(copy, block, sizeof copy);
    PutU32(copy + 8, value);
    PutU32(copy + 12, 0);
    Md5State state = kMd5InitialState;
    Md5Transform(state, copy);
    return state[0] ^ state[1] ^ state[2] ^ state[3];
}

// Both timers start at the present, so the first keepalive and the first cookie rotation come a
// full interval after construction.
CPrimaryLinkManager::CPrimaryLinkManager(IRoutedOrigin& origin)
    : m_origin(origin),
      m_counter(kFirstRoutedCounter),
      m_lastRoutedSend(platform::NowMs()),
      m_lastRotation(platform::NowMs()) {
    // Cookies a peer must not guess: every byte of every block from the kernel's generator.
    for (auto& block : m_cookieBlocks) platform::RandomBytes(block.data(), block.size());
}

CPrimaryLinkManager::~CPrimaryLinkManager() {
    Reset();
}

// --- routed packets ------------------------------------------------------------------------

void CPrimaryLinkManager::FillHeader(uint8_t* packet, size_t length, uint8_t hopCount) {
    // The counter names the packet among this origin's; the random top byte keeps two runs of
    // the same origin from reusing each other's ids.
    const uint32_t routedId = m_counter | (platform::RandomU32() & 0xFFu) << 24;
    // The counter must stay within 24 bits, because the id's top byte is ORed in above it.
    m_counter = m_counter >= kLastRoutedCounter ? kFirstRoutedCounter : m_counter + 1;
    WriteHeader(packet, length, hopCount, routedId);
}

// Needs a length of at least kRoutedHeaderSize, or the body length would wrap. It takes the id as
// an argument so that ReleaseHeld can refresh a waiting packet's header without changing the id
// its sender was given.
void CPrimaryLinkManager::WriteHeader(uint8_t* packet, size_t length, uint8_t hopCount,
                                      uint32_t routedId) {
    const uint32_t ownIp = m_origin.GetOwnIp();
    // The address is copied just as it lies in memory, unlike the ports and the id, which are
    // written low byte first.
    std::memcpy(packet + routed::kOriginIp, &ownIp, 4);
    PutU16(packet + routed::kOriginUdpPort, m_origin.GetOwnPort());
    PutU16(packet + routed::kOriginTcpPort, m_origin.OwnTcpPort());
    PutU32(packet + routed::kId, routedId);
    packet[routed::kHopCount] = hopCount;
    packet[routed::kLinkSlots] = SlotByte(m_origin.GetFreeLinkSlots());
    packet[routed::kSecondarySlots] = SlotByte(m_origin.GetFreeSecondarySlots());
    PutU16(packet + routed::kBodyLength, static_cast<uint16_t>(length - kRoutedHeaderSize));
}

// The caller leaves the first kRoutedHeaderSize bytes free, and they are filled in place. A
// nonzero result means sent or held, and 0 means not taken: null, no body, a body over 0xFFFF
// bytes, or a full hold queue. For a held packet the origin hears OnRoutedHeld before this call
// has returned the id.
uint32_t CPrimaryLinkManager::SendRouted(uint8_t* packet, size_t length) {
    if (!packet || length <= kRoutedHeaderSize || length - kRoutedHeaderSize > 0xFFFF) return 0;
    // Those that waited longer go first when the network takes them by now.
    ReleaseHeld();
    FillHeader(packet, length, 0);
    const uint32_t routedId = routed::U32At(packet + routed::kId);
    const uint32_t fold = FoldBytes(packet + kRoutedHeaderSize, length - kRoutedHeaderSize);
    // Held or sent, the origin has routed: no keepalive is due.
    m_lastRoutedSend = platform::NowMs();
    RoutedRefusal why;
    if (TakeOwn(packet, fold, why)) {
        SendOwn(packet, length);
        return routedId;
    }
    // A full queue turns away the new packet, not an older one, and the origin gets no
    // OnRoutedHeld for it.
    if (m_held.size() >= kMaxHeld) return 0;
    m_held.push_back({std::vector<uint8_t>(packet, packet + length), routedId, fold, why});
    m_origin.OnRoutedHeld(routedId, why);
    return routedId;
}

// The header must already be written, since the own address is read from it. A packet is noted
// only after it passed the check, so a refused one can be tried again later without having been
// noted.
bool CPrimaryLinkManager::TakeOwn(const uint8_t* packet, uint32_t fold, RoutedRefusal& why) {
    // The origin applies to itself the check every other primary applies to it, and its record
    // of itself holds what it sent: a packet the network would refuse is not sent into it, and
    // a copy that comes back round a loop of links is refused as a repeat here too, instead of
    // being matched against this primary's index a second time.
    CHostCache& cache = m_origin.HostCache();
    uint32_t ownIp;
    // Copied rather than read through a cast pointer, as the packet buffer promises no alignment.
    std::memcpy(&ownIp, packet + routed::kOriginIp, 4);
    Host* self = cache.Find(ownIp, false);
    why = cache.WouldRefuseRoutedRequest(self, fold, kHeldSlackMs);
    if (why.rule != RoutedRefusal::Rule::None) return false;
    cache.NoteRoutedRequest(self, routed::U32At(packet + routed::kId), fold);
    return true;
}

// Own packets use queue 0, ahead of forwarded ones, whose queue is at least 2. A link that refuses
// the frame simply misses it; nothing is sent again.
void CPrimaryLinkManager::SendOwn(const uint8_t* packet, size_t length) {
    m_lastRoutedSend = platform::NowMs();
    for (CPrimaryLink* link : m_links) link->Queue(packet, 0, length);
}

// Tries the held packets oldest first but doesn't stop at a refusal, so a later packet may
// overtake one that still has to wait.
void CPrimaryLinkManager::ReleaseHeld() {
    std::vector<uint32_t> released;
    // Ids are collected rather than pointers, because a callback may change m_held. An id may
    // already have left the queue when the origin is told of it.
    std::vector<std::pair<uint32_t, RoutedRefusal>> changed;
    for (auto it = m_held.begin(); it != m_held.end();) {
        // As it would have left now: the own address and free slots of the moment.
        WriteHeader(it->packet.data(), it->packet.size(), 0, it->routedId);
        RoutedRefusal why;
        if (TakeOwn(it->packet.data(), it->fold, why)) {
            SendOwn(it->packet.data(), it->packet.size());
            released.push_back(it->routedId);
            // The links made their own copies in Queue, so the held buffer can go at once.
            it = m_held.erase(it);
            continue;
        }
        // The origin is told only when the rule or the rate changes; otherwise it would be called
        // for every waiting packet on each tick.
        if (why.rule != it->why.rule || why.perMinute != it->why.perMinute) {
            it->why = why;
            changed.emplace_back(it->routedId, why);
        }
        ++it;
    }
    // Told once the queue stands: what the origin does then may send or withdraw.
    for (const auto& [id, why] : changed) m_origin.OnRoutedHeld(id, why);
    for (uint32_t id : released) m_origin.OnRoutedReleased(id);
}

// The pointer leads into m_held and is good only until that queue next changes, for instance
// through SendRouted, Tick or Withdraw. Null means the packet isn't waiting.
const RoutedRefusal* CPrimaryLinkManager::HeldReason(uint32_t routedId) const {
    const auto it = std::ranges::find(m_held, routedId, &Held::routedId);
    return it == m_held.end() ? nullptr : &it->why;
}

// Works only while the packet is held; false means it was already sent, dropped or never held.
bool CPrimaryLinkManager::Withdraw(uint32_t routedId) {
    const auto it = std::ranges::find(m_held, routedId, &Held::routedId);
    if (it == m_held.end()) return false;
    m_held.erase(it);
    return true;
}

// Meant for a single link and therefore outside TakeOwn and m_lastRoutedSend: it neither counts as
// an own routed packet nor puts off the keepalive Tick sends to the whole network. Starting at 8
// hops, it reaches 9 at the receiver, the limit for 'Z'.
std::array<uint8_t, kRoutedHeaderSize + 1> CPrimaryLinkManager::MakeLinkKeepalive() {
    std::array<uint8_t, kRoutedHeaderSize + 1> packet{};
    packet[kRoutedHeaderSize] = 'Z';
    FillHeader(packet.data(), packet.size(), kKeepaliveHops);
    return packet;
}

// Changes the packet in place, so the caller must not use its header or length afterwards as they
// arrived.
void CPrimaryLinkManager::Route(CPrimaryLink* from, uint8_t* packet, size_t length) {
    // The frame reader gives whole frames; anything else is no packet of ours.
    if (length <= kRoutedHeaderSize ||
        length != kRoutedHeaderSize + routed::U16At(packet + routed::kBodyLength))
        return;
    const uint8_t kind = packet[kRoutedHeaderSize];
    if (kind < 'A' || kind > 'Z') return;
    uint32_t originIp;
    std::memcpy(&originIp, packet + routed::kOriginIp, 4);
    const uint16_t originUdp = routed::U16At(packet + routed::kOriginUdpPort);
    // Answers go to the origin: one that names a target never dialled goes no further.
    if (IsBlockedConnectTarget(originIp, originUdp)) return;
    const uint32_t fold = FoldBytes(packet + kRoutedHeaderSize, length - kRoutedHeaderSize);
    CHostCache& cache = m_origin.HostCache();
    // Every packet is checked against its origin's record, made when there is none; one that
    // cannot be checked (no record could be made) goes no further.
    Host* host = cache.Find(originIp, false);
    // This also ends the flooding in a net of links with loops: a copy that arrives over a second
    // link is refused as a repeat before it reaches the origin or another link.
    if (!host || !cache.AdmitRoutedRequest(host, routed::U32At(packet + routed::kId), fold)) return;
    // Done only after admission, so a refused packet can't change the ports and slot counts kept
    // for its origin.
    cache.EnterRecord({originIp, originUdp, routed::U16At(packet + routed::kOriginTcpPort),
                       packet[routed::kLinkSlots], packet[routed::kSecondarySlots], 0});
    // Comes before the changes below, so this primary sees the hop count as received and an
    // untrimmed 'B'.
    m_origin.OnRoutedPacket(packet, length);

    // Held as an int so that a received 255 becomes 256 and stops, where a byte would wrap to 0
    // and travel on. An 'A' that arrives with 10 goes out with 11 in queue 6; one that arrives
    // with 11 stops here.
    const int hops = packet[routed::kHopCount] + 1;
    if (hops >= RoutedHopLimit(kind)) return;
    const int queue = RoutedQueueFor(kind, hops);
    if (kind == 'B' && length > kForwardedAnnouncement) {
        length = kForwardedAnnouncement;
        // The body length must follow the cut, because the next receiver drops a packet whose
        // length disagrees with its header.
        PutU16(packet + routed::kBodyLength,
               static_cast<uint16_t>(kForwardedAnnouncement - kRoutedHeaderSize));
    }
    packet[routed::kHopCount] = static_cast<uint8_t>(hops);
    for (CPrimaryLink* link : m_links)
        if (link != from) link->Queue(packet, static_cast<size_t>(queue), length);
}

// --- the link array ------------------------------------------------------------------------

void CPrimaryLinkManager::Tick() {
    const uint64_t now = platform::NowMs();
    ReleaseHeld();
    // A link started here gets its first tick inside this call and, if it survives, another in the
    // loop below.
    StartLinkAttempt();
    // A tick may delete links: walk a copy.
    const std::vector<CPrimaryLink*> links = m_links;
    // A link's Tick must not delete another link, since the copy would still hold the dead
    // pointer.
    for (CPrimaryLink* link : links)
        if (!link->Tick()) DeleteLink(link);
    if (now - m_lastRoutedSend > kRoutedKeepaliveMs) {
        // Unlike MakeLinkKeepalive, this one starts at hop 0 and is passed on through the network
        // until its count would reach 9.
        uint8_t keepalive[kRoutedHeaderSize + 1] = {};
        keepalive[kRoutedHeaderSize] = 'Z';
        SendRouted(keepalive, sizeof keepalive);
    }
    if (now - m_lastRotation > kCookieRotationMs) RotateCookies();
}

// Starts at most one link a call.
void CPrimaryLinkManager::StartLinkAttempt() {
    if (!m_origin.IsRunningPrimary()) return;
    // A negative target must become 0 before the cast, or it would turn into a huge one.
    const size_t target = static_cast<size_t>(std::max(m_origin.LinkTarget(), 0));
    // Also guarantees that the target exceeds the link count, so the subtraction further down
    // can't wrap.
    if (target <= m_links.size() || m_links.size() >= kMaxLinks) return;
    const size_t pending = static_cast<size_t>(std::ranges::count_if(
        m_links, [](const CPrimaryLink* link) { return !link->IsNegotiated(); }));
    // Accepted links count as pending too until they are negotiated.
    if (pending >= 2) return;
    CHostCache& cache = m_origin.HostCache();
    // With no recent host there is nobody to try, so this tick goes into the cache's own query
    // instead of a link.
    if (cache.RecentCount() == 0) {
        cache.QueryStep();
        return;
    }
    const uint64_t now = platform::NowMs();
    // The gap applies only to the last link wanted. With a target of 4, three links wait out
    // kAttemptGapMs, while two links allow a new attempt at the next tick.
    if (target - m_links.size() == 1 && m_attempted && now - m_lastAttempt < kAttemptGapMs) return;
    m_lastAttempt = now;
    m_attempted = true;
    auto* link = new CPrimaryLink(*this);
    m_links.push_back(link);
    if (!link->Tick()) DeleteLink(link);
}

// Owns the socket from the start: each refusal before AdoptSocket has to close it.
void CPrimaryLinkManager::AcceptLink(platform::SocketHandle socket) {
    if (socket == platform::kInvalidSocket) return;
    const size_t limit = static_cast<size_t>(std::max(m_origin.LinkAcceptLimit(), 0));
    if (!m_origin.IsRunningPrimary() || limit <= m_links.size() || m_links.size() >= kMaxLinks) {
        platform::CloseSocket(socket);
        return;
    }
    uint32_t ip = 0;
    uint16_t port = 0;
    if (!platform::PeerAddress(socket, ip, port)) {
        platform::CloseSocket(socket);
        return;
    }
    const std::vector<CPrimaryLink*> links = m_links;
    for (CPrimaryLink* link : links) {
        // One link per peer address, whatever the port. A connected link wins over the new socket,
        // while an attempt that has not connected yet gives way to it.
        if (link->PeerIp() != ip) continue;
        if (link->IsConnected()) {
            platform::CloseSocket(socket);
            return;
        }
        DeleteLink(link);
    }
    auto* link = new CPrimaryLink(*this);
    m_links.push_back(link);
    if (!link->AdoptSocket(socket)) DeleteLink(link);
}

// Held packets are dropped without a callback to the origin. The array is emptied first and
// m_resetting turns Remove into a no-op, so the destructors don't touch it. Cookies, answer times
// and the id counter live on, and the next link attempt needn't wait for the gap.
void CPrimaryLinkManager::Reset() {
    m_held.clear();
    m_resetting = true;
    const std::vector<CPrimaryLink*> links = m_links;
    m_links.clear();
    for (CPrimaryLink* link : links) delete link;
    m_resetting = false;
    m_attempted = false;
    m_lastAttempt = platform::NowMs();
}

void CPrimaryLinkManager::DeleteLink(CPrimaryLink* link) {
    delete link;  // its destructor takes it out of the array
}

// Only forgets the pointer; freeing the link is left to DeleteLink or Reset. A link that isn't in
// the array does no harm.
void CPrimaryLinkManager::Remove(CPrimaryLink* link) {
    if (m_resetting) return;
    std::erase(m_links, link);
}

// The manager owns the link, so a test must not delete it, and the pointer ends with Reset.
CPrimaryLink* CPrimaryLinkManager::AddNegotiatedLinkForTest(uint32_t peerIp, bool sink) {
    auto* link = new CPrimaryLink(*this);
    link->MarkNegotiatedForTest(peerIp, sink);
    m_links.push_back(link);
    return link;
}

size_t CPrimaryLinkManager::CountNegotiated() const {
    return static_cast<size_t>(std::ranges::count_if(
        m_links, [](const CPrimaryLink* link) { return link->IsNegotiated(); }));
}

// Attempts count as well as connected links.
bool CPrimaryLinkManager::HasNoLinkTo(uint32_t ipNet) const {
    return std::ranges::none_of(
        m_links, [ipNet](const CPrimaryLink* link) { return link->PeerIp() == ipNet; });
}

bool CPrimaryLinkManager::NoCacheHostProbe() const {
    return std::ranges::none_of(m_links, [](const CPrimaryLink* link) {
        return link->IsCacheHost() && link->PeerUdpPort() != 0;
    });
}

// The count is a single byte, hence the cap at 255. Links in every phase are listed, one without a
// candidate as address 0. The result is the number of bytes appended: 13 for three links.
size_t CPrimaryLinkManager::WriteLinkList(std::vector<uint8_t>& out) const {
    const size_t count = std::min<size_t>(m_links.size(), 255);
    out.push_back(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const uint32_t ip = m_links[i]->PeerIp();
        const auto* b = reinterpret_cast<const uint8_t*>(&ip);
        out.insert(out.end(), b, b + 4);
    }
    return 1 + 4 * count;
}

// --- datagrams -----------------------------------------------------------------------------

bool CPrimaryLinkManager::OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data,
                                     size_t length) {
    if (!data || length == 0) return false;
    // Only a lone '~' is a request; a longer one is offered to the links below.
    if (data[0] == '~' && length == 1) {
        AnswerCookieRequest(ipNet, port);
        return true;
    }
    // One without a valid cookie is not taken: the socket counts it as dropped.
    if (data[0] == '^' && length > 5) return OnCookieDatagram(ipNet, port, data, length);
    const std::vector<CPrimaryLink*> links = m_links;
    for (CPrimaryLink* link : links) {
        bool keep = true;
        // The first link that recognises the datagram takes it. It is deleted only after its call
        // has returned, and the walk ends there.
        if (!link->OnProbeAnswer(ipNet, port, data, length, keep)) continue;
        if (!keep) DeleteLink(link);
        return true;
    }
    return false;
}

// The ring runs backwards, so age n lies n places after the newest block. With the newest at 0 the
// step goes to kCookieBlocks - 1, the oldest, and the former newest becomes age 1.
void CPrimaryLinkManager::RotateCookies() {
    m_lastRotation = platform::NowMs();
    m_newestCookie = (m_newestCookie + kCookieBlocks - 1) % kCookieBlocks;
    auto& block = m_cookieBlocks[m_newestCookie];  // the oldest, refilled
    platform::RandomBytes(block.data(), block.size());
}

// Age 0 is the newest block. The cookie depends on the address but not on the port, and it is
// computed afresh for each check, so nothing has to be stored for an asker.
uint32_t CPrimaryLinkManager::CookieFor(size_t age, uint32_t ipNet) const {
    return HashValue32(m_cookieBlocks[(m_newestCookie + age) % kCookieBlocks].data(), ipNet);
}

void CPrimaryLinkManager::AnswerCookieRequest(uint32_t ipNet, uint16_t port) {
    const uint64_t now = platform::NowMs();
    size_t slot = kAnswerRing;
    for (size_t i = 0; i < kAnswerRing; ++i) {
        if (m_answered[i].used && m_answered[i].ip == ipNet) {
            slot = i;
            break;
        }
    }
    // The stored time isn't renewed for an ignored request, so an address that keeps asking still
    // gets an answer once per gap.
    if (slot != kAnswerRing && now - m_answered[slot].time < kCookieAnswerGapMs) return;
    if (slot == kAnswerRing) {
        // A new address replaces the entry that was put in longest ago. Repeated answers refresh
        // an entry's time but not its place in this order.
        slot = m_answerStart;
        m_answerStart = static_cast<uint8_t>((m_answerStart + kAnswerRing - 1) % kAnswerRing);
    }
    m_answered[slot] = {ipNet, now, true};
    uint8_t answer[5] = {'~'};
    PutU32(answer + 1, CookieFor(0, ipNet));
    m_origin.SendDatagram(1, ipNet, port, answer, sizeof answer);
}

bool CPrimaryLinkManager::OnCookieDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data,
                                           size_t length) {
    const uint32_t cookie = routed::U32At(data + 1);
    bool valid = false;
    // Accepting several ages keeps a cookie usable after rotations: with kValidCookieBlocks of 2,
    // for example, it would outlast one.
    for (size_t age = 0; age < kValidCookieBlocks; ++age) valid |= cookie == CookieFor(age, ipNet);
    if (!valid) return false;
    size_t at = 5;
    while (at < length) {
        const size_t size = data[at];
        // The record must end inside the datagram, after its length byte.
        if (size == 0 || size >= length - at) break;
        OnCookieRecord(ipNet, port, data + at + 1, size);
        at += 1 + size;
    }
    return true;
}

// Needs at least one byte. Each kind has its length checked before AdmitRoutedRequest, so a
// malformed record is dropped before admission, and nothing is changed or started until the sender
// is admitted.
void CPrimaryLinkManager::OnCookieRecord(uint32_t ipNet, uint16_t port, const uint8_t* record,
                                         size_t length) {
    CHostCache& cache = m_origin.HostCache();
    const uint32_t fold = FoldBytes(record, length);
    Host* sender = cache.Find(ipNet, false);
    if (!sender) return;
    const uint64_t now = platform::NowMs();
    const uint8_t kind = record[0];
    ByteReader r(record + 1, length - 1);
    if (kind == 'y') {
        if (length != 3) return;
        const uint16_t tcpPort = r.U16Le();
        // This record carries no id, so the clock in milliseconds stands in for one.
        if (!cache.AdmitRoutedRequest(sender, static_cast<uint32_t>(now), fold)) return;
        // Starting from the stored record keeps the fields the sender doesn't state. The UDP port
        // comes from the datagram's source, the TCP port from the record.
        HostRecord entry = cache.RecordOf(*sender);
        entry.udpPort = port;
        entry.tcpPort = tcpPort;
        entry.secondaryCapacity = 1;
        cache.EnterRecord(entry);
        return;
    }
    if (kind == 'z') {
        // The kind byte and four entries of 6 bytes, a 4-byte address and a 2-byte port; the exact
        // length lets the reads below go unchecked.
        if (length != 25) return;
        // Dividing the clock gives every list within one window of kHostListGapMs the same id.
        if (!cache.AdmitRoutedRequest(sender, static_cast<uint32_t>(now / kHostListGapMs), fold))
            return;
        for (int i = 0; i < 4; ++i) {
            uint32_t ip;
            const std::span<const uint8_t> bytes = r.Bytes(4);
            std::memcpy(&ip, bytes.data(), 4);
            const uint16_t udp = r.U16Le();
            // Both fields have been read by now, so skipping an entry leaves the reader at the
            // start of the next.
            if (IsBlockedConnectTarget(ip, udp)) continue;
            if (Host* host = cache.Find(ip, false)) host->udpPort = udp;
        }
        return;
    }
    if (length < 5) return;
    const uint32_t routedId = r.U32Le();
    // Both search kinds need at least 8 bytes: the kind, the 4-byte id and three more.
    const bool searchKind = ((kind == 's' && length > 7) || (kind == 't' && length >= 8));
    const bool hashKind = (kind == 'u' || kind == 'v') && length == 23;
    const bool listingKind = kind == 'n' && length == 5;
    if (!searchKind && !hashKind && !listingKind) return;
    if (!cache.AdmitRoutedRequest(sender, routedId, fold)) return;
    // Set only after admission, so that later use of the record finds the port this request came
    // from.
    sender->udpPort = port;
    if (searchKind) {
        m_origin.SearchEngine().QueueKeywordSearch(0, ipNet, port, routedId, kind == 't',
                                                   record + 5, length - 5);
    } else if (hashKind) {
        m_origin.SearchEngine().QueueHashSearch(0, ipNet, port, routedId, kind == 'v', record + 5);
    } else if (IChannelManager* channels = services().channelManager) {
        // Without a channel manager an admitted listing request ends with no answer.
        channels->SendListingEntry(ipNet, port, routedId);
    }
}
