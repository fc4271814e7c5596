/*
 * Carries on the conversation with one OpenNap server: it logs in when the socket connects, then
 * passes what the server says to the transfer, chat and user list services. Until the login is
 * acknowledged, OnMessage takes only the two login answers; afterwards Dispatch looks the number
 * up in kRoutes, decodes the body and calls the handler. The online users, channels and channel
 * requests belong to one connection, so OnConnect clears them before the login goes out. OnClose
 * reports the users offline, updates the owner's bookkeeping and decides between waiting for the
 * user and logging in again.
 */
#include "opennap/OpenNapSession.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "chat/UserListsService.h"
#include "core/LanguageTable.h"
#include "core/LocalConnectionType.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/BrowseEntry.h"
#include "net/IncomingConnections.h"
#include "net/MasterDelivery.h"
#include "net/NetText.h"
#include "net/SearchResult.h"
#include "opennap/OpenNapGroupLink.h"
#include "opennap/OpenNapServer.h"
#include "platform/Clock.h"
#include "transfers/TransferServices.h"

namespace {

// The latest time ctime shows in its fixed form (the end of the year 9999).
constexpr uint64_t kLastShownTime = 253402300799;

// The 52 letters must stay in front of the 10 digits: RandomCharacters gets a letter by drawing an
// index below 52.
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Remote text as a view shows it: without bytes below 32.
std::string Shown(std::string_view text) {
    std::string out(text);
    StripControlChars(false, out);
    return out;
}

// A time in the C library's ctime form, its line feed included; a time that form cannot show
// stays a number.
std::string CTimeText(uint64_t seconds) {
    char buffer[64];
    if (seconds <= kLastShownTime) {
        const time_t t = static_cast<time_t>(seconds);
        // A null answer falls through to the plain number below; both results end in a line feed.
        if (ctime_r(&t, buffer)) return buffer;
    }
    return std::to_string(seconds) + "\n";
}

std::string NowText() {
    return CTimeText(static_cast<uint64_t>(std::time(nullptr)));
}

// The data port servers are told: the port this client listens on, 0 for none.
uint16_t ListeningPort() {
    return services().incomingConnections ? services().incomingConnections->ListeningPort() : 0;
}

// A requested file is one of our share names: "C:\" and a name of the library, never a way
// out of it.
bool IsShareName(std::string_view file) {
    // The drive prefix is optional: "C:\Music\a.mp3" and "Music\a.mp3" are both judged as
    // "Music\a.mp3".
    if (file.size() >= 3 && (file[0] == 'C' || file[0] == 'c') && file[1] == ':' && file[2] == '\\')
        file.remove_prefix(3);
    // Checked after the prefix is gone, so that "C:\" alone and "C:\\x" are refused too.
    if (file.empty() || file[0] == '\\' || file[0] == '/') return false;
    for (char c : file)
        if (static_cast<unsigned char>(c) < 32) return false;
    // Goes through the name one path part at a time, with either slash as separator. "Music\..\x"
    // is refused at its second part, while "a..b" passes, because only a whole part equal to ".."
    // counts.
    for (;;) {
        const size_t cut = file.find_first_of("\\/");
        if (file.substr(0, cut) == "..") return false;
        if (cut == std::string_view::npos) return true;
        file.remove_prefix(cut + 1);
    }
}

// A push whose other side would be dialled where no peer is, or on this machine; port 0 dials
// nothing.
bool DialsBlockedTarget(const napmsg::TransferPeer& peer) {
    return peer.port != 0 && IsBlockedConnectTarget(peer.address, peer.port);
}

// Twelve random characters of the alphabet, the first a letter when asked.
std::string RandomCharacters(bool letterFirst) {
    // Twelve is the longest text a caller needs; both callers cut it down to a random length.
    std::string text(12, 'a');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = kLetters[Random32() % (i == 0 && letterFirst ? 52 : 62)];
    return text;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

std::string MakeRandomPassword() {
    std::string text = RandomCharacters(true);
    // 5 plus 0 to 6 gives 5 to 11 characters. It must not exceed the twelve made, or resize would
    // fill the rest with NULs.
    text.resize(5 + Random32() % 7);
    return text;
}

// Picks one of the alternatives separated by '|' at random, or makes up a name when the list is
// empty. An empty alternative, as in "a||b", can be picked and gives an empty version.
std::string MakeClientVersion(std::string_view list) {
    if (!list.empty()) {
        const size_t n = 1 + static_cast<size_t>(std::count(list.begin(), list.end(), '|'));
        size_t k = Random32() % n;
        // Skips k bars. With "a|b|c", n is 3; for k = 2, start moves from 0 to 2 to 4, which is
        // "c". k is at most the number of bars, so the search for the next one cannot fail.
        size_t start = 0;
        while (k-- > 0) start = list.find('|', start) + 1;
        // For the last alternative the find gives npos; the length is then far too large and
        // substr stops at the end of the list.
        return std::string(list.substr(start, list.find('|', start) - start));
    }
    std::string text = RandomCharacters(false);
    const size_t length = 6 + Random32() % 7;
    text.resize(length);
    // The blank lands at index 1 to length - 2, so the text never begins or ends with it. For
    // length 6 that is index 1 to 4.
    text[1 + Random32() % (length - 2)] = ' ';
    return text;
}

// --- packed name lists ----------------------------------------------------------------------

void CPackedNameList::PushFront(std::string_view name) {
    // A name costs its length plus one, as if stored with a NUL. One that could not fit even alone
    // is ignored; otherwise the loop below would throw out the whole list and the name with it.
    if (name.empty() || name.size() + 1 > kBytes) return;
    m_names.emplace_front(name);
    m_bytes += name.size() + 1;
    // Drops the oldest names until the rest fits. The new one at the front survives, since it fits
    // by itself. A name already in the list is not looked for, so it can stand there twice.
    while (m_bytes > kBytes) {
        m_bytes -= m_names.back().size() + 1;
        m_names.pop_back();
    }
}

std::deque<std::string>::const_iterator CPackedNameList::Find(std::string_view name,
                                                              size_t window) const {
    // The window is measured in packed bytes from the newest name, and a name counts when it
    // begins inside the window. With "abc" and "de" the offsets are 0 and 4: a window of 4 sees
    // only "abc", a window of 5 sees both.
    size_t offset = 0;
    for (auto it = m_names.begin(); it != m_names.end() && offset < window; ++it) {
        if (*it == name) return it;
        offset += it->size() + 1;
    }
    return m_names.end();
}

bool CPackedNameList::Contains(std::string_view name, size_t window) const {
    return Find(name, window) != m_names.end();
}

// Takes out only the newest match within the window. A name pushed twice needs two calls, so each
// push stands for one use.
bool CPackedNameList::Remove(std::string_view name, size_t window) {
    auto it = Find(name, window);
    if (it == m_names.end()) return false;
    m_bytes -= it->size() + 1;
    m_names.erase(it);
    return true;
}

void CPackedNameList::Clear() {
    m_names.clear();
    m_bytes = 0;
}

// --- the session ----------------------------------------------------------------------------

COpenNapSession::COpenNapSession(COpenNapServer& owner) : m_owner(owner) {}

COpenNapSession::~COpenNapSession() = default;

bool COpenNapSession::IsReady() const {
    // Both are needed: OnClose leaves the login flag set until the next OnConnect, so the flag
    // alone would call a closed session ready.
    return m_loggedIn && State() == ConnState::Connected;
}

void COpenNapSession::OnStatusChanged() {
    if (IMasterDelivery* main = services().masterDelivery) main->RefreshServersWnd(1);
}

std::string COpenNapSession::GetStatusText() {
    std::string text = COpenNapSocket::GetStatusText();
    // The status texts carry a digit in front of the words. A socket text of class '2' is replaced
    // until the login is acknowledged, because the socket being connected does not yet mean that
    // the server has accepted the user.
    if (!text.empty() && text[0] == '2' && !m_loggedIn) return "1Logging in...";
    // Progress of the share announcements takes the place of the connection's text while messages
    // are queued. Code that needs the connection's own text must ask
    // COpenNapSocket::GetStatusText, as OnClose does.
    if (const size_t queued = m_owner.QueuedCount(); queued > 0) {
        char line[512];
        std::snprintf(line, sizeof line, "1%s (%zu %s)", LangText(kTextSendingShares), queued,
                      LangText(kTextLeftToSend));
        return line;
    }
    return text;
}

void COpenNapSession::ExpireUploadRequests(uint64_t now, uint64_t maxAgeMs) {
    // New and renewed requests go to the front, so the oldest is at the back and the loop can stop
    // at the first one young enough. now must not lie before a stored tick: the unsigned
    // difference would wrap and expire the request.
    while (!m_uploadRequests.empty() && now - m_uploadRequests.back().tick > maxAgeMs)
        m_uploadRequests.pop_back();
}

void COpenNapSession::OnConnect() {
    // The connect counts as the first statistics, so the time since the last ones is not measured
    // from an earlier connection.
    m_statsTick = m_connectTick = platform::NowMs();
    // A meta exchange is no login either.
    m_loggedIn = false;
    // What an earlier connection left here would be taken for this one's: an old refusal could
    // explain a new end, and an old part request could hide a kick.
    m_online.clear();
    m_refusal.clear();
    m_channels.clear();
    m_partsAsked.clear();
    m_requestChannel.clear();
    COpenNapSocket::OnConnect();
    // During a handover no login is sent. OnClose leaves early on the same condition, so such a
    // connection counts neither as a failure nor as an end.
    if (Handover()) return;
    const OpenNapServerRecord& record = m_owner.Record();
    // A made-up password lasts for this login only; it is not written to the record, so the next
    // connect makes another.
    const std::string password = record.password.empty() ? MakeRandomPassword() : record.password;
    // Remembered so that OnListenPortChanged can tell whether the server still has the right port.
    // The flag below is cleared because only a change sent on this connection can be refused on
    // it.
    m_announcedPort = ListeningPort();
    m_portChangeSent = false;
    QueueText(napmsg::kLogin,
              napmsg::Login{record.login, password, m_announcedPort, m_owner.ClientVersion(),
                            ReadSetting(kLocalConnectionType)}
                  .Encode());
    OnStatusChanged();
}

void COpenNapSession::OnClose() {
    COpenNapSocket::OnClose();
    if (Handover()) return;
    ++m_ends;
    // The connection's own text: the announcer's progress text would hide an orderly close.
    const bool orderly =
        LowerAscii(COpenNapSocket::GetStatusText()).find("0disconnected") != std::string::npos;
    // The close itself is counted further down, so an orderly end leaves the count at 1, while
    // after three failures any other end makes it 4.
    if (orderly) m_owner.SetFailureCount(0);
    // Put out by the server, not by the user: the row says why.
    std::string refusal;
    // Taken out of the member, so that one notice explains one end at most. It counts only when
    // the connection ended within kRefusalMs of it; an older notice had some other outcome.
    refusal.swap(m_refusal);
    const bool putOut = !refusal.empty() && platform::NowMs() - m_refusalTick <= kRefusalMs;
    if (putOut) SetStatusText(refusal);
    TakeUsersOffline();
    m_owner.EndSearches();
    // What went out before the end was sent; no refusal of it can come now.
    m_owner.ReportMessagesSent(true);
    // Undoes the Subscribe of OnLoggedIn: without a connection, library changes have nowhere to be
    // announced.
    m_owner.Unsubscribe();
    m_owner.SetFailureCount(m_owner.FailureCount() + 1);
    m_owner.SetStats(0, 0, 0);
    // The pause before the next attempt is counted from this close, not from the time the
    // connection was started.
    m_owner.SetLastAttemptTime(COpenNapServer::NowSeconds());
    // A session the server put out waits for the user; one closed to log in again with a new
    // port starts its new login at once.
    const bool relogin = std::exchange(m_relogin, false);
    // Being put out goes before a planned new login, and the exchange above has cleared the plan
    // in either case. The new connect has to come last: the cleanup above would otherwise hit the
    // state of the new connection.
    if (putOut) {
        Refused();
    } else if (relogin) {
        m_owner.SetFailureCount(0);
        m_owner.StartConnect();
    }
}

void COpenNapSession::Refused() {
    m_owner.SetHeld(true);
    m_owner.Group().WaitForUser();
}

void COpenNapSession::NoteRefusal(std::string_view text) {
    const std::string lower = LowerAscii(text);
    const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    // Said to the user ("You were killed by ...", "You are banned ..."); a notice about a
    // channel is the channel's.
    if (!(has("killed") || has("banned")) || !has("you") || has("channel")) return;
    // Nothing is closed here. The text takes effect only if the connection ends soon after;
    // OnClose then shows it and holds the server.
    m_refusal = Shown(text);
    m_refusalTick = platform::NowMs();
}

void COpenNapSession::TakeUsersOffline() {
    std::set<std::string, std::less<>> reported;
    // Emptied before the lists are told, so ReportsOnline already denies these users for this
    // server while the others are being asked.
    reported.swap(m_online);
    IUserLists* lists = services().userLists;
    if (!lists) return;
    const std::string& network = m_owner.GetNetworkText();
    // With no other server of the group logged in, nobody can vouch for any user, and the whole
    // network goes offline in one call. That also covers users who were left out of m_online
    // because it was full. Otherwise only users this server reported, and no other does, go
    // offline.
    if (!m_owner.Group().OtherLoggedIn(m_owner)) {
        lists->SetOfflineByName(network);
        return;
    }
    for (const std::string& user : reported)
        if (!m_owner.Group().ReportedOnlineElsewhere(m_owner, user))
            lists->SetOffline(network, user);
}

bool COpenNapSession::ReportsOnline(std::string_view user) const {
    return m_online.find(user) != m_online.end();
}

void COpenNapSession::OnListenPortChanged() {
    const uint16_t port = ListeningPort();
    // Before the login is acknowledged a change is skipped, not lost: OnMessage calls this again
    // right after the login. If the login named port 5000 and the client now listens on 5001, the
    // change is sent then.
    if (!IsReady() || port == m_announcedPort) return;
    QueueText(napmsg::kChangeDataPort, std::to_string(port));
    // Taken as told without waiting for an answer. A server that does not know the message says so
    // in an error, which Dispatch turns into a new login that carries the port.
    m_announcedPort = port;
    m_portChangeSent = true;
}

bool COpenNapSession::RefusesPortChange(std::string_view error) const {
    if (!m_portChangeSent) return false;
    const std::string lower = LowerAscii(error);
    // Both the word "unknown" and the message's number must be in the text; either alone may
    // belong to some other error.
    if (lower.find("unknown") == std::string::npos) return false;
    // The message's number as a number of its own, not a part of a longer one.
    const std::string number = std::to_string(napmsg::kChangeDataPort);
    // Tries every place where the digits occur. If the number were 12, "unknown command 12" would
    // match, while 112 and 120 would not, as a digit touches the match on one side.
    for (size_t at = lower.find(number); at != std::string::npos; at = lower.find(number, at + 1)) {
        const size_t end = at + number.size();
        if ((at == 0 || !std::isdigit(static_cast<unsigned char>(lower[at - 1]))) &&
            (end == lower.size() || !std::isdigit(static_cast<unsigned char>(lower[end]))))
            return true;
    }
    return false;
}

void COpenNapSession::OnQueueBacklog() {
    // Pauses the share announcer; OnQueueEmpty lifts the pause once what is queued has gone out.
    m_owner.SetStop(true);
}

void COpenNapSession::OnQueueEmpty() {
    // The queue also runs empty in ordinary use. Only a pause set by a backlog leaves
    // announcements to be taken up again.
    if (!m_owner.Stop()) return;
    // Lifted before announcing resumes: done afterwards, it could wipe out a pause that the
    // resumed announcements had just caused.
    m_owner.SetStop(false);
    m_owner.ResumeAnnouncing();
}

void COpenNapSession::OnLoggedIn() {
    const std::string& network = m_owner.GetNetworkText();
    if (IMasterDelivery* main = services().masterDelivery)
        main->OnChannelParted({.network = network});
    // Must come before SendTransferCounts, so that the counts are announced from 0 to a server
    // that knows none of them yet.
    m_owner.ResetAnnouncedCounts();
    m_owner.Group().MoveServerToFront(m_owner);
    m_owner.SendTransferCounts();
    // A pause left from the last connection would hold back the announcements, and OnClose does
    // not lift it, so it goes before the subscription begins.
    m_owner.SetStop(false);
    m_owner.Subscribe();
    if (IUserLists* lists = services().userLists) lists->RegisterWithServer(network);
}

void COpenNapSession::OnLoginError(std::string_view text) {
    const std::string lower = LowerAscii(text);
    // A full or busy server may take the login soon; any other refusal stands until the user
    // changes something and connects again.
    const bool retry =
        lower.find("full") != std::string::npos || lower.find("busy") != std::string::npos;
    // Cleared before the close, where OnClose adds one: a full or busy server stays at 1 however
    // often it turns the login down.
    if (retry) m_owner.SetFailureCount(0);
    CancelRedirect();
    Close("Login Error> " + Shown(text));
    if (!retry) Refused();
}

void COpenNapSession::OnMessage(uint16_t type, char* payload, size_t length) {
    const std::string_view body(payload, length);
    // Before the login is acknowledged, messages other than the two login answers are dropped
    // without a trace.
    if (!m_loggedIn) {
        if (type == napmsg::kLoginAck) {
            // Set before the calls below, which depend on it: the status text would still say
            // "Logging in...", and OnListenPortChanged would return at once because IsReady is
            // false.
            m_loggedIn = true;
            ++m_logins;
            m_owner.SetFailureCount(0);
            OnStatusChanged();
            OnLoggedIn();
            // The port may have moved while the login was on its way.
            OnListenPortChanged();
        } else if (type == napmsg::kLoginError) {
            OnLoginError(body);
        }
        return;
    }
    Dispatch(type, body);
}

void COpenNapSession::ServerLine(uint16_t type, std::string_view payload) {
    // A login error gets here only after the login, since OnMessage handles an earlier one itself;
    // by then it may tell the user why the server is about to end the session.
    if (type == napmsg::kServerNotice || type == napmsg::kLoginError) NoteRefusal(payload);
    // A notice that refused a private message is passed on as answered, so that ChannelNotice does
    // not also take it for the reply to a channel request.
    const bool answered = type == napmsg::kServerNotice && m_owner.AnswerMessage(payload);
    ChannelNotice(type, payload, answered);
    // The line goes to the server's messages even if a channel or a private message used it too,
    // with its number in front, as in "404> text".
    m_owner.AddServerMessage(std::to_string(type) + "> " + Shown(payload));
}

void COpenNapSession::ChannelNotice(uint16_t type, std::string_view payload, bool answeredMessage) {
    IMasterDelivery* main = services().masterDelivery;
    if (!main || m_channels.empty()) return;
    // Views a name in m_channels or m_requestChannel, so neither may change before Deliver has
    // returned.
    std::string_view channel;
    // A channel named in the text comes first; if several are named, the first in the set's order
    // gets the line.
    for (const std::string& joined : m_channels)
        if (NamesWord(payload, joined)) {
            channel = joined;
            break;
        }
    // A notice that names no joined channel may still answer the last channel request, for example
    // a refused join, if it comes within kChannelAnswerMs. Other message types have to name the
    // channel.
    const bool answersRequest = type == napmsg::kServerNotice && !answeredMessage &&
                                !m_requestChannel.empty() &&
                                platform::NowMs() - m_requestTick <= kChannelAnswerMs;
    if (channel.empty() && answersRequest) channel = m_requestChannel;
    if (channel.empty()) return;
    main->Deliver(ChannelLine{
        .network = m_owner.GetNetworkText(), .channel = channel, .text = Shown(payload)});
}

void COpenNapSession::NotePartAsked(std::string_view channel) {
    // OnParted uses the note to tell the user's own part from a removal. Beyond the limit nothing
    // is noted, and the part will look like a removal.
    if (m_partsAsked.size() < kMaxChannels) m_partsAsked.emplace(channel);
}

void COpenNapSession::NoteChannelRequest(std::string_view channel) {
    // Only the latest request is kept, so a notice that names no channel is credited to that one.
    m_requestChannel = std::string(channel);
    m_requestTick = platform::NowMs();
}

// --- dispatch -------------------------------------------------------------------------------

template <class Message, void (COpenNapSession::*Handle)(const Message&)>
void COpenNapSession::Decoded(COpenNapSession& session, std::string_view body) {
    Message message;
    // A body that does not decode is dropped here, so the handlers see only complete messages.
    if (message.Decode(body)) (session.*Handle)(message);
}

template <void (COpenNapSession::*Handle)()>
void COpenNapSession::Bodiless(COpenNapSession& session, std::string_view) {
    (session.*Handle)();
}

// Pairs each message number with the code that decodes and handles it. A number missing here is
// shown as a server line; one with a null handler is known and ignored. The first match wins, so a
// number should stand here once. The login answers are absent because OnMessage takes them before
// this table comes into play.
const COpenNapSession::Route COpenNapSession::kRoutes[] = {
    {napmsg::kSearchResult, &Decoded<napmsg::SearchHit, &COpenNapSession::OnSearchResult>},
    {napmsg::kSearchEnd, &Bodiless<&COpenNapSession::OnSearchEnd>},
    {napmsg::kDownloadAck, &Decoded<napmsg::TransferPeer, &COpenNapSession::OnDownloadAck>},
    {napmsg::kPrivateMessage, &Decoded<napmsg::PrivateMessage, &COpenNapSession::OnPrivateMessage>},
    {napmsg::kDownloadError, &Decoded<napmsg::UserFile, &COpenNapSession::OnDownloadError>},
    {napmsg::kUserSignOn, &Decoded<napmsg::UserName, &COpenNapSession::OnUserSignOn>},
    {napmsg::kUserSignOff, &Decoded<napmsg::UserName, &COpenNapSession::OnUserSignOff>},
    {napmsg::kBrowseEntry, &Decoded<napmsg::BrowseFile, &COpenNapSession::OnBrowseEntry>},
    {napmsg::kBrowseEnd, &Decoded<napmsg::UserName, &COpenNapSession::OnBrowseEnd>},
    {napmsg::kServerStats, &Decoded<napmsg::ServerStats, &COpenNapSession::OnServerStats>},
    {napmsg::kPartChannel, &Decoded<napmsg::ChannelName, &COpenNapSession::OnParted>},
    {napmsg::kChannelMessage, &Decoded<napmsg::ChannelMessage, &COpenNapSession::OnChannelMessage>},
    {napmsg::kJoinAck, &Decoded<napmsg::ChannelName, &COpenNapSession::OnJoinAck>},
    {napmsg::kChannelUserJoined,
     &Decoded<napmsg::ChannelMember, &COpenNapSession::OnChannelUserJoined>},
    {napmsg::kChannelUserParted,
     &Decoded<napmsg::ChannelMember, &COpenNapSession::OnChannelUserParted>},
    {napmsg::kChannelUserListEntry,
     &Decoded<napmsg::ChannelMember, &COpenNapSession::OnChannelUserListEntry>},
    {napmsg::kChannelUserListEnd, nullptr},  // the member list needs no end
    {napmsg::kChannelTopic, &Decoded<napmsg::ChannelTopic, &COpenNapSession::OnChannelTopic>},
    {napmsg::kPushNotice, &Decoded<napmsg::TransferPeer, &COpenNapSession::OnPushNotice>},
    {napmsg::kWhoisReply, &Decoded<napmsg::WhoisReply, &COpenNapSession::OnWhois>},
    {napmsg::kWhowasReply, &Decoded<napmsg::WhowasReply, &COpenNapSession::OnWhowas>},
    {napmsg::kUploadRequest, &Decoded<napmsg::UploadRequest, &COpenNapSession::OnUploadRequest>},
    {napmsg::kUploadCancelled, &Decoded<napmsg::UserFile, &COpenNapSession::OnUploadCancelled>},
    {napmsg::kChannelList, &Bodiless<&COpenNapSession::OnChannelListEnd>},
    {napmsg::kChannelListEntry,
     &Decoded<napmsg::ChannelListEntry, &COpenNapSession::OnChannelListEntry>},
    {napmsg::kQueueLimit, &Decoded<napmsg::QueueLimit, &COpenNapSession::OnQueueLimit>},
    {napmsg::kPing, &Decoded<napmsg::Ping, &COpenNapSession::OnPing>},
    {napmsg::kPong, &Decoded<napmsg::Pong, &COpenNapSession::OnPong>},
    {napmsg::kChannelAction, &Decoded<napmsg::ChannelMessage, &COpenNapSession::OnChannelAction>},
};

void COpenNapSession::Dispatch(uint16_t type, std::string_view payload) {
    const auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                    [type](const Route& r) { return r.type == type; });
    // What the client does not handle is the server's to say: it goes to the server's messages.
    if (route == std::end(kRoutes)) {
        ServerLine(type, payload);
        if (type == napmsg::kServerError && RefusesPortChange(payload)) {
            // Set before the close, because OnClose reads it to start the new login at once and
            // without a failure.
            m_relogin = true;
            Close("");
        }
        return;
    }
    if (route->handle) route->handle(*this, payload);
}

// --- searches and browses -------------------------------------------------------------------

void COpenNapSession::OnSearchResult(const napmsg::SearchHit& hit) {
    IMasterDelivery* main = services().masterDelivery;
    if (!main) return;
    const std::string& network = m_owner.GetNetworkText();
    auto result = std::make_unique<SearchResult>();
    result->path = std::string(hit.file);
    // The hit tells a single size, so the whole file counts as available.
    result->size = result->availableSize = hit.size;
    result->bitrate = hit.bitrate;
    result->frequency = hit.frequency;
    result->duration = hit.duration;
    result->user = std::string(hit.user);
    result->address = hit.address;
    result->connectionClass = hit.linkType;
    result->network = network;
    result->availabilityText = network;
    // The hit itself does not say which search it answers; the owner keeps one search out at a
    // time so that this id is the right one.
    main->DeliverSearchResult(m_owner.CurrentSearchId(), std::move(result));
}

void COpenNapSession::OnSearchEnd() {
    m_owner.OnSearchEnd();
}

void COpenNapSession::OnBrowseEntry(const napmsg::BrowseFile& file) {
    IMasterDelivery* main = services().masterDelivery;
    if (!main) return;
    auto entry = std::make_unique<BrowseEntry>();
    entry->path = std::string(file.file);
    entry->size = entry->available = file.size;
    entry->bitrate = file.bitrate;
    entry->sampleRate = file.sampleRate;
    entry->duration = file.duration;
    main->DeliverBrowseResult({.network = m_owner.GetNetworkText(), .user = file.user},
                              std::move(entry));
}

void COpenNapSession::OnBrowseEnd(const napmsg::UserName& name) {
    // A null entry marks the end of the user's list; OnBrowseEntry always delivers a real one.
    if (IMasterDelivery* main = services().masterDelivery)
        main->DeliverBrowseResult({.network = m_owner.GetNetworkText(), .user = name.user},
                                  nullptr);
}

// --- transfers ------------------------------------------------------------------------------

void COpenNapSession::OnDownloadAck(const napmsg::TransferPeer& peer) {
    // The download refuses an address never dialled itself, and says why.
    if (ITransferManager* transfers = services().transferManager)
        transfers->OnDownloadAccepted(
            {.reply = {.network = m_owner.GetNetworkText(), .user = peer.user, .path = peer.file},
             .ip = peer.address,
             .port = peer.port,
             .ownUser = m_owner.Record().login});
}

void COpenNapSession::OnPushNotice(const napmsg::TransferPeer& peer) {
    // Dropped before the transfers hear of it, and without an answer. Port 0 gets through, as
    // nothing is dialled for it.
    if (DialsBlockedTarget(peer)) return;
    if (ITransferManager* transfers = services().transferManager)
        transfers->OnUploadPushRequest(m_owner.GetNetworkText(), peer.user, peer.file, peer.address,
                                       peer.port, m_owner.Record().login);
}

void COpenNapSession::OnDownloadError(const napmsg::UserFile& request) {
    if (ITransferManager* transfers = services().transferManager)
        transfers->OnDownloadUnavailable(
            {.network = m_owner.GetNetworkText(), .user = request.user, .path = request.file});
}

void COpenNapSession::OnUploadCancelled(const napmsg::UserFile& request) {
    if (ITransferManager* transfers = services().transferManager)
        transfers->OnUploadCancelledRemotely(m_owner.GetNetworkText(), request.user, request.file);
}

void COpenNapSession::OnUploadRequest(const napmsg::UploadRequest& request) {
    // Anything but one of our share names is refused (value 0: no reply) before the
    // transfers see it.
    if (!IsShareName(request.file)) return;
    const uint64_t now = platform::NowMs();
    // The whole line is compared, so only an identical request is a repeat; the same user asking
    // for another file starts afresh.
    auto repeat = std::find_if(m_uploadRequests.begin(), m_uploadRequests.end(),
                               [&](const UploadRequest& r) { return r.payload == request.line; });
    const bool wasRepeat = repeat != m_uploadRequests.end();
    // A first request may not queue, but the same line sent again while the first is remembered
    // may. Renewing the entry restarts its age for ExpireUploadRequests.
    if (wasRepeat) {
        // Renewed: it becomes the newest.
        UploadRequest renewed{now, std::move(repeat->payload)};
        m_uploadRequests.erase(repeat);
        m_uploadRequests.push_front(std::move(renewed));
    }
    // Runs for repeats as well, so that this request uses up the user's wish. Moved into the
    // condition below, it would be skipped for a repeat, and the wish would wrongly serve a later
    // request.
    const bool wanted = m_wantQueue.Remove(request.user);
    const bool mayQueue = wasRepeat || wanted;
    const std::string network = m_owner.GetNetworkText();
    const std::string user(request.user);
    const std::string file(request.file);
    if (!wasRepeat) {
        m_uploadRequests.push_front({now, std::string(request.line)});
        // At most one entry is added per call, so dropping one restores the limit.
        if (m_uploadRequests.size() > kMaxUploadRequests) m_uploadRequests.pop_back();
    }
    if (ITransferManager* transfers = services().transferManager)
        transfers->AdmitUploadRequest(network, user, request.linkType, file, mayQueue);
}

void COpenNapSession::OnQueueLimit(const napmsg::QueueLimit& limit) {
    ITransferManager* transfers = services().transferManager;
    if (!transfers) return;
    const std::string& network = m_owner.GetNetworkText();
    // One number carries three answers. 0 is busy; 1 to 9999 is a place in the other side's queue,
    // so 5 means queued at 5; from 10000 on it is busy but queueable, with the place added, so
    // 10003 means place 3.
    const int number = limit.limit;
    const DownloadReply reply{.network = network, .user = limit.user, .path = limit.file};
    if (number == 0) {
        // A plain busy answer says nothing about queueing. If the user has answered a ping, the
        // download may queue there, at a place not known. The pong is only looked up, not removed,
        // so it also serves later answers.
        const bool pong = m_pongs.Contains(limit.user);
        transfers->OnDownloadBusy({.reply = reply,
                                   .queueable = pong,
                                   .position = pong ? DownloadBusy::kPositionUnknown : 0});
    } else if (number >= 10000) {
        transfers->OnDownloadBusy(
            {.reply = reply, .queueable = true, .position = static_cast<uint32_t>(number - 10000)});
    } else {
        transfers->OnDownloadRemotelyQueued(
            {.reply = reply, .position = static_cast<uint32_t>(number)});
    }
}

// A user's ping, relayed with the pinger's name first: the pong goes back with the body as it
// came, which is how the server finds the pinger.
void COpenNapSession::OnPing(const napmsg::Ping& ping) {
    QueueText(napmsg::kPong, ping.line);
}

void COpenNapSession::OnPong(const napmsg::Pong& pong) {
    // Kept for OnQueueLimit, which treats a busy user who sent a pong as one that can queue.
    m_pongs.PushFront(pong.user);
}

// --- users ----------------------------------------------------------------------------------

void COpenNapSession::OnPrivateMessage(const napmsg::PrivateMessage& message) {
    // What the server says in our own name is its own notice.
    if (message.user == m_owner.Record().login) {
        // Under this number the line can neither note a refusal nor answer a private message, as
        // ServerLine looks for other types there; it still reaches a channel that it names.
        ServerLine(napmsg::kPrivateMessage, message.line);
        return;
    }
    // A request between clients, not something to read: it is noted for the user's next upload
    // request and kept from the chat. The text must match exactly.
    if (message.text == napmsg::kWantQueue) {
        m_wantQueue.PushFront(message.user);
        return;
    }
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(ReceivedMessage{.network = m_owner.GetNetworkText(),
                                      .user = message.user,
                                      .text = Shown(message.text)});
}

void COpenNapSession::OnUserSignOn(const napmsg::UserName& name) {
    // A full set only stops the bookkeeping; the user lists still hear of the user.
    if (m_online.size() < kMaxOnlineUsers) m_online.emplace(name.user);
    if (IUserLists* lists = services().userLists)
        lists->SetOnline(m_owner.GetNetworkText(), name.user);
}

void COpenNapSession::OnUserSignOff(const napmsg::UserName& name) {
    if (auto it = m_online.find(name.user); it != m_online.end()) m_online.erase(it);
    // Online while any logged-in server of the network reports it.
    if (m_owner.Group().ReportedOnlineElsewhere(m_owner, name.user)) return;
    if (IUserLists* lists = services().userLists)
        lists->SetOffline(m_owner.GetNetworkText(), name.user);
}

void COpenNapSession::OnServerStats(const napmsg::ServerStats& stats) {
    m_statsTick = platform::NowMs();
    m_owner.SetStats(stats.users, stats.files, stats.gigabytes);
}

void COpenNapSession::OnWhois(const napmsg::WhoisReply& w) {
    IMasterDelivery* main = services().masterDelivery;
    if (!main) return;
    const std::string& network = m_owner.GetNetworkText();
    std::string report = "Reported by OpenNap server: " + network;
    // The time brings its own line feed, so a blank line follows it in the report.
    report += "\r\nTime/date of report: " + NowText();
    report += "\r\nUser Name: " + Shown(w.user);
    report += "\r\nConnection type: " + FormatConnectionType(w.linkType);
    report += "\r\nAccess Level: " + Shown(w.level);
    report += "\r\nElapsed time online: " + FormatDuration(w.onlineSeconds);
    struct Line {
        const char* label;
        std::string_view text;
    };
    const Line shortLines[] = {
        {"\r\nIn channels: ", w.channels},    {"\r\nStatus: ", w.status},
        {"\r\nFiles shared: ", w.shared},     {"\r\nRunning downloads: ", w.downloads},
        {"\r\nRunning uploads: ", w.uploads}, {"\r\nClient version: ", w.clientVersion},
    };
    for (const Line& line : shortLines) report += line.label + Shown(line.text);
    // The short reply has no such fields, and the report would show labels with nothing behind
    // them.
    if (w.longForm) {
        const Line longLines[] = {
            {"\r\nTotal downloads: ", w.totalDownloads},
            {"\r\nTotal uploads: ", w.totalUploads},
            {"\r\nIP: ", w.ip},
            {"\r\nServer connected port: ", w.serverPort},
            {"\r\nData port: ", w.dataPort},
            {"\r\nEmail: ", w.email},
        };
        for (const Line& line : longLines) report += line.label + Shown(line.text);
    }
    main->Deliver(
        WhoisReport{.network = network, .user = w.user, .report = report, .online = true});
}

void COpenNapSession::OnWhowas(const napmsg::WhowasReply& w) {
    IMasterDelivery* main = services().masterDelivery;
    if (!main) return;
    const std::string& network = m_owner.GetNetworkText();
    std::string report = "Reported by OpenNap server: \"" + network + "\"";
    report += "\r\nTime/date of report: \"" + NowText() + "\"";
    report += "\r\nUser Name: " + Shown(w.user);
    report += "\r\nAccess Level: " + Shown(w.level);
    // A time beyond the year 9999 appears as a plain number of seconds. The line feed that
    // CTimeText adds ends the report.
    report += "\r\nTime/date user last online: " + CTimeText(w.lastSeen);
    main->Deliver(
        WhoisReport{.network = network, .user = w.user, .report = report, .online = false});
}

// --- channels -------------------------------------------------------------------------------

void COpenNapSession::OnJoinAck(const napmsg::ChannelName& name) {
    // With the set full, the join is still reported below, but ChannelNotice cannot match server
    // lines to this channel.
    if (m_channels.size() < kMaxChannels) m_channels.emplace(name.channel);
    // Joining again makes an unanswered part request stale. If it stayed, a later kick would pass
    // for the user's own part.
    if (auto it = m_partsAsked.find(name.channel); it != m_partsAsked.end()) m_partsAsked.erase(it);
    if (IMasterDelivery* main = services().masterDelivery)
        main->OnChannelJoined({.network = m_owner.GetNetworkText(), .channel = name.channel},
                              std::nullopt);
}

void COpenNapSession::OnParted(const napmsg::ChannelName& name) {
    // A part the own user did not ask for: the server put the user out (a kick, a cleared
    // channel), and the window stays to show why.
    const auto asked = m_partsAsked.find(name.channel);
    const bool removed = asked == m_partsAsked.end();
    // One request covers one part: if the server parts the channel once more, that counts as a
    // removal.
    if (!removed) m_partsAsked.erase(asked);
    if (IMasterDelivery* main = services().masterDelivery)
        main->OnChannelParted(
            {.network = m_owner.GetNetworkText(), .channel = name.channel, .removed = removed});
}

void COpenNapSession::OnChannelMessage(const napmsg::ChannelMessage& message) {
    // User and text are stripped for display, while the channel name goes on exactly as received,
    // as in the other channel handlers, so that all events of a channel carry the same name.
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(ChannelMessage{.network = m_owner.GetNetworkText(),
                                     .channel = message.channel,
                                     .user = Shown(message.user),
                                     .text = Shown(message.text)});
}

void COpenNapSession::OnChannelAction(const napmsg::ChannelMessage& message) {
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(ChannelAction{.network = m_owner.GetNetworkText(),
                                    .channel = message.channel,
                                    .user = Shown(message.user),
                                    .text = Shown(message.text)});
}

void COpenNapSession::OnChannelUserJoined(const napmsg::ChannelMember& member) {
    ChannelMemberEntry(member, false);
}

void COpenNapSession::OnChannelUserListEntry(const napmsg::ChannelMember& member) {
    ChannelMemberEntry(member, true);
}

void COpenNapSession::ChannelMemberEntry(const napmsg::ChannelMember& member, bool initialList) {
    IMasterDelivery* main = services().masterDelivery;
    if (!main) return;
    ChannelUserEntry entry;
    entry.connectionClass = member.linkType;
    entry.sharedFiles = member.files;
    // Tells the members already there when the user joined from those who came in later; apart
    // from this flag both messages are handled alike.
    entry.initialList = initialList;
    main->OnChannelUserEntry({.network = m_owner.GetNetworkText(),
                              .channel = member.channel,
                              .user = Shown(member.user)},
                             entry);
}

void COpenNapSession::OnChannelUserParted(const napmsg::ChannelMember& member) {
    if (IMasterDelivery* main = services().masterDelivery)
        main->OnChannelUserParted({.network = m_owner.GetNetworkText(),
                                   .channel = member.channel,
                                   .user = Shown(member.user)},
                                  ChannelUserPart{});
}

void COpenNapSession::OnChannelTopic(const napmsg::ChannelTopic& topic) {
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(ChannelTopic{.network = m_owner.GetNetworkText(),
                                   .channel = topic.channel,
                                   .topic = Shown(topic.topic)});
}

void COpenNapSession::OnChannelListEntry(const napmsg::ChannelListEntry& entry) {
    // The cleaned topic is a temporary that lives until Deliver returns; a receiver that wants to
    // keep it has to copy it.
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(ChannelListRow{.network = m_owner.GetNetworkText(),
                                     .channel = entry.channel,
                                     .userCount = entry.users,
                                     .topic = std::string_view(Shown(entry.topic))});
}

void COpenNapSession::OnChannelListEnd() {
    // A row without a channel marks the end of the list, much as a null entry ends a browse.
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(ChannelListRow{.network = m_owner.GetNetworkText()});
}
