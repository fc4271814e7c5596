/*
 * Runs the member's end of one channel connection: connect, peer handshake, join, then frames both
 * ways until either side closes. Incoming frames go from OnReceive through ReceiveFrames and
 * Dispatch to On, which decodes them and passes them to the Handle overload for their type.
 * Outgoing frames wait in m_queue and are encoded one at a time into m_sending. m_state decides
 * which code receives and sends, and QueueFrame takes nothing before it is Frames. Tick must be
 * called regularly for the time-out and the keep-alive. The report flags keep a join to at most
 * one parted or one failed report.
 */
#include "chat/ChannelMemberConnection.h"

#include "core/ByteReader.h"
#include "core/Services.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "net/NetText.h"
#include "net/Network.h"
#include "net/Throttle.h"
#include "platform/Clock.h"

using namespace chanframe;

namespace {

// User ids lose blanks too; channel names keep them.
std::string Stripped(std::string_view text, bool blanks = true) {
    std::string s(text);
    StripControlChars(blanks, s);
    return s;
}

// May be null: callers test it, and the event is dropped when no delivery is registered.
IMasterDelivery* Master() {
    return services().masterDelivery;
}

// The message of the day is shown line by line: its line breaks stay, every other control byte
// is blanked.
std::string ShownLines(std::string_view text) {
    // Example: "a\r\nb" has its line feed at index 2. The first piece "a\r" loses its CR, is
    // cleaned and gets "\r\n" back; the second starts at 3 and ends the loop, since no line feed
    // follows. A CR that is not directly before a line feed goes to ShownText with the rest of its
    // line.
    std::string out;
    for (size_t start = 0;;) {
        const size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
        const bool cr = lf != std::string_view::npos && line.ends_with('\r');
        if (cr) line.remove_suffix(1);
        out += ShownText(line);
        if (lf == std::string_view::npos) return out;
        out += cr ? "\r\n" : "\n";
        start = lf + 1;
    }
}

constexpr char kColour8[] = "\x03\x08";
// The escape \x05 ends at the R because R is no hex digit. A text beginning with 0-9 or a-f would
// be read as part of the escape.
constexpr char kRefusedPrefix[] = "\x03\x05Redirect refused to ";

// Why a host may not send its members to the target channel, or nothing when it may. The join
// would reach whatever listens there: a host on the internet may not send members into their own
// machine or network, a host on a local network may send them within local networks, and a
// channel of this machine anywhere.
std::optional<std::string> RedirectRefusal(std::string_view here, std::string_view target) {
    uint32_t hereIp = 0, thereIp = 0;
    uint16_t herePort = 0, therePort = 0;
    if (!ParseChannelHost(target, thereIp, therePort)) return "the name gives no host address.";
    // A current channel whose text gives no address counts as the internet, the scope with the
    // fewest permitted targets.
    const AddressScope from =
        ParseChannelHost(here, hereIp, herePort) ? ScopeOfAddress(hereIp) : AddressScope::Internet;
    // Stands before the switch, so for a channel on this machine the target only has to parse.
    if (from == AddressScope::Loopback) return std::nullopt;
    switch (ScopeOfAddress(thereIp)) {
        case AddressScope::Internet:
            return std::nullopt;
        case AddressScope::LocalNetwork:
            if (from == AddressScope::LocalNetwork) return std::nullopt;
            return "a channel host on the internet may not send you to a private or link-local "
                   "address.";
        case AddressScope::Loopback:
            return "a channel host elsewhere may not send you to your own machine.";
        case AddressScope::NoSingleHost:
            break;
    }
    return "the address is no single host.";
}
constexpr char kEchoPrefix[] = "\x03\x08> \x03\x01";

}  // namespace

// The host address is the tail of the channel text, so a text longer than kMaxChannelText would
// lose digits of it in the cut. The length has to be checked before this object is made.
CChannelMemberConnection::CChannelMemberConnection(IChannelMemberOwner& owner,
                                                   std::string_view channel, std::string redirect)
    : m_owner(owner),
      m_channel(channel.substr(0, kMaxChannelText)),
      m_redirect(std::move(redirect)) {
    SetConnectTimeout(kConnectTimeoutSeconds);
    // The loop goes over pointers because a list of the quotas themselves would hold copies and
    // leave the connection's own settings unchanged.
    for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) {
        q->quotaClass = QuotaClass::Uplink;
        q->category = kMonitorCategory;
    }
    // Tick measures from these stamps, so they must hold the current time before the first
    // connect; from 0 the connection could count as silent at once.
    m_lastReceive = m_lastSend = platform::NowMs();
}

