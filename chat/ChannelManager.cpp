/*
 * Runs both halves of channel chat: the channels this user has joined and the one channel hosted
 * for others. JoinChannel opens the first kind of connection and AcceptMember takes the second;
 * joining the own channel puts one TCP connection on both lists, an end on each. A connection that
 * has ended stays listed, passed over by Members and JoinedChannels, until Sweep destroys it, so
 * pointers from those two hold only until the next sweep or reset. Tick needs regular calls: it
 * drops lapsed bans and closes the hosted channel once the host's own user is missing.
 */
#include "chat/ChannelManager.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>

#include "chat/ChannelCommands.h"
#include "chat/ChannelMemberConnection.h"
#include "chat/HostedMemberConnection.h"
#include "core/Util.h"
#include "net/LocalBinding.h"
#include "net/NetText.h"
#include "net/Network.h"
#include "peernet/PeerNetEngine.h"
#include "peernet/UdpRequestService.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

using namespace chanframe;

namespace {

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order
constexpr char kPeerNetwork[] = "Tulgo";
// RecordLoginAttempt uses these as two limits on one address: the fifth attempt within 30 seconds
// is turned away, and so is the sixteenth within ten minutes.
constexpr uint64_t kLoginShortMs = 30000;
constexpr uint64_t kLoginLongMs = 600000;
constexpr size_t kLoginShortCount = 5;
constexpr size_t kLoginLongCount = 16;

// Characters below 32 become blanks.
std::string Blanked(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Both sides are given the same network name, so only the two ids can make a difference. Bans and
// rename notices use this test, while channel names and FindMember compare exactly.
bool SameChannelUser(std::string_view a, std::string_view b) {
    return SameUser(kPeerNetwork, kPeerNetwork, a, b);
}

// --- the engine's side --------------------------------------------------------------------------

bool CEngineChannelSide::IsRunningPrimary() const {
    return m_engine.IsRunning() && m_engine.IsPrimary();
}

uint16_t CEngineChannelSide::OwnTcpPort() const {
    return m_engine.TcpListenPort();
}

MemberOwnInfo CEngineChannelSide::OwnInfo() const {
    return {.connectionType = m_engine.Context().ConnectionType(),
            .ip = m_engine.GetOwnIp(),
            .port = m_engine.GetOwnPort(),
            .files = m_engine.OwnShares().FileCount(),
            .userId = m_engine.FormatUserId()};
}

void CEngineChannelSide::SendListing(uint32_t ipNet, uint16_t port, uint32_t queryId,
                                     uint32_t members, uint32_t limit, std::string_view name,
                                     std::string_view topic) {
    // Without a UDP service the listing is dropped and the caller isn't told.
    if (IUdpRequestService* udp = m_engine.UdpRequests())
        udp->SendChannelListing(ipNet, port, queryId, members, limit, OwnTcpPort(), name, topic);
}

// --- bans ---------------------------------------------------------------------------------------

bool ChannelBan::Matches(std::string_view user, uint32_t ipNet) const {
    // Either half is enough: a banned user matches from a new address, and a banned address
    // matches under another id.
    if (SameChannelUser(userId, user)) return true;
    const uint32_t ip = ntohl(ipNet);
    for (const Address& a : addresses) {
        const int bits = std::clamp(a.maskBits, 16, 32);
        const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
        if ((ntohl(a.ipNet) & mask) == (ip & mask)) return true;
    }
    return false;
}

// --- the manager --------------------------------------------------------------------------------

CChannelManager::CChannelManager(IChannelEngine& engine) : m_engine(engine) {}

// The connections are ended here, in the body, while every field still exists; left to the
// destruction of the fields, their callbacks could reach a list or a setting that is already gone.
CChannelManager::~CChannelManager() {
    ResetHostedChannel();
    DropJoinedChannels();
}

void CChannelManager::Reset() {
    ResetHostedChannel();
    DropJoinedChannels();
}

// A joined connection's end is delivered to the main window, whose windows may call the manager
// back: the list is emptied before any of them goes.
void CChannelManager::DropJoinedChannels() {
    std::vector<std::unique_ptr<CChannelMemberConnection>> going;
    going.swap(m_joined);
}

void CChannelManager::ResetHostedChannel() {
    // Cleared before the members go, since it points at one of them.
    m_configLoad = nullptr;
    // The list is emptied first: a going member's part is recorded, but no frame goes out.
    std::vector<std::unique_ptr<CHostedMemberConnection>> going;
    going.swap(m_members);
    for (auto& member : going)
        if (member->Joined() && !member->Gone()) RecordPart(*member);
    going.clear();
    m_userLimit = 0;
    m_name.clear();
    m_topic.clear();
    m_motd.clear();
    m_rawMotd.clear();
    m_logins.clear();
    // Bans, part records and login attempts are left alone by the reset, so they carry over to the
    // next hosted channel.
    m_settings.Reset();
}

void CChannelManager::Tick() {
    Sweep();
    const uint64_t now = platform::NowMs();
    // An expiry of 0 marks a ban without an end, which this never removes.
    m_bans.remove_if([now](const ChannelBan& b) { return b.expiry != 0 && b.expiry < now; });
    std::erase_if(m_loginAttempts, [now](const auto& entry) {
        const auto& ticks = entry.second.ticks;
        // The ticks run from the newest to the oldest, so the front one tells whether the address
        // has been quiet for ten minutes. By then neither login limit could still count anything,
        // and the entry only takes up memory.
        return ticks.empty() || now - ticks.front() >= kLoginLongMs;
    });
    for (CChannelMemberConnection* joined : JoinedChannels()) joined->Tick();
    for (CHostedMemberConnection* member : Members()) member->Tick();
    // Looked at after the members' own ticks, which may have ended the host's connection. A
    // channel without a live member of the own level is reset, and that includes one just hosted
    // whose own user hasn't connected by this tick.
    if (IsHosting()) {
        const auto members = Members();
        const bool hostPresent = std::any_of(members.begin(), members.end(), [](auto* m) {
            return m->Level() == CHostedMemberConnection::kOwnLevel;
        });
        if (!hostPresent) ResetHostedChannel();
    }
}

// A snapshot, so a loop over it isn't disturbed when a member ends or the list changes under it.
// Callers still logging in are included; where that matters, Joined is asked as well.
std::vector<CHostedMemberConnection*> CChannelManager::Members() const {
    std::vector<CHostedMemberConnection*> live;
    live.reserve(m_members.size());
    for (const auto& m : m_members)
        if (!m->Gone()) live.push_back(m.get());
    return live;
}

std::vector<CChannelMemberConnection*> CChannelManager::JoinedChannels() const {
    std::vector<CChannelMemberConnection*> live;
    for (const auto& c : m_joined)
        if (!c->Closed()) live.push_back(c.get());
    return live;
}

void CChannelManager::ScheduleSweep() {
    if (m_sweepPosted) return;
    // The posted call may run after the manager is destroyed. It holds only a weak reference to
    // m_alive, and tests that before it touches any field.
    std::weak_ptr<int> alive = m_alive;
    // The flag takes the result of the post: when it couldn't be queued, the flag stays false and
    // the next ended connection tries again. The wait for the main loop also means that a
    // connection reporting its end isn't destroyed inside that very call.
    m_sweepPosted = platform::PostToMainLoop([this, alive] {
        if (alive.expired()) return;
        m_sweepPosted = false;
        Sweep();
    });
}

namespace {

// Moves the entries that went out of the list, keeping the others' order.
template <class T, class Gone>
std::vector<std::unique_ptr<T>> TakeOut(std::vector<std::unique_ptr<T>>& list, Gone gone) {
    std::vector<std::unique_ptr<T>> out;
    auto keep = std::stable_partition(list.begin(), list.end(),
                                      [&](const std::unique_ptr<T>& e) { return !gone(*e); });
    std::move(keep, list.end(), std::back_inserter(out));
    list.erase(keep, list.end());
    return out;
}

}  // namespace

void CChannelManager::Sweep() {
    // Destroyed when the lists are whole again: their ends may call the manager back.
    auto members = TakeOut(m_members, [](const CHostedMemberConnection& m) { return m.Gone(); });
    auto joined = TakeOut(m_joined, [](const CChannelMemberConnection& c) { return c.Closed(); });
}

// --- joined channels ----------------------------------------------------------------------------

void CChannelManager::JoinChannel(std::string_view channel, std::string_view redirect) {
    // Each refusal goes to the main window with its reason; without a delivery target the join
    // fails silently.
    const auto refuse = [&](std::string_view reason) {
        if (IMasterDelivery* master = services().masterDelivery)
            master->OnChannelJoinFailed({.network = CChannelMemberConnection::kNetwork,
                                         .channel = channel,
                                         .reason = reason});
    };
    // A longer name would be cut, and the cut one names another host (a redirect's target may
    // be that long).
    if (channel.size() > CChannelMemberConnection::kMaxChannelText) return refuse(kNameTooLongText);
    uint32_t hostIp = 0;
    uint16_t hostPort = 0;
    if (!ParseChannelHost(channel, hostIp, hostPort)) return refuse(kNoHostText);
    // Closed connections don't count here, so a channel can be joined again before the sweep has
    // removed its old entry. A second join of a live one returns without a new connection and
    // without a failure report.
    const auto joined = JoinedChannels();
    for (CChannelMemberConnection* c : joined)
        if (c->Channel() == channel) return;
    if (joined.size() >= kMaxJoined) return refuse(kTooManyJoinedText);
    auto connection =
        std::make_unique<CChannelMemberConnection>(*this, channel, std::string(redirect));
    // The own channel: straight to the own listener, never through a proxy; the host knows its
    // own user by this connection's local end.
    const bool own = IsHosting() && hostIp == kLoopback && hostPort == m_engine.OwnTcpPort();
    CChannelMemberConnection& c = *connection;
    // Listed before it is started: IsOwnMemberSocket searches this list when the own listener
    // accepts the connection, and would not know the host's user otherwise. The reference taken
    // above stays good, because the move passes on the pointer and not the object.
    m_joined.push_back(std::move(connection));
    if (own) {
        const uint32_t listener = LocalBindAddress();
        c.StartOwn(listener != 0 ? listener : kLoopback, hostPort);
    } else if (!c.Start()) {
        m_joined.pop_back();
        refuse(kNoHostText);
    }
}

// Gives the number of live connections told to part; 0 means that the channel wasn't joined.
int CChannelManager::PartChannel(std::string_view channel) {
    int parted = 0;
    for (CChannelMemberConnection* c : JoinedChannels()) {
        if (c->Channel() != channel) continue;
        c->Part();
        ++parted;
    }
    return parted;
}

void CChannelManager::SendText(std::string_view channel, std::string_view text) {
    // An empty or overlong text is dropped whole, without a notice; it isn't cut.
    if (text.empty() || text.size() > kMaxSentText) return;
    for (CChannelMemberConnection* c : JoinedChannels()) {
        if (c->Channel() != channel) continue;
        c->SendLine(text);
        return;
    }
}

void CChannelManager::ResendOwnInfo() {
    for (CChannelMemberConnection* c : JoinedChannels()) c->SendOwnInfo();
}

void CChannelManager::OnMemberClosed(CChannelMemberConnection&) {
    ScheduleSweep();
}

// --- the hosted channel -------------------------------------------------------------------------

bool CChannelManager::HostChannel(std::string_view name) {
    if (name.empty() || !m_engine.IsRunningPrimary()) return false;
    // Hosting the same name again is a success that leaves members, topic and settings as they
    // are. Another name ends the present channel first.
    if (IsHosting() && name == m_name) return true;
    ResetHostedChannel();
    // The name and the limit are set after the reset, which clears both.
    SetName(name);
    m_userLimit = kStartLimit;
    return true;
}

void CChannelManager::SetTopic(std::string_view topic) {
    m_topic = std::string(topic.substr(0, kMaxTopic));
}

void CChannelManager::SetName(std::string_view name) {
    m_name = Blanked(name.substr(0, kMaxNameText));
}

void CChannelManager::SetMotd(std::string_view raw) {
    m_rawMotd = std::string(raw.substr(0, kMaxMotd));
    m_motd.clear();
    // Each typed backslash and "n" becomes CR LF, two characters for two, so the result is as long
    // as the raw text and keeps within the same cap: "hi\nyou" is 7 characters before and 7 after.
    // A lone backslash at the end is copied as it stands. The raw form is kept beside the expanded
    // one.
    for (size_t i = 0; i < m_rawMotd.size(); ++i) {
        if (m_rawMotd.compare(i, 2, "\\n") == 0) {
            m_motd += "\r\n";
            ++i;
        } else {
            m_motd += m_rawMotd[i];
        }
    }
}

void CChannelManager::SendListingEntry(uint32_t ipNet, uint16_t port, uint32_t queryId) {
    const auto members = Members();
    // No answer goes out for a channel that is hidden or has no live member. The count sent takes
    // in callers still logging in.
    if (!IsHosting() || members.empty() || m_settings[chanset::SetChannelVisible] == 0) return;
    m_engine.SendListing(ipNet, port, queryId, static_cast<uint32_t>(members.size()), m_userLimit,
                         m_name, m_topic);
}

bool CChannelManager::IsOwnMemberSocket(platform::SocketHandle socket) const {
    uint32_t peerIp = 0;
    uint16_t peerPort = 0;
    if (!platform::PeerAddress(socket, peerIp, peerPort)) return false;
    for (CChannelMemberConnection* c : JoinedChannels()) {
        if (!c->IsOwnChannel() || c->Socket() == platform::kInvalidSocket) continue;
        uint32_t localIp = 0;
        uint16_t localPort = 0;
        if (platform::LocalAddress(c->Socket(), localIp, localPort) && localIp == peerIp &&
            localPort == peerPort)
            return true;
    }
    return false;
}

void CChannelManager::AcceptMember(platform::SocketHandle socket) {
    if (socket == platform::kInvalidSocket) return;
    // Swept before the snapshot below is taken, as a sweep would leave its pointers dangling.
    Sweep();
    const auto members = Members();
    uint32_t realIp = 0;
    uint16_t realPort = 0;
    bool refuse = !IsHosting() || members.size() >= m_userLimit ||
                  !platform::PeerAddress(socket, realIp, realPort);
    // The first member is the host's own user, by the local end of the connection this client
    // opened; no later one may be, and no other caller from a loopback address.
    const bool own = !refuse && IsOwnMemberSocket(socket);
    // The test refuses two cases at once: an empty channel with a caller who isn't the own user,
    // and an occupied one with a caller who is. The host therefore always holds the first place,
    // and others get in only after it.
    if (!refuse) refuse = members.empty() != own || (!own && IsBlockedConnectTarget(realIp, 1));
    if (!refuse) {
        size_t sameAddress = 0;
        for (CHostedMemberConnection* m : members) {
            if (m->RealIp() != realIp) continue;
            // While one caller from an address is still logging in, a second from there is
            // refused, so unfinished logins can't pile up. Joined members count up to
            // kMembersPerAddress; when that many are present, the next is refused.
            if (!m->Joined() || ++sameAddress >= kMembersPerAddress) refuse = true;
        }
    }
    if (refuse) {
        platform::CloseSocket(socket);
        return;
    }
    auto member = std::make_unique<CHostedMemberConnection>(*this);
    // Marked before the socket is adopted, so the member has its level from the start and Tick
    // finds the host present.
    if (own) member->MakeOwnUser();
    CHostedMemberConnection& m = *member;
    m_members.push_back(std::move(member));
    // The member is on the list while it adopts the socket, and is taken off again when that
    // fails.
    if (!m.AdoptSocket(socket)) m_members.pop_back();
}

void CChannelManager::OnMemberGone(CHostedMemberConnection& member, bool joined, bool kicked) {
    if (m_configLoad == &member) m_configLoad = nullptr;
    if (joined) {
        // The part is announced before the ban, so the others see the user leave before the notice
        // about it. A kicked member gets no short-stay ban on top.
        RecordPart(member);
        if (!kicked) ShortStayBan(member);
    }
    ScheduleSweep();
}

void CChannelManager::SendToAll(const HostFrame& frame) {
    for (CHostedMemberConnection* m : Members()) m->Send(frame);
}

uint8_t CChannelManager::FlagsFor(int level) const {
    // Both comparisons are strict, and the operator test comes first, so a level above both limits
    // shows only the operator flag. With limits of 100 and 50, level 100 is voiced and 101 is an
    // operator.
    if (level > m_settings[chanset::LevelDispOp]) return kOperator;
    if (level > m_settings[chanset::LevelDispVoice]) return kVoiced;
    return 0;
}

bool CChannelManager::CheckUserName(std::string_view userId, const CHostedMemberConnection* member,
                                    std::string& displayName) const {
    // The result is true when the full id stays as the display name, and false when it was
    // shortened.
    displayName = std::string(userId);
    // The id ends in three digits, an underscore and five digits.
    const size_t n = userId.size();
    // Nine characters are the tail, so a shorter id would leave no name in front of it.
    if (n < 10) return true;
    const std::string_view tail = userId.substr(n - 9);
    for (size_t i = 0; i < tail.size(); ++i)
        if (i == 3 ? tail[i] != '_' : !IsDigit(tail[i])) return true;
    for (const auto& other : m_members) {
        if (other.get() == member || other->Gone()) continue;
        const std::string& id = other->UserId();
        // Shortening drops the last six characters and must leave a name that no other live
        // member's id of this form would shorten to. "ann123_45678" becomes "ann123", unless
        // "ann123_99999" is present; then the full id is kept. The length is compared too, because
        // a longer id that merely begins the same shortens to something else.
        if (id.size() == n && id.compare(0, n - 6, userId.substr(0, n - 6)) == 0) return true;
    }
    displayName = std::string(userId.substr(0, n - 6));
    return false;
}

bool CChannelManager::IsBanned(std::string_view userId, uint32_t ipNet) const {
    return std::any_of(m_bans.begin(), m_bans.end(),
                       [&](const ChannelBan& b) { return b.Matches(userId, ipNet); });
}

void CChannelManager::SendUserList(CHostedMemberConnection& joiner) {
    for (CHostedMemberConnection* m : Members()) {
        // The joiner is left out, since AnnounceJoin sends its entry to everyone, and so are
        // callers whose login isn't finished.
        if (m == &joiner || !m->Joined()) continue;
        joiner.Send(UserEntry{.userId = m->UserId(),
                              .ip = m->Ip(),
                              .port = m->Port(),
                              .connectionType = m->ConnectionType(),
                              .files = m->Files(),
                              .flags = FlagsFor(m->Level())});
    }
}

void CChannelManager::SendMotd(CHostedMemberConnection& member) {
    // A text of two bytes or less, such as a single line break, isn't sent.
    if (m_motd.size() > 2) member.Send(chanframe::Motd{.text = m_motd});
}

void CChannelManager::AnnounceJoin(CHostedMemberConnection& member) {
    const UserJoinedIp entry{.userId = member.UserId(),
                             .ip = member.Ip(),
                             .port = member.Port(),
                             .connectionType = member.ConnectionType(),
                             .files = member.Files(),
                             .flags = FlagsFor(member.Level()),
                             .realIp = member.RealIp()};
    const HostFrame withIp = HostFrame::Of(entry);
    const HostFrame without = HostFrame::Of(UserJoined{.userId = entry.userId,
                                                       .ip = entry.ip,
                                                       .port = entry.port,
                                                       .connectionType = entry.connectionType,
                                                       .files = entry.files,
                                                       .flags = entry.flags});
    const int joinIps = m_settings[chanset::LevelViewJoinIps];
    // Each form is built once and shared by its receivers. Only members at or above the set level
    // get the one with the address the connection really comes from; the others get the one
    // without that field.
    for (CHostedMemberConnection* m : Members()) m->Send(m->Level() >= joinIps ? withIp : without);
    // A numbered channel of the host's own runs its saved configuration.
    if (member.Level() == CHostedMemberConnection::kOwnLevel) {
        const std::optional<unsigned> number = chancfg::AutoLoadNumber(m_name);
        // Run as if the host had typed it, and only after the join has gone out to all.
        if (number && chancfg::Exists(*number))
            ExecuteCommand(member, "/loadcfg " + std::to_string(*number));
    }
}

void CChannelManager::AnnounceInfoChange(std::string_view oldUserId, uint32_t oldIp,
                                         uint16_t oldPort, std::string_view userId, uint32_t ip,
                                         uint16_t port, uint16_t connectionType, uint32_t files,
                                         int level) {
    const std::string notice = std::string(oldUserId) + " is now known as " + std::string(userId);
    // Three cases: an unchanged id gives no notice; one that differs only in what SameChannelUser
    // ignores is told to members above the set level; a different user is told to everyone.
    if (SameChannelUser(oldUserId, userId)) {
        if (oldUserId != userId) {
            const HostFrame frame = HostFrame::Of(Notice{.text = notice});
            const int above = m_settings[chanset::LevelViewLongUserNameChanges];
            for (CHostedMemberConnection* m : Members())
                if (m->Level() > above) m->Send(frame);
        }
    } else {
        SendToAll(HostFrame::Of(Notice{.text = notice}));
    }
    // Sent in all three cases, also when only the address, the connection type or the file count
    // changed. The old id, address and port tell the receivers which entry to replace.
    SendToAll(HostFrame::Of(UserChanged{.oldUserId = oldUserId,
                                        .oldIp = oldIp,
                                        .oldPort = oldPort,
                                        .now = {.userId = userId,
                                                .ip = ip,
                                                .port = port,
                                                .connectionType = connectionType,
                                                .files = files,
                                                .flags = FlagsFor(level)}}));
}

void CChannelManager::RecordPart(const CHostedMemberConnection& member) {
    // The newest record is in front, so the ones dropped from the back are the oldest.
    m_parted.push_front({member.UserId(), member.Level(), member.RealIp()});
    // The oldest record gives way.
    while (m_parted.size() > kMaxPartRecords) m_parted.pop_back();
    SendToAll(HostFrame::Of(
        UserLeft{.userId = member.UserId(), .ip = member.Ip(), .port = member.Port()}));
}

void CChannelManager::ShortStayBan(const CHostedMemberConnection& member) {
    if (member.Level() >= m_settings[chanset::LevelOverrideSsb]) return;
    const uint64_t now = platform::NowMs();
    const uint64_t threshold = static_cast<uint64_t>(m_settings[chanset::SetSsbThreshSec]) * 1000;
    // The stay counts from when the connection was adopted, not from the end of the login. A
    // threshold of 0 turns the ban off, because no stay is shorter than that.
    if (now - member.AdoptTime() >= threshold) return;
    const int minutes = m_settings[chanset::SetSsbMin];
    const uint64_t expiry = now + static_cast<uint64_t>(minutes) * 60000;
    auto same = std::find_if(m_bans.begin(), m_bans.end(), [&](const ChannelBan& b) {
        return SameChannelUser(b.userId, member.UserId());
    });
    if (same != m_bans.end()) {
        // An existing ban is only ever lengthened: one without an end (0) stays so, and a later
        // expiry isn't pulled forward.
        if (same->expiry != 0 && same->expiry < expiry) same->expiry = expiry;
        const bool listed =
            std::any_of(same->addresses.begin(), same->addresses.end(),
                        [&](const ChannelBan::Address& a) { return a.ipNet == member.RealIp(); });
        // All 32 bits count, so only this one address is added and not its neighbours.
        if (!listed) same->addresses.push_back({member.RealIp(), 32});
    } else {
        m_bans.push_front({member.UserId(), expiry, {{member.RealIp(), 32}}});
    }
    // The notice goes to the first live member alone. That is the host's own user while connected,
    // as AcceptMember lets it in first and sweeps keep the order.
    const auto members = Members();
    if (!members.empty())
        members.front()->Send(Notice{.text = member.UserId() + " " +
                                             FormatDottedIPv4(member.RealIp()) + " banned " +
                                             std::to_string(minutes) + " minutes for short-stay."});
}

bool CChannelManager::RecordLoginAttempt(uint32_t realIp) {
    const uint64_t now = platform::NowMs();
    std::vector<uint64_t>& ticks = m_loginAttempts[realIp].ticks;
    // The attempt is entered before the tests, so refused ones count as well, and a caller who
    // keeps trying stays refused.
    ticks.insert(ticks.begin(), now);
    if (ticks.size() > kLoginLongCount) ticks.resize(kLoginLongCount);
    if (ticks.size() >= kLoginLongCount && now - ticks[kLoginLongCount - 1] < kLoginLongMs)
        return false;
    // The fifth newest tick gives the age of the last five attempts. With attempts at 0, 5, 10, 15
    // and 20 seconds the fifth is refused, 20 being below 30; one at 31 seconds is measured
    // against the one at 5 and refused too.
    if (ticks.size() >= kLoginShortCount && now - ticks[kLoginShortCount - 1] < kLoginShortMs)
        return false;
    return true;
}

void CChannelManager::OnMemberText(std::string_view text, CHostedMemberConnection& member) {
    const std::string& name = member.DisplayName();
    if (name.size() > kMaxSpeakerName || text.size() > kTypedLineText) return;
    // Commands are taken before the voice test, so a member without voice can still use them.
    if (text.starts_with('/')) {
        ExecuteCommand(member, text);
        return;
    }
    if (member.Level() < m_settings[chanset::SetVoiceLevel]) {
        member.Send(Notice{.text = kNoVoiceText});
        return;
    }
    const bool flagged = member.Level() >= m_settings[chanset::LevelViewAdminFlaggedMsgThresh];
    // Four forms, of short or full name with and without the flag, are built once for the whole
    // channel rather than per receiver.
    const HostFrame shortName = HostFrame::Of(ChatLine{name, text, flagged});
    const HostFrame fullName = HostFrame::Of(ChatLine{member.UserId(), text, flagged});
    const HostFrame shortBare = HostFrame::Of(ChatLine{name, text, false});
    const HostFrame fullBare = HostFrame::Of(ChatLine{member.UserId(), text, false});
    const int longNames = m_settings[chanset::LevelViewLongUserNames];
    const int flags = m_settings[chanset::LevelViewAdminFlaggedMsg];
    for (CHostedMemberConnection* m : Members()) {
        // The name needs a level above its setting, the flag one at or above its own. With
        // settings of 50 and 80, a member of level 60 sees the full id but no flag. The speaker is
        // among the receivers and gets the line back.
        const bool full = m->Level() > longNames;
        const bool bare = m->Level() < flags;
        m->Send(full ? (bare ? fullBare : fullName) : (bare ? shortBare : shortName));
    }
}

CHostedMemberConnection* CChannelManager::FindMember(std::string_view name) const {
    // A caller still logging in has no name yet: an empty one must not find it.
    auto members = Members();
    std::erase_if(members, [](const CHostedMemberConnection* m) { return !m->Joined(); });
    // Every display name is tried before any full id, so a short name wins over another member's
    // id that reads the same. No match gives null.
    for (CHostedMemberConnection* m : members)
        if (m->DisplayName() == name) return m;
    for (CHostedMemberConnection* m : members)
        if (m->UserId() == name) return m;
    return nullptr;
}

void CChannelManager::EchoCommand(const CHostedMemberConnection& sender, std::string_view text,
                                  bool unfiltered) {
    const int filterLevel = m_settings[chanset::LevelOverrideWatchCmdsFilter];
    const int margin = m_settings[chanset::LevelMarginWatchCmds];
    std::optional<HostFrame> frame;
    for (CHostedMemberConnection* w : Members()) {
        if (w == &sender) continue;
        // A watcher sees senders from its own lower bound up to the smaller of its upper bound and
        // its level less the margin. With an upper bound of 100, level 80 and a margin of 10, the
        // top is 70. The difference is held at 0, so a low watcher can still see senders of level
        // 0.
        const int top = std::min(w->WatchHigh(), std::max(0, w->Level() - margin));
        if (sender.Level() < w->WatchLow() || sender.Level() > top) continue;
        // One call reaches only one side of the filter level: the unfiltered text goes to watchers
        // above it, the other text to those at or below it. Calls with true and with false
        // therefore never reach the same watcher twice.
        if (unfiltered != (w->Level() > filterLevel)) continue;
        // Built at the first watcher that qualifies, so a command nobody watches costs no frame.
        if (!frame)
            frame = HostFrame::Of(
                Notice{.text = "\x03\x02<" + sender.UserId() + "> \x03\x08" + std::string(text)});
        w->Send(*frame);
    }
}
