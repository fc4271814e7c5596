/*
 * Answers the engine parts' questions from one shared state, and passes their traffic on. Most
 * answers depend on the mode: zero while stopped, the own values on a primary, the uplink's on a
 * secondary. Outgoing datagrams go to the queue or, for the own address, back to the dispatch
 * through the event loop; routed packets coming in are split by their kind letter among cache,
 * channel listing and search. The part pointers are set from outside, and many are used without a
 * null test, so they must be in place before the calls that need them.
 */
#include "peernet/PeerNetContext.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "chat/ChannelManager.h"
#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "net/MasterDelivery.h"
#include "peernet/AnswerRouter.h"
#include "peernet/ChannelListing.h"
#include "peernet/OwnSearches.h"
#include "peernet/PeerDatagramSocket.h"
#include "peernet/PrimaryLinkManager.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/ProtocolTables.h"
#include "peernet/SecondaryRegistry.h"
#include "platform/EventLoop.h"
#include "transfers/TransferServices.h"

namespace {

// A routed hash search: the kind letter, the two filter bytes and the hash.
constexpr size_t kRoutedHashBody = 19;

// Addresses that say nothing about where others reach us.
bool IsPrivateOrLocal(uint32_t ipNet) {
    const uint32_t h = ntohl(ipNet);
    const uint32_t a = h >> 24, b = (h >> 16) & 0xFF;
    return a == 0 || h == 0xFFFFFFFFu || a == 10 || (a == 172 && b >= 16 && b <= 31) ||
           (a == 169 && b == 254) || (a == 192 && b == 168) || (h >> 8) == 0x7F0000;
}

}  // namespace

std::string ReportedAvailability(std::string_view text) {
    const std::string_view word = kClientWord;
    if (text.empty()) return std::string(word);
    std::string_view end = text;
    // Shortens just the view used for the test; a text that passes is returned with its
    // parenthesis. One parenthesis is removed at most.
    if (end.ends_with(')')) end.remove_suffix(1);
    if (end.ends_with(word)) return std::string(text);
    return std::string(text) + " " + std::string(word);
}

CPeerNetContext::CPeerNetContext() = default;

CPeerNetContext::~CPeerNetContext() = default;

std::string CPeerNetContext::FormatUserId() const {
    // With the default values this gives "User_0".
    return screenName + "_" + std::to_string(userIdSuffix);
}

bool CPeerNetContext::IsOurs(std::optional<std::string_view> network) {
    // A case-sensitive prefix test, so "Tulgo Peer Network" passes, as do a missing and an empty
    // text.
    return !network || network->empty() || network->starts_with("Tulgo");
}

uint32_t CPeerNetContext::GetOwnIp() const {
    if (!running) return 0;
    if (primary) return ownIp;
    // A secondary is reached through its primary, so the address is that of the uplink's far end.
    return uplink ? uplink->GetRemoteIp() : 0;
}

uint16_t CPeerNetContext::GetOwnPort() const {
    if (!running) return 0;
    if (primary) return UdpBoundPort();
    return uplink ? uplink->PrimaryUdpPort() : 0;
}

int CPeerNetContext::ConnectionState() const {
    if (!running) return 0;
    if (primary) return links->CountNegotiated() > 0 ? 2 : 1;
    return uplink && uplink->IsNegotiated() ? 2 : 1;
}

int CPeerNetContext::GetFreeLinkSlots() const {
    // The count is made signed before the subtraction, so a surplus turns negative and is clamped:
    // capacity 7 with 8 links gives -1, then 0. It is read before running is tested, so links must
    // be set even while stopped.
    const int count = static_cast<int>(links->LinkCount());
    return running ? std::max(0, tier.linkCapacity - count) : 0;
}

int CPeerNetContext::FreeLinkAcceptSlots() const {
    const int count = static_cast<int>(links->LinkCount());
    // Measured against the accept limit, not the advertised capacity: in the default tier 7 links
    // leave 0 advertised slots but 1 to accept.
    return running ? std::max(0, tier.linkAcceptLimit - count) : 0;
}

int CPeerNetContext::GetFreeSecondarySlots() const {
    const int attached = static_cast<int>(secondaries->Count());
    return running ? std::max(0, tier.secondaryCapacity - attached) : 0;
}

std::string CPeerNetContext::AvailabilityText() const {
    ITransferManager* transfers = services().transferManager;
    return ReportedAvailability(transfers ? transfers->UploadSlotsText() : std::string());
}

void CPeerNetContext::SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                                   size_t n) {
    // What a receiver would drop is not sent, not even to the own address.
    if (!running || n == 0 || n > kMaxDatagramPayload) return;
    if (IsOwnAddress(ipNet, port)) {
        PostToSelf(ipNet, port, data, n);
        return;
    }
    QueueDatagram(priority, ipNet, port, data, n);
}

bool CPeerNetContext::IsOwnAddress(uint32_t ipNet, uint16_t port) const {
    // Port 0 is ruled out first, so that it can't match a bound port reported as 0.
    return primary && port != 0 && ipNet == ownIp && port == UdpBoundPort();
}

void CPeerNetContext::PostToSelf(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n) {
    if (!dispatch) return;
    // The weak pointer expires with the context, which turns a job still queued then into a no-op.
    // The bytes are copied because the caller's buffer need not last until the loop runs the job.
    std::weak_ptr<int> alive = m_alive;
    auto job = [receiver = dispatch, alive, ipNet, port,
                bytes = std::vector<uint8_t>(data, data + n)] {
        if (alive.lock()) receiver->OnDatagram(ipNet, port, bytes.data(), bytes.size());
    };
    // Later, from the loop: the sender (the search engine's flush) is still at work.
    if (platform::EventLoop* loop = platform::MainLoop()) {
        loop->Post(std::move(job));
    } else {
        // With no event loop the datagram is delivered inside the sender's own call.
        job();
    }
}