// Covers a connection destroyed without OnClose having run. After OnClose both calls do nothing,
// as their flags are already set. The owner is not called from here.
CChannelMemberConnection::~CChannelMemberConnection() {
    ReportParted();
    ReportJoinFailed(false);
}

bool CChannelMemberConnection::Start() {
    uint32_t ipNet = 0;
    uint16_t port = 0;
    // A text without a host address returns false before m_started is set, so ReportJoinFailed
    // stays silent and the caller has to tell the user.
    if (!ParseChannelHost(m_channel, ipNet, port)) return false;
    m_started = true;
    ConnectToAddress(ipNet, port);
    return true;
}

// m_parting is set before the close because ReportJoinFailed, which OnClose calls, must not report
// a join the user gave up. A join already acknowledged still gets its parted report. m_closed is
// set here as well, so it holds even if the close brings no event.
void CChannelMemberConnection::Part() {
    m_parting = true;
    Close("Channel Parted");
    m_closed = true;
}

// The address comes from the caller and not from the channel text, so nothing is parsed and there
// is no failure to return.
void CChannelMemberConnection::StartOwn(uint32_t listenerIp, uint16_t port) {
    m_own = true;
    m_started = true;
    SetDirect(true);
    ConnectToAddress(listenerIp, port);
}

void CChannelMemberConnection::Tick() {
    const uint64_t now = platform::NowMs();
    // Applies in every state but Idle, so a connect or a handshake that stalls is ended by the
    // same limit as a silent host.
    if (now - m_lastReceive > kTimeoutMs && State() != ConnState::Idle) {
        // ReportJoinFailed compares the close reason with this very text to tell a silent host
        // from an answer it could not use.
        Close(kTimedOutText);
        return;
    }
    if (now - m_lastSend > kKeepAliveMs && State() == ConnState::Connected) {
        QueueFrame(kKeepAlive, nullptr, 0);
        // Stamped even when QueueFrame refuses the frame, so the next try comes a full interval
        // later and not on the next tick.
        m_lastSend = now;
    }
}

// --- connection events ------------------------------------------------------------------------

void CChannelMemberConnection::OnConnect() {
    // From here on ReportJoinFailed no longer blames an unreachable host. The rest of the method
    // drops whatever an earlier connection left, so a half-sent frame cannot run into the new
    // handshake.
    m_connected = true;
    m_lastReceive = m_lastSend = platform::NowMs();
    m_state = Receive::Greeting;
    m_handshake = std::make_unique<PeerHandshake>(PeerConnectionFamily::ChannelMember,
                                                  kGreetingErrorText, kAnswerErrorText);
    m_reader = PeerFrameReader{};
    m_sending.clear();
    m_sent = 0;
    m_queue.clear();
}

void CChannelMemberConnection::OnClose() {
    m_closed = true;
    ReportParted();
    // Must run before m_state is reset below: the state at the moment of closing selects the
    // reason that is reported.
    ReportJoinFailed(true);
    m_state = Receive::Greeting;
    m_queue.clear();
    // Comes last, when the reports are out and the state is settled, so the owner sees a finished
    // connection.
    m_owner.OnMemberClosed(*this);
}

void CChannelMemberConnection::OnReceive() {
    if (State() != ConnState::Connected) return;
    if (m_state == Receive::Frames)
        ReceiveFrames();
    else
        ReceiveOpening();
}

void CChannelMemberConnection::ReceiveOpening() {
    // The handshake object exists only from OnConnect until the host has accepted.
    if (!m_handshake) return;
    std::vector<HostRecord> none;
    PeerHandshake::Outcome outcome = m_handshake->ReceiveOn(*this, none);
    if (m_handshake->Greeted()) {
        // Only the step from Greeting to Handshake renews the stamp. Later partial reads do not,
        // so a host that greets and then stalls still runs into the time-out.
        if (m_state == Receive::Greeting) m_lastReceive = platform::NowMs();
        m_state = Receive::Handshake;
    }
    if (outcome != PeerHandshake::Outcome::Accepted) return;  // a failure has closed
    m_lastReceive = platform::NowMs();
    // The state has to change before SendJoin, since QueueFrame refuses frames in any other state.
    m_state = Receive::Frames;
    m_handshake.reset();
    SendJoin();
}

