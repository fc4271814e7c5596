/*
 * Turns requests of the own user into traffic over whichever link the node's role gives it: the
 * datagram service for a primary, the uplink for a secondary. Request makes that choice for
 * messages, browses and whois, and through Negotiate for the transfer steps; callers hand it one
 * callable per role. Acknowledgements and rename notices choose the role themselves, while
 * searches and channels go to the objects that keep them. The context is read anew on each call
 * and nothing is queued here, so a request that finds no link is dropped.
 */
#include "peernet/PeerNetwork.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "chat/ChannelManager.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "peernet/AnswerRouter.h"
#include "peernet/ChannelListing.h"
#include "peernet/OwnSearches.h"
#include "peernet/PeerNetContext.h"
#include "peernet/PrimaryUplink.h"

namespace {
// Both the name put in the network lists and the beginning OwnsUser looks for, so that a listed
// name passes its test.
constexpr std::string_view kNetworkPrefix = "Tulgo";
constexpr char kNotConnectedJoinText[] = "Tulgo is not connected to the peer network";
}  // namespace

void ParseUserAddress(std::string_view text, uint32_t& ipNet, uint16_t& port) {
    ipNet = 0;
    port = 0;
    uint32_t value = 0, p = 0;
    if (text.size() != 18 || !ParseHexU32(text.substr(6, 8), value) ||
        !ParseHexU32(text.substr(14, 4), p))
        return;
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::memcpy(&ipNet, b, 4);
    port = static_cast<uint16_t>(p);
}

// ---- Searches ---------------------------------------------------------------------------------

void CPeerNetwork::Search(std::optional<std::string_view> network, uint32_t searchId,
                          uint32_t filter, std::string_view text1, std::string_view text2) {
    // Running is not tested here, unlike in Request: the call reaches ownSearches in a stopped
    // context too.
    if (CPeerNetContext::IsOurs(network))
        Context().ownSearches->Search(searchId, filter, text1, text2);
}

void CPeerNetwork::CancelSearch(std::optional<std::string_view> network, uint32_t searchId) {
    if (CPeerNetContext::IsOurs(network)) Context().ownSearches->Cancel(searchId);
}

// ---- Requests to other users ------------------------------------------------------------------

template <class OnPrimary, class OnSecondary>
void CPeerNetwork::Request(std::string_view network, OnPrimary&& primary, OnSecondary&& secondary) {
    // Runs at most one of the two callables, and before it returns, which is why callers may
    // capture their arguments by reference.
    CPeerNetContext& ctx = Context();
    if (!ctx.running || !CPeerNetContext::IsOurs(network)) return;
    if (ctx.primary) {
        // A primary without its datagram service sends nothing; it does not fall back to the
        // uplink.
        if (ctx.udp) primary(*ctx.udp);
    } else if (ctx.uplink) {
        secondary(*ctx.uplink);
    }
}

void CPeerNetwork::SendPrivateMessage(std::string_view network, std::string_view user,
                                      std::string_view text) {
    Request(
        network,
        [&](IUdpRequestService& udp) {
            udp.SendPrivateMessage(Context().FormatUserId(), network, user, text);
        },
        [&](CPrimaryUplink& uplink) { uplink.SendPrivateMessage(network, user, text); });
}

void CPeerNetwork::Browse(std::string_view network, std::string_view user) {
    const uint16_t own = Context().userIdSuffix;
    Request(
        network, [&](IUdpRequestService& udp) { udp.Browse(own, network, user); },
        [&](CPrimaryUplink& uplink) { uplink.Browse(network, user); });
}

void CPeerNetwork::CancelBrowse(std::string_view network, std::string_view user) {
    // No handle is kept from Browse, so the cancel has to name the same network and user again.
    const uint16_t own = Context().userIdSuffix;
    Request(
        network, [&](IUdpRequestService& udp) { udp.CancelBrowse(own, network, user); },
        [&](CPrimaryUplink& uplink) { uplink.CancelBrowse(network, user); });
}

void CPeerNetwork::Whois(std::string_view network, std::string_view user) {
    const uint16_t own = Context().userIdSuffix;
    Request(
        network, [&](IUdpRequestService& udp) { udp.Whois(own, network, user); },
        [&](CPrimaryUplink& uplink) { uplink.SendWhois(network, user); });
}

// Returns 1 once the acknowledgement was handed to a link, which does not mean it arrived, and 0
// when stopped, for another network, for an unknown message number or without a link.
int CPeerNetwork::AcknowledgeMessage(std::string_view network, std::string_view user,
                                     uint32_t messageId, std::string_view status) {
    CPeerNetContext& ctx = Context();
    if (!ctx.running || !CPeerNetContext::IsOurs(network)) return 0;
    const uint8_t* id = ctx.answers->FindMessageId(messageId);
    if (!id) return 0;
    if (ctx.primary) {
        if (!ctx.udp) return 0;
        ctx.udp->AcknowledgeMessage(network, user, id, status);
        return 1;
    }
    if (!ctx.uplink) return 0;
    ctx.uplink->AcknowledgeMessage(network, user, id, status);
    return 1;
}

