/*
 * Carries one member's connection from the accepted socket to its end. AdoptSocket sends the
 * accept block and sets the keys; after that OnReceive hands frames to Dispatch, which takes only
 * join frames until OnJoin has set m_joined, then info changes and typed lines. Outgoing frames
 * wait in m_queue, and WriteQueued enciphers and writes them one at a time. The time-outs, the
 * keep-alive and a waiting info change depend on Tick being called again and again. OnClose and
 * Kick both end in Leave, which reports to the manager once.
 */
#include "chat/HostedMemberConnection.h"

#include <algorithm>

#include "chat/ChannelManager.h"
#include "core/ByteReader.h"
#include "core/Util.h"
#include "net/Throttle.h"
#include "peernet/ProtocolTables.h"
#include "platform/Clock.h"

using namespace chanframe;

namespace {

constexpr size_t kMinUserId = 8;
// One more than the suffix below, so a channel text that passes leaves a name of at least one
// character.
constexpr size_t kMinChannelText = 14;
constexpr size_t kChannelSuffix = 13;

std::string StrippedId(std::string_view id) {
    std::string s(id);
    StripControlChars(true, s);
    return s;
}

}  // namespace

CHostedMemberConnection::CHostedMemberConnection(CChannelManager& manager) : m_manager(manager) {
    for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) {
        q->quotaClass = QuotaClass::Uploads;
        q->category = kMonitorCategory;
    }
    m_adoptTime = m_lastReceive = m_lastSend = platform::NowMs();
}

CHostedMemberConnection::~CHostedMemberConnection() = default;

bool CHostedMemberConnection::AdoptSocket(platform::SocketHandle socket) {
    uint16_t port = 0;
    if (!platform::PeerAddress(socket, m_realIp, port)) {
        // The socket does not belong to this object before Adopt, so it has to be closed here.
        platform::CloseSocket(socket);
        return false;
    }
    // Set before Adopt, because OnReceive ignores everything until it is true.
    m_adopted = true;
    Adopt(socket);
    if (State() != ConnState::Connected) return true;  // its close is on the way
    m_adoptTime = platform::NowMs();
    // The accept block goes in the clear; everything after it, both ways, is transformed with
    // the keys it seeds (the member takes the same two crosswise).
    uint8_t block[kHandshakeBlockSize];
    BuildHandshakeBlock(block, HandshakeKind::MemberAccept);
    // Put straight into m_sending, not into m_queue: WriteQueued enciphers only what it takes from
    // the queue, so a part of the block written later still goes in the clear.
    m_sending.assign(block, block + sizeof block);
    m_sent = 0;
    WriteQueued();
    const PeerSessionKeys keys = AcceptorSessionKeys(PeerConnectionFamily::ChannelMember, block);
    Transform().SetReceiveKey(keys.receive);
    Transform().SetSendKey(keys.send);
    return true;
}

void CHostedMemberConnection::OnConnect() {
    m_lastReceive = platform::NowMs();
}

void CHostedMemberConnection::OnClose() {
    Leave(false);
}

void CHostedMemberConnection::Kick() {
    CloseSocket();
    Leave(true);
}

void CHostedMemberConnection::Leave(bool kicked) {
    // The first of OnClose and Kick to get here decides what the manager is told; a later call
    // does nothing.
    if (m_gone) return;
    m_gone = true;
    m_queue.clear();
    const bool joined = m_joined;
    // Cleared before the manager is told, so that anything it sends while announcing the departure
    // is refused by Send for this member.
    m_joined = false;
    m_manager.OnMemberGone(*this, joined, kicked);
}

void CHostedMemberConnection::OnReceive() {
    if (!m_adopted || m_gone || State() != ConnState::Connected) return;
    if (m_reader.ReceiveFrom(*this))
        Dispatch(m_reader.Type(), m_reader.Payload(), m_reader.Length());
}

void CHostedMemberConnection::OnSend() {
    WriteQueued();
}

// --- frames from the member -----------------------------------------------------------------

void CHostedMemberConnection::Dispatch(uint16_t type, const uint8_t* payload, size_t length) {
    // Any frame counts as a sign of life, even one that is ignored below, so keep-alives need no
    // case of their own.
    m_lastReceive = platform::NowMs();
    if (type == kNewFrames) {
        // Matters only ahead of a kJoin, where it keeps OnJoin from taking the member for an old
        // client.
        m_newerClient = true;
        return;
    }
    if (!m_joined) {
        if (type == kJoin) return OnJoin<kJoin>(payload, length);
        if (type == kNewJoin) return OnJoin<kNewJoin>(payload, length);
        if (type == kRedirectJoin) return OnRedirectJoin();
        return;
    }
    switch (type) {
        case kOwnInfo:
            return OnOwnInfo(payload, length);
        case kOldLine:
        case kOldAction:
        case kLine:
            return OnTypedLine(type, payload, length);
        default:
            return;  // keep-alives, joins again, anything unknown
    }
}