// Handles at most one complete frame per call; a partial one stays in m_reader until more bytes
// arrive.
void CChannelMemberConnection::ReceiveFrames() {
    if (m_reader.ReceiveFrom(*this))
        Dispatch(m_reader.Type(), m_reader.Payload(), m_reader.Length());
}

// Until the handshake is accepted, the unsent bytes belong to it; afterwards they are in m_sending
// and m_queue.
void CChannelMemberConnection::OnSend() {
    if (m_state != Receive::Frames) {
        if (m_handshake) m_handshake->FlushOn(*this);
        return;
    }
    WriteQueued();
}

// --- sending ----------------------------------------------------------------------------------

void CChannelMemberConnection::SendJoin() {
    // The order counts: the frame kinds this member takes are announced first, then the redirect
    // text if there is one, and the join itself goes last.
    Queue(NewFrames{});
    if (!m_redirect.empty()) Queue(RedirectJoin{.text = m_redirect});
    const MemberOwnInfo own = m_owner.OwnInfo();
    Queue(Join{.channel = m_channel,
               .info = {.connectionType = own.connectionType,
                        .ip = own.ip,
                        .port = own.port,
                        .files = own.files,
                        .userId = own.userId}});
}

void CChannelMemberConnection::SendOwnInfo() {
    // Asked of the owner at each call and not kept, so a changed name or address goes out as it is
    // now.
    const MemberOwnInfo own = m_owner.OwnInfo();
    Queue(OwnInfo{.connectionType = own.connectionType,
                  .ip = own.ip,
                  .port = own.port,
                  .files = own.files,
                  .userId = own.userId});
}

// m_oldHost follows the host's acknowledgement. An old host gets the line turned into one of its
// own frame types; a line that has no such form is not sent, and the user sees a local notice
// instead. False means that nothing was queued.
bool CChannelMemberConnection::SendLine(std::string_view line) {
    if (!m_oldHost) return Queue(Line{.text = line});
    std::optional<OldHostLine> old = LineForOldHost(line);
    if (!old) {
        if (IMasterDelivery* master = Master())
            master->Deliver(ChannelAction{
                .network = kNetwork, .channel = m_channel, .user = {}, .text = kUnknownOldCommand});
        return false;
    }
    return std::visit([this](const auto& frame) { return Queue(frame); }, *old);
}

// Copies the payload, so the caller may free it at once. False means the frame was dropped: not
// connected, handshake unfinished, payload too long or queue full.
bool CChannelMemberConnection::QueueFrame(uint16_t type, const uint8_t* payload, size_t length) {
    if (State() != ConnState::Connected || m_state != Receive::Frames) return false;
    if (length > kMemberSendLimit || m_queue.size() > kMemberQueuedFrames) return false;
    Queued frame{type, {}};
    // A frame without payload, such as the keep-alive, may pass a null pointer.
    if (length != 0) frame.payload.assign(payload, payload + length);
    m_queue.push_back(std::move(frame));
    m_lastSend = platform::NowMs();
    // Equal values mean that no frame is half sent, so writing can begin now. Otherwise the next
    // write event goes on with the current frame and reaches this one in turn.
    if (m_sent == m_sending.size()) WriteQueued();
    return true;
}

// Each pass first finishes m_sending and then encodes the next queued frame into it. With two
// frames queued and nothing pending, the first pass only loads frame one, the second sends it and
// loads frame two, and the third sends that and returns.
void CChannelMemberConnection::WriteQueued() {
    for (;;) {
        const size_t before = m_sent;
        const bool done = SendPendingFrame(*this, m_sending, m_sent);
        // Only bytes that really left count as sending; a blocked socket does not put off the
        // keep-alive.
        if (m_sent != before) m_lastSend = platform::NowMs();
        if (!done) return;  // the write event brings the rest
        m_sending.clear();
        m_sent = 0;
        if (m_queue.empty()) return;
        Queued frame = std::move(m_queue.front());
        m_queue.pop_front();
        WritePeerFrame(m_sending, Transform(), frame.type, frame.payload.data(),
                       frame.payload.size());
    }
}

// --- frames from the host ---------------------------------------------------------------------