void CPeerNetwork::SendRenameNotices(
    const std::string& previousUser, const std::string& currentUser,
    const std::vector<std::pair<std::string, std::string>>& peers) {
    CPeerNetContext& ctx = Context();
    if (ctx.primary) {
        // A primary sends one notice per peer, straight to the address in the peer's network text.
        // Peers whose text gives no address or port are passed over.
        for (const auto& [user, network] : peers) {
            uint32_t ip = 0;
            uint16_t port = 0;
            ParseUserAddress(network, ip, port);
            if (ctx.udp && ip != 0 && port != 0)
                ctx.udp->SendRenameNotice(ip, port, user, previousUser, currentUser);
        }
    } else if (ctx.uplink) {
        std::vector<CPrimaryUplink::RenamePeer> list;
        // A secondary sends one message for the whole list. Peers without a readable address stay
        // in it with 0 and 0, and the new name is not passed along.
        for (const auto& [user, network] : peers) {
            CPrimaryUplink::RenamePeer peer{user};
            ParseUserAddress(network, peer.ip, peer.port);
            list.push_back(std::move(peer));
        }
        ctx.uplink->SendRename(previousUser, list);
    }
}

// ---- Transfer negotiation ---------------------------------------------------------------------

template <class Fill, class OnSecondary>
void CPeerNetwork::Negotiate(TransferNegotiation::Subtype subtype, std::string_view network,
                             std::string_view user, std::string_view path, Fill&& fill,
                             OnSecondary&& secondary) {
    Request(
        network,
        [&](IUdpRequestService& udp) {
            const std::string own = Context().FormatUserId();
            TransferNegotiation m;
            m.subtype = subtype;
            m.network = network;
            m.peerUser = user;
            m.path = path;
            m.ownUser = own;
            // Runs only on the primary's path, after the common fields are set. A value the
            // secondary must send too has to be given to its own callable as well.
            fill(m);
            udp.SendTransferMessage(m);
        },
        secondary);
}

// Where the other user connects: this user's address and listening port.
void CPeerNetwork::FillOwnAddress(TransferNegotiation& m) const {
    m.ip = Context().GetOwnIp();
    m.tcpPort = Context().TcpListenPort();
}

void CPeerNetwork::AcceptUpload(std::string_view network, std::string_view user,
                                std::string_view path) {
    Negotiate(
        TransferNegotiation::AcceptUpload, network, user, path,
        [&](TransferNegotiation& m) { FillOwnAddress(m); },
        [&](CPrimaryUplink& uplink) { uplink.AcceptUpload(network, user, path); });
}

void CPeerNetwork::ReportUploadQueued(std::string_view network, std::string_view user,
                                      std::string_view path, int position) {
    // Without the clamp a position of -1 would go out as 4294967295; here it becomes 0.
    const uint32_t at = static_cast<uint32_t>(std::max(0, position));
    Negotiate(
        TransferNegotiation::ReportQueued, network, user, path,
        [&](TransferNegotiation& m) { m.position = at; },
        [&](CPrimaryUplink& uplink) { uplink.ReportUploadQueued(network, user, path, at); });
}

// A primary sends the reason as text, a secondary passes the bare code on. Code 0x20003 gives
// "Busy (3 in queue)", which ParseBusyReason reads back as position 3. A code outside 0x20000 to
// 0x2FFFF gives "File not shared", so the two texts must keep their forms.
void CPeerNetwork::RefuseUpload(std::string_view network, std::string_view user,
                                std::string_view path, uint32_t code) {
    // A code 0x2nnnn says the upload is queued behind nnnn others.
    const std::string reason = code >= 0x20000 && code <= 0x2FFFF
                                   ? "Busy (" + std::to_string(code & 0xFFFF) + " in queue)"
                                   : std::string("File not shared");
    Negotiate(
        TransferNegotiation::RefuseUpload, network, user, path,
        [&](TransferNegotiation& m) { m.reason = reason; },
        [&](CPrimaryUplink& uplink) { uplink.RefuseUpload(network, user, path, code); });
}

void CPeerNetwork::RequestPush(std::string_view network, std::string_view user,
                               std::string_view path) {
    Negotiate(
        TransferNegotiation::RequestPush, network, user, path,
        [&](TransferNegotiation& m) { FillOwnAddress(m); },
        [&](CPrimaryUplink& uplink) { uplink.RequestPush(network, user, path); });
}