template <uint16_t Type>
void CHostedMemberConnection::OnJoin(const uint8_t* payload, size_t length) {
    // Settled before the first Send below, which picks the old or the current form by this flag.
    if (Type == kJoin && !m_newerClient) m_oldClient = true;
    ByteReader r(std::span<const uint8_t>(payload, length));
    JoinFrame<Type> join;
    // An unreadable join is ignored; the member may try again until Tick ends the wait after 8
    // seconds.
    if (!join.Decode(r)) return;
    if (join.Overlong()) return Close("Msg overflow (749)");
    const std::string userId = StrippedId(join.info.userId);
    if (userId.size() < kMinUserId) return Close("Invalid user name passed (758)");
    if (join.channel.size() < kMinChannelText) return Close("Wrong channel name (735)");
    // A text of 20 characters is compared by its first 7. The length check above keeps the
    // subtraction from wrapping.
    const std::string_view name = join.channel.substr(0, join.channel.size() - kChannelSuffix);
    const bool own = m_level == kOwnLevel;
    if (!own && name != m_manager.Name()) return Close("Wrong channel name (735)");
    // The call stands first in the condition so that it runs for the own user too and can fill in
    // m_displayName.
    if (m_manager.CheckUserName(userId, this, m_displayName) && !own)
        return Close("Name already in use (737)");
    m_connectionType = join.info.connectionType;
    m_ip = join.info.ip;
    m_port = join.info.port;
    m_files = join.info.files;
    m_userId = userId;
    // Bans are checked against the socket's address, not the one the member states in its frame.
    if (!own && m_manager.IsBanned(m_userId, m_realIp)) return Close("Banned (736)");
    // Must come before the frames below: Send refuses a member that has not joined.
    m_joined = true;
    Send(chanframe::Joined{});
    Send(TakesLines{});
    Send(chanframe::Topic{.text = m_manager.Topic()});
    // Only a level of 0 takes the default; the own user's 255 or a level set before the join
    // stays.
    if (m_level == 0) m_level = m_manager.Settings()[chanset::SetDefLevel];
    m_manager.SendUserList(*this);
    m_manager.SendMotd(*this);
    m_manager.AnnounceJoin(*this);
}

void CHostedMemberConnection::OnRedirectJoin() {
    if (m_manager.Settings()[chanset::AllowIncomingRedirect] == 0)
        Close("Redirect not allowed (748)");
}

void CHostedMemberConnection::OnOwnInfo(const uint8_t* payload, size_t length) {
    ByteReader r(std::span<const uint8_t>(payload, length));
    OwnInfo info;
    if (!info.Decode(r)) return;
    if (info.Overlong()) return Close("Msg overflow (750)");
    // The change is only noted here. Tick applies it after more than 15 seconds, so of several
    // quick changes just the last is announced.
    PendingInfo pending{.since = platform::NowMs(),
                        .userId = StrippedId(info.userId),
                        .displayName = {},
                        .ip = info.ip,
                        .port = info.port,
                        .files = info.files,
                        .connectionType = info.connectionType};
    if (pending.userId.size() < kMinUserId) return Close("Invalid user name passed (758)");
    if (m_manager.CheckUserName(pending.userId, this, pending.displayName) && m_level != kOwnLevel)
        return Close("Name already in use (737)");
    // A later change replaces one still waiting, and its time starts again.
    m_pending = std::move(pending);
}

void CHostedMemberConnection::OnTypedLine(uint16_t type, const uint8_t* payload, size_t length) {
    if (length > kTypedLineText) return Close("Msg overflow (783)");
    std::string bytes(reinterpret_cast<const char*>(payload), length);
    // NUL is left alone here because it ends the text further down.
    for (char& c : bytes)
        if (c >= 1 && c <= 31) c = ' ';
    if (bytes.empty()) return;
    const uint64_t now = platform::NowMs();
    FloodSlot* slot = nullptr;
    // Slots come free only in CheckFloodRule, once their line is more than 10 seconds old.
    for (FloodSlot& s : m_flood)
        if (!s.used) {
            slot = &s;
            break;
        }
    const bool exempt = m_level >= m_manager.Settings()[chanset::LevelOverrideFloodKick];
    if (!slot) {
        if (!exempt) return Close("Flood Kick (813)");
        // A member the flood kick spares still loses the line: it is told so.
        Send(Notice{.text = kLineNotSentText});
        return;
    }
    *slot = {.used = true, .tick = now, .length = length};
    if (CheckFloodRule()) return Close("Flooding Rule Kick (399)");
    // The text runs to its first NUL.
    const std::string text = bytes.substr(0, bytes.find('\0'));
    if (type == kOldAction) {
        m_oldClient = true;
        m_manager.OnMemberText("/me " + text, *this);
    } else if (type == kOldLine) {
        m_oldClient = true;
        // A command typed as "\abc" reaches the manager as "/abc".
        m_manager.OnMemberText(text.starts_with('\\') ? "/" + text.substr(1) : text, *this);
    } else {
        m_manager.OnMemberText(text, *this);
    }
}