void CChannelMemberConnection::Dispatch(uint16_t type, const uint8_t* payload, size_t length) {
    m_lastReceive = platform::NowMs();
    using Handler = void (CChannelMemberConnection::*)(const uint8_t*, size_t);
    using C = CChannelMemberConnection;
    // Each row ties a type number to the struct that decodes it. A new frame needs a row here, a
    // Decode in its struct and a Handle overload.
    static constexpr struct {
        uint16_t type;
        Handler handler;
    } kHandlers[] = {
        {kJoined, &C::On<Joined>},
        {kJoinedNew, &C::On<JoinedNew>},
        {kTakesLines, &C::On<TakesLines>},
        {kOldUserJoined, &C::On<OldUserJoined>},
        {kOldUserEntry, &C::On<OldUserEntry>},
        {kOldUserChanged, &C::On<OldUserChanged>},
        {kUserJoined, &C::On<UserJoined>},
        {kUserEntry, &C::On<UserEntry>},
        {kUserLeft, &C::On<UserLeft>},
        {kUserChanged, &C::On<UserChanged>},
        {kUserJoinedIp, &C::On<UserJoinedIp>},
        {kMotd, &C::On<Motd>},
        {kChatLine, &C::On<ChatLine>},
        {kActionLine, &C::On<ActionLine>},
        {kNotice, &C::On<Notice>},
        {kCommandEcho, &C::On<CommandEcho>},
        {kTopic, &C::On<Topic>},
        {kRenamed, &C::On<Renamed>},
        {kRedirect, &C::On<Redirect>},
    };
    // Keep-alives and unknown types: the receive stamp is all.
    for (const auto& h : kHandlers)
        if (h.type == type) return (this->*h.handler)(payload, length);
}

template <class M>
void CChannelMemberConnection::On(const uint8_t* payload, size_t length) {
    ByteReader r(std::span<const uint8_t>(payload, length));
    M m;
    // A payload that does not decode is dropped without a word and the connection stays open.
    if (m.Decode(r)) Handle(m);
}

// A size equal to the limit passes. Above it the connection closes, with the reason "Msg overflow
// (741)" for code 741, for example, and true tells the caller to return without using the frame.
bool CChannelMemberConnection::Overflow(size_t size, size_t limit, int reason) {
    if (size <= limit) return false;
    Close("Msg overflow (" + std::to_string(reason) + ")");
    return true;
}

void CChannelMemberConnection::ReportJoined() {
    // Set even when no delivery is registered. From here on the connection can end only in a
    // parted report, no longer in a failed join.
    m_acknowledged = true;
    if (IMasterDelivery* master = Master())
        master->OnChannelJoined({.network = kNetwork, .channel = m_channel}, std::nullopt);
}

void CChannelMemberConnection::ReportParted() {
    // Both OnClose and the destructor come here; the flag lets the first one through. Without an
    // acknowledgement there was no join to end.
    if (!m_acknowledged || m_partReported) return;
    m_partReported = true;
    if (IMasterDelivery* master = Master())
        master->OnChannelParted({.network = kNetwork, .channel = std::string_view(m_channel)});
}

// closed is true from OnClose and false from the destructor. The tests go from the most specific
// cause to the least: never connected, closed by this end with a reason, then how far the opening
// had come when the host closed.
void CChannelMemberConnection::ReportJoinFailed(bool closed) {
    if (!m_started || m_acknowledged || m_parting || m_failureReported) return;
    m_failureReported = true;
    std::string reason;
    if (!closed) {
        reason = kEndedText;
    } else if (!m_connected) {
        // What the socket said: refused, unreachable, timed out.
        reason = kUnreachableText;
        if (!StatusText().empty()) reason += " (" + StatusText() + ")";
    } else if (!CloseReason().empty()) {
        // This end gave up: a time-out, or an answer of the wrong kind.
        reason = std::string(CloseReason() == kTimedOutText ? kSilentText : kNotUnderstoodText) +
                 " (" + CloseReason() + ")";
    } else if (m_state == Receive::Greeting) {
        reason = kNoGreetingText;
    } else if (m_state == Receive::Handshake) {
        // The host closes at once what it does not take, before its accept block.
        reason = kTurnedAwayText;
    } else {
        // The handshake was accepted and the join was sent, but the host closed without
        // acknowledging it.
        reason = kJoinRefusedText;
    }
    if (IMasterDelivery* master = Master())
        master->OnChannelJoinFailed({.network = kNetwork, .channel = m_channel, .reason = reason});
}