void CPeerNetContext::SendHostAnnouncement(const uint8_t* records, size_t n) {
    if (!IsRunningPrimary()) return;
    // Leaves zeroed room for the routed header, which SendRouted fills in; the kind letter then
    // sits at offset 17, with the records behind it.
    std::vector<uint8_t> packet(kRoutedHeaderSize);
    packet.push_back('B');
    packet.insert(packet.end(), records, records + n);
    SendRouted(packet.data(), packet.size());
}

void CPeerNetContext::OnRoutedPacket(const uint8_t* packet, size_t length) {
    // The length must exceed the header, or there would be no kind byte to read.
    if (!IsRunningPrimary() || !packet || length <= kRoutedHeaderSize) return;
    ByteReader header(packet, kRoutedHeaderSize);
    uint32_t querierIp = 0;
    // Copied raw, so the address stays in network order, while the ports and the id are
    // little-endian.
    std::memcpy(&querierIp, header.Bytes(4).data(), 4);
    const uint16_t querierPort = header.U16Le();
    header.Skip(2);  // the querier's TCP port
    const uint32_t routedId = header.U32Le();
    const uint8_t kind = packet[kRoutedHeaderSize];
    const uint8_t* body = packet + kRoutedHeaderSize + 1;
    const size_t bodyLength = length - kRoutedHeaderSize - 1;
    switch (kind) {
        case 'B':
            hostCache->ImportRecords(body, bodyLength);
            break;
        case 'N':
            channelListing->AnswerQuery(querierIp, querierPort, routedId);
            break;
        case 'S':
        case 'T':
            // 'S' and 'T' differ just in the flag passed on, as do 'U' and 'V' below.
            search->QueueKeywordSearch(0, querierIp, querierPort, routedId, kind == 'T', body,
                                       bodyLength);
            break;
        case 'U':
        case 'V':
            // Exactly the filter bytes and the hash: a shorter body would be read past.
            if (length - kRoutedHeaderSize != kRoutedHashBody) break;
            search->QueueHashSearch(0, querierIp, querierPort, routedId, kind == 'V', body);
            break;
        default:
            break;
    }
}

void CPeerNetContext::OnRoutedHeld(uint32_t routedId, const RoutedRefusal& why) {
    if (ownSearches) ownSearches->OnRoutedHeld(routedId, why);
}

void CPeerNetContext::OnRoutedReleased(uint32_t routedId) {
    if (ownSearches) ownSearches->OnRoutedReleased(routedId);
}

void CPeerNetContext::LearnOwnIp(uint32_t ipNet, bool forced) {
    // Address 0 is turned away here, which frees 0 to mean "no candidate". A report of the present
    // address also ends here and leaves the count untouched.
    if (IsPrivateOrLocal(ipNet) || ipNet == ownIp) return;
    if (!forced) {
        if (ipNet == m_ownIpCandidate) {
            ++m_ownIpRepeats;
        } else {
            m_ownIpCandidate = ipNet;
            m_ownIpRepeats = 0;
        }
        // The first report sets the count to 0, the next three raise it to 3, so the fourth
        // passes. A different public address in between starts over.
        if (m_ownIpRepeats < 3) return;
    }
    ownIp = ipNet;
    m_ownIpCandidate = 0;
    m_ownIpRepeats = 0;
    // Comes after ownIp is written, so anything that asks for the address during the call gets the
    // new one.
    if (ITransferManager* transfers = services().transferManager) transfers->NotifyPeersOfRename();
}

size_t CPeerNetContext::UserInfo(uint16_t ownerId, uint8_t* out, size_t max) const {
    // An id other than the own one is looked up among the secondaries.
    if (ownerId != userIdSuffix) return secondaries->GetUserInfo(ownerId, out, max);
    std::vector<uint8_t> info;
    ByteWriter w(info);
    uint8_t ip[4];
    std::memcpy(ip, &ownIp, sizeof ip);
    w.Bytes(ip);
    w.CText(FormatUserId());
    w.CText(AvailabilityText());
    // All or nothing: when the address and both texts don't fit, out is left unwritten and 0 is
    // returned.
    if (info.size() > max) return 0;
    std::memcpy(out, info.data(), info.size());
    return info.size();
}

void CPeerNetContext::RefreshChannelListing() {
    channelListing->RefreshForSecondary();
}

void CPeerNetContext::SetUserIdSuffix(uint16_t id) {
    userIdSuffix = id;
    // The id is stored first, so that the info sent again can carry the new one.
    if (IChannelManager* channels = services().channelManager) channels->ResendOwnInfo();
}

void CPeerNetContext::MakeSearchResult(const uint8_t* datagram, size_t length, uint32_t ip,
                                       uint16_t port, uint32_t searchId) {
    COwnSearches::DeliverResult(datagram, length, ip, port, searchId);
}

void CPeerNetContext::MakeBrowseEntry(const uint8_t* data, size_t length, std::string_view network,
                                      std::string_view user) {
    DeliverToOwnUser(
        peermsg::BrowsePage{.network = network, .user = user, .entry = {data, length}});
}

uint32_t CPeerNetContext::RememberMessageId(const uint8_t* messageId) {
    return answers->RememberMessageId(messageId);
}

void CPeerNetContext::OnUplinkStatusChanged() {
    if (IMasterDelivery* delivery = services().masterDelivery) delivery->RefreshServersStatus();
}