bool CHostedMemberConnection::CheckFloodRule() {
    const uint64_t now = platform::NowMs();
    size_t lines = 0;
    size_t bytes = 0;
    // Runs for a spared member too, since it frees the slots OnTypedLine needs; only the result
    // depends on the level.
    for (FloodSlot& s : m_flood) {
        if (!s.used) continue;
        if (now - s.tick > kFloodWindowMs) {
            s = {};
            continue;
        }
        ++lines;
        bytes += s.length;
    }
    // Five lines of 700 bytes in all pass; a sixth line or one more byte within the window does
    // not.
    return m_level < m_manager.Settings()[chanset::LevelOverrideFloodKick] &&
           (lines > kFloodLines || bytes > kFloodBytes);
}

// --- frames to the member -------------------------------------------------------------------

bool CHostedMemberConnection::Send(const HostFrame& frame) {
    const auto& bytes = m_oldClient ? frame.old : frame.current;
    if (!m_joined || m_gone || !bytes) return false;
    // A member that takes its frames too slowly is closed instead of letting the queue grow.
    if (m_queue.size() > kHostQueuedFrames) {
        Close("Flood (323)");
        return false;
    }
    m_queue.push_back(bytes);
    m_lastSend = platform::NowMs();
    // Equal means that no frame is half written; otherwise OnSend carries on with the queue.
    if (m_sent == m_sending.size()) WriteQueued();
    return true;
}

void CHostedMemberConnection::WriteQueued() {
    if (State() != ConnState::Connected) return;
    for (;;) {
        if (!SendPendingFrame(*this, m_sending, m_sent)) return;  // the write event brings the rest
        m_sending.clear();
        m_sent = 0;
        if (m_queue.empty()) return;
        // A copy, because the queued bytes are shared with other members and are enciphered in
        // place with this connection's key.
        m_sending = *m_queue.front();
        m_queue.pop_front();
        Transform().Encipher(m_sending.data(), m_sending.size());
    }
}

// --- the clock ------------------------------------------------------------------------------

void CHostedMemberConnection::Tick() {
    if (m_gone) return;
    const uint64_t now = platform::NowMs();
    if (now - m_lastReceive > kTimeoutMs && State() != ConnState::Idle) {
        Close("Connection timed out");
        return;
    }
    if (now - m_lastSend > kKeepAliveMs && State() == ConnState::Connected) {
        Send(KeepAlive{});
        // Set even when Send refused the keep-alive, so that it is not tried again at each tick.
        m_lastSend = now;
    }
    if (!m_joined && now - m_adoptTime > kJoinMs) {
        Close("Timed out logging in");
        return;
    }
    // Besides freeing old slots, this catches a member whose level was lowered while its recent
    // lines still count.
    if (CheckFloodRule()) {
        Close("Flooding Rule Kick (399)");
        return;
    }
    if (m_pending && now - m_pending->since > kInfoChangeMs) ApplyPendingInfo();
}

void CHostedMemberConnection::ApplyPendingInfo() {
    PendingInfo p = std::move(*m_pending);
    m_pending.reset();
    // The name was free when asked for; a member may have joined with it since.
    if (m_manager.CheckUserName(p.userId, this, p.displayName) && m_level != kOwnLevel)
        return Close("Name already in use (737)");
    // Needs the old identity beside the new one, so it comes before the fields are overwritten.
    m_manager.AnnounceInfoChange(m_userId, m_ip, m_port, p.userId, p.ip, p.port, p.connectionType,
                                 p.files, m_level);
    m_userId = std::move(p.userId);
    m_ip = p.ip;
    m_port = p.port;
    m_connectionType = p.connectionType;
    m_files = p.files;
    m_displayName = std::move(p.displayName);
}

void CHostedMemberConnection::SetLevel(int level) {
    if (m_level == kOwnLevel) return;
    // 255 is the own user's alone: with it a member would keep the channel up without its host.
    m_level = std::clamp(level, 0, kOwnLevel - 1);
    // The identity is passed unchanged as old and new, so only the level differs. Before the join
    // the level is just kept for OnJoin.
    if (m_joined)
        m_manager.AnnounceInfoChange(m_userId, m_ip, m_port, m_userId, m_ip, m_port,
                                     m_connectionType, m_files, m_level);
}