void CChannelMemberConnection::Handle(const Joined&) {
    // Until told otherwise, SendLine converts lines for this host. A later JoinedNew or TakesLines
    // frame switches that off.
    m_oldHost = true;
    ReportJoined();
}
void CChannelMemberConnection::Handle(const JoinedNew&) {
    m_oldHost = false;
    ReportJoined();
}
// Changes only how SendLine sends; it is no acknowledgement and reports no join.
void CChannelMemberConnection::Handle(const TakesLines&) {
    m_oldHost = false;
}

// Shared by the five frame types that name one user. initial marks entries of the list as against
// later joins, and overflow is the code used in the close reason.
template <class M>
void CChannelMemberConnection::OnUser(const M& m, bool initial, int overflow) {
    // The length is checked on the raw id, before stripping could bring it under the limit.
    if (Overflow(m.userId.size(), kIdText, overflow)) return;
    const std::string id = Stripped(m.userId);
    // Blanks alone name nobody: such an entry would be a row without a name.
    if (id.empty()) return;
    ChannelUserEntry entry{.connectionClass = m.connectionType,
                           .sharedFiles = m.files,
                           .initialList = initial,
                           .address = m.ip,
                           .port = m.port};
    // Decided at compile time: frame types without a flags field leave both marks at their
    // defaults. The test works only in a template, where a missing field makes it false instead of
    // an error.
    if constexpr (requires { m.flags; }) {
        entry.operatorMark = m.flags & kOperator;
        entry.voiceMark = (m.flags & kVoiced) ? 1 : 0;
    }
    if constexpr (requires { m.realIp; }) entry.realAddress = m.realIp;
    if (IMasterDelivery* master = Master())
        master->OnChannelUserEntry({.network = kNetwork, .channel = m_channel, .user = id}, entry);
}

void CChannelMemberConnection::Handle(const OldUserJoined& m) {
    OnUser(m, false, 741);
}
void CChannelMemberConnection::Handle(const UserJoined& m) {
    OnUser(m, false, 741);
}
void CChannelMemberConnection::Handle(const UserJoinedIp& m) {
    OnUser(m, false, 741);
}
void CChannelMemberConnection::Handle(const OldUserEntry& m) {
    OnUser(m, true, 742);
}
void CChannelMemberConnection::Handle(const UserEntry& m) {
    OnUser(m, true, 742);
}

template <class M>
void CChannelMemberConnection::OnUserChanged(const M& m) {
    // The second test runs only if the first passes, so the connection is closed once, with the
    // code of the first id that is too long.
    if (Overflow(m.now.userId.size(), kIdText, 744) || Overflow(m.oldUserId.size(), kIdText, 745))
        return;
    const std::string old = Stripped(m.oldUserId);
    const std::string now = Stripped(m.now.userId);
    if (old.empty() || now.empty()) return;
    ChannelUserEntry entry{.connectionClass = m.now.connectionType,
                           .sharedFiles = m.now.files,
                           .initialList = false,
                           .address = m.now.ip,
                           .port = m.now.port,
                           .renamed = true};
    if constexpr (requires { m.now.flags; }) {
        entry.operatorMark = m.now.flags & kOperator;
        entry.voiceMark = (m.now.flags & kVoiced) ? 1 : 0;
    }
    IMasterDelivery* master = Master();
    if (!master) return;
    // A rename is delivered as a part and an entry, both marked renamed so that the receiver can
    // tell it from a real leave. The part goes first: if only the address changed, both ids are
    // the same, and the other order would end with the user reported gone.
    master->OnChannelUserParted({.network = kNetwork, .channel = m_channel, .user = old},
                                {.address = m.oldIp, .port = m.oldPort, .renamed = true});
    master->OnChannelUserEntry({.network = kNetwork, .channel = m_channel, .user = now}, entry);
}

void CChannelMemberConnection::Handle(const OldUserChanged& m) {
    OnUserChanged(m);
}
void CChannelMemberConnection::Handle(const UserChanged& m) {
    OnUserChanged(m);
}

void CChannelMemberConnection::Handle(const UserLeft& m) {
    if (Overflow(m.userId.size(), kIdText, 743)) return;
    const std::string id = Stripped(m.userId);
    if (id.empty()) return;
    if (IMasterDelivery* master = Master())
        master->OnChannelUserParted({.network = kNetwork, .channel = m_channel, .user = id},
                                    {.address = m.ip, .port = m.port, .renamed = false});
}