void CPeerNetwork::RequestDownload(std::string_view network, std::string_view user,
                                   std::string_view path, int mayQueue) {
    // Goes only into the primary's datagram; the uplink's call does not take it.
    const uint16_t connectionType = static_cast<uint16_t>(Context().connectionType);
    Negotiate(
        TransferNegotiation::RequestDownload, network, user, path,
        [&](TransferNegotiation& m) {
            m.connectionType = connectionType;
            m.mayQueue = mayQueue != 0;
        },
        [&](CPrimaryUplink& uplink) {
            uplink.RequestDownload(network, user, path, mayQueue != 0);
        });
}

void CPeerNetwork::OnUploadStatusChanged() {
    CPeerNetContext& ctx = Context();
    // Only a secondary reports a change, to the primary above it; as a primary the call does
    // nothing.
    if (ctx.running && !ctx.primary && ctx.uplink)
        ctx.uplink->SendAvailability(ctx.AvailabilityText());
}

void CPeerNetwork::OnListenPortChanged() {
    CPeerNetContext& ctx = Context();
    if (ctx.running && !ctx.primary && ctx.uplink) ctx.uplink->SendLogin();
}

// ---- Channels ---------------------------------------------------------------------------------

int CPeerNetwork::GetChannelHostState(std::string_view) {
    // The answers are 2 when stopped, 0 for a secondary, 3 for a primary that hosts already and 1
    // for one that does not, which includes a primary without a channel manager.
    const CPeerNetContext& ctx = Context();
    if (!ctx.running) return 2;
    if (!ctx.primary) return 0;  // a secondary cannot host
    IChannelManager* channels = services().channelManager;
    return channels && channels->IsHosting() ? 3 : 1;
}

// On success name comes back with the host address appended; on failure it is unchanged, and that
// is the caller's only sign. The length limit applies to the bare name, before the address is
// added.
void CPeerNetwork::HostChannel(std::string_view network, std::string& name) {
    const CPeerNetContext& ctx = Context();
    IChannelManager* channels = services().channelManager;
    if (!ctx.IsRunningPrimary() || !CPeerNetContext::IsOurs(network) || !channels ||
        name.size() > kMaxHostedChannelName)
        return;
    if (!channels->HostChannel(name)) return;
    // The own window joins through the loopback address.
    name += FormatChannelHost(htonl(0x7F000001), ctx.TcpListenPort());
}

void CPeerNetwork::SendChannelText(const ChannelLine& line) {
    IChannelManager* channels = services().channelManager;
    if (Context().running && CPeerNetContext::IsOurs(line.network) && channels)
        channels->SendText(line.channel, line.text);
}

void CPeerNetwork::JoinChannel(std::string_view network, std::string_view channel,
                               std::string_view login) {
    // A join for another network ends without a word. One for this network that cannot be tried is
    // reported as failed, provided there is a master delivery to report it to.
    if (!CPeerNetContext::IsOurs(network)) return;
    IChannelManager* channels = services().channelManager;
    if (Context().running && channels) {
        channels->JoinChannel(channel, login);
    } else if (IMasterDelivery* master = services().masterDelivery) {
        master->OnChannelJoinFailed(
            {.network = network, .channel = channel, .reason = kNotConnectedJoinText});
    }
}

int CPeerNetwork::PartChannel(std::string_view network, std::string_view channel) {
    IChannelManager* channels = services().channelManager;
    if (!Context().running || !CPeerNetContext::IsOurs(network) || !channels) return 0;
    return channels->PartChannel(channel);
}

void CPeerNetwork::RefreshChannelList(std::string_view network) {
    if (CPeerNetContext::IsOurs(network)) Context().channelListing->RefreshForUser();
}

// ---- Network texts ----------------------------------------------------------------------------

std::string CPeerNetwork::GetOwnName(std::string_view) {
    return Context().screenName;
}

// Adds to names without clearing it, so one list can be filled by several networks; the result is
// the number added. State 2 is the only one that counts as connected.
size_t CPeerNetwork::ListConnectedNetworks(std::vector<std::string>& names) {
    if (Context().ConnectionState() != 2) return 0;
    names.emplace_back(kNetworkPrefix);
    return 1;
}

size_t CPeerNetwork::ListOfflineNetworks(std::vector<std::string>& names) {
    // The exact opposite of the test in ListConnectedNetworks, so that for a given state the name
    // belongs to one list and not to both.
    if (Context().ConnectionState() == 2) return 0;
    names.emplace_back(kNetworkPrefix);
    return 1;
}

size_t CPeerNetwork::ListAllNetworks(std::vector<std::string>& names) {
    names.emplace_back(kNetworkPrefix);
    return 1;
}

bool CPeerNetwork::OwnsUser(std::string_view network) {
    // A case-sensitive prefix test, so a longer text that begins with the name counts too, while
    // an empty one does not.
    return network.starts_with(kNetworkPrefix);
}