void CChannelMemberConnection::Handle(const Motd& m) {
    const std::string text = ShownLines(m.text);
    if (IMasterDelivery* master = Master())
        master->Deliver(ChannelLine{.network = kNetwork, .channel = m_channel, .text = text});
}

void CChannelMemberConnection::Handle(const ChatLine& m) {
    // The user is checked before the message. Action lines use the same two codes, so a code tells
    // which field was too long but not which frame type it came in.
    if (Overflow(m.user.size(), kIdText, 748) || Overflow(m.message.size(), kChatText, 747)) return;
    const std::string user = Stripped(m.user);
    const std::string text = ShownText(m.message);
    if (IMasterDelivery* master = Master())
        master->Deliver(ChannelMessage{.network = kNetwork,
                                       .channel = m_channel,
                                       .user = user,
                                       .text = text,
                                       .bracketFlag = m.flagged});
}

void CChannelMemberConnection::Handle(const ActionLine& m) {
    if (Overflow(m.user.size(), kIdText, 748) || Overflow(m.text.size(), kChatText, 747)) return;
    const std::string user = Stripped(m.user);
    const std::string text = ShownText(m.text);
    if (IMasterDelivery* master = Master())
        master->Deliver(
            ChannelAction{.network = kNetwork, .channel = m_channel, .user = user, .text = text});
}

void CChannelMemberConnection::Handle(const Notice& m) {
    // The host colours parts of its notices (a watched command's sender, an operator message's
    // text); a notice that does not begin with a colour of its own is shown in colour 8.
    const std::string shown = ShownColoredText(m.text);
    // A colour byte alone, with nothing after it, does not count as a colour. "Hi" becomes
    // "\x03\x08Hi", while "\x03\x04Hi" stays as it is.
    const bool coloured = shown.size() >= 2 && shown[0] == '\x03';
    const std::string text = coloured ? shown : kColour8 + shown;
    if (IMasterDelivery* master = Master())
        master->Deliver(
            ChannelAction{.network = kNetwork, .channel = m_channel, .user = {}, .text = text});
}

void CChannelMemberConnection::Handle(const CommandEcho& m) {
    // The prefix shows "> " in colour 8 and then switches to colour 1 for the command text.
    const std::string text = kEchoPrefix + ShownText(m.text);
    if (IMasterDelivery* master = Master())
        master->Deliver(
            ChannelAction{.network = kNetwork, .channel = m_channel, .user = {}, .text = text});
}

void CChannelMemberConnection::Handle(const Topic& m) {
    const std::string topic = ShownText(m.text);
    if (IMasterDelivery* master = Master())
        master->Deliver(ChannelTopic{.network = kNetwork, .channel = m_channel, .topic = topic});
}

void CChannelMemberConnection::Handle(const Renamed& m) {
    // Matches the 40 characters a hosted channel's name may have. A longer name is ignored and the
    // connection stays open, unlike the overflow checks above.
    if (m.name.size() > 40) return;
    // The frame carries only the bare name. The address part is made from the connected peer, so a
    // host cannot rename its channel to another address.
    std::string renamed =
        Stripped(m.name, false) + FormatChannelHost(GetRemoteIp(), GetRemotePort());
    if (IMasterDelivery* master = Master())
        master->Deliver(
            ChannelRename{.network = kNetwork, .channel = m_channel, .newName = renamed});
    // Changed only after the delivery, which needs the old name to find the channel. Every later
    // report uses the new one.
    m_channel = std::move(renamed);
}

void CChannelMemberConnection::Handle(const Redirect& m) {
    const std::string target = Stripped(m.name, false);
    IMasterDelivery* master = Master();
    // The current channel's own address decides what is allowed. On a refusal the user is told why
    // and the member stays where it is.
    if (const std::optional<std::string> refused = RedirectRefusal(m_channel, target)) {
        if (master)
            master->Deliver(ChannelAction{.network = kNetwork,
                                          .channel = m_channel,
                                          .user = {},
                                          .text = kRefusedPrefix + target + ": " + *refused});
        return;
    }
    // Only passes the target on; this connection neither parts nor joins by itself.
    if (master)
        master->Deliver(
            ChannelRedirect{.network = kNetwork, .channel = m_channel, .newChannel = target});
}
