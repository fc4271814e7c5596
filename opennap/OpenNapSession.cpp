#include "opennap/OpenNapSession.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "chat/UserListsService.h"
#include "core/LanguageTable.h"
#include "core/LocalConnectionType.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/BrowseEntry.h"
#include "net/IncomingConnections.h"
#include "net/MasterDelivery.h"
#include "net/SearchResult.h"
#include "opennap/OpenNapGroupLink.h"
#include "opennap/OpenNapServer.h"
#include "platform/Clock.h"
#include "transfers/TransferServices.h"

namespace {

constexpr size_t kMaxFields = 50;
constexpr size_t kUserLimit = 61;
constexpr size_t kFileLimit = 900;
constexpr size_t kChannelLimit = 61;
constexpr size_t kChatTextLimit = 470;
constexpr size_t kTopicLimit = 250;
constexpr size_t kMessageLimit = 900;
constexpr size_t kWhoisChannelsLimit = 512;
constexpr size_t kWhoisEmailLimit = 254;
// The latest time ctime shows in its fixed form (the end of the year 9999).
constexpr uint64_t kLastShownTime = 253402300799;
constexpr std::string_view kWantQueue = "//WantQueue";

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// strtoul of a 32-bit C library: leading white space and a sign, decimal digits, saturating.
uint32_t Unsigned(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        if (v > UINT32_MAX) return UINT32_MAX;
    }
    return negative ? static_cast<uint32_t>(0u - v) : static_cast<uint32_t>(v);
}

// atoi, with a number out of range held at the nearest bound.
int Atoi(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<int64_t>(INT_MAX) + 1) break;
    }
    if (negative) v = -v;
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The address fields carry the network-order bytes read as one little-endian number.
uint32_t AddressField(std::string_view s) {
    const uint32_t n = Unsigned(s);
    const uint8_t bytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    uint32_t ipNet;
    std::memcpy(&ipNet, bytes, sizeof ipNet);
    return ipNet;
}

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
        if (ctime_r(&t, buffer)) return buffer;
    }
    return std::to_string(seconds) + "\n";
}

std::string NowText() {
    return CTimeText(static_cast<uint64_t>(std::time(nullptr)));
}

// A requested file is one of our share names: "C:\" and a name of the library, never a way
// out of it.
bool IsShareName(std::string_view file) {
    if (file.size() >= 3 && (file[0] == 'C' || file[0] == 'c') && file[1] == ':' && file[2] == '\\')
        file.remove_prefix(3);
    if (file.empty() || file[0] == '\\' || file[0] == '/') return false;
    for (char c : file)
        if (static_cast<unsigned char>(c) < 32) return false;
    for (;;) {
        const size_t cut = file.find_first_of("\\/");
        if (file.substr(0, cut) == "..") return false;
        if (cut == std::string_view::npos) return true;
        file.remove_prefix(cut + 1);
    }
}

// Twelve random characters of the alphabet, the first a letter when asked.
std::string RandomCharacters(bool letterFirst) {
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
    text.resize(5 + Random32() % 7);
    return text;
}

std::string MakeClientVersion(std::string_view list) {
    if (!list.empty()) {
        const size_t n = 1 + static_cast<size_t>(std::count(list.begin(), list.end(), '|'));
        size_t k = Random32() % n;
        size_t start = 0;
        while (k-- > 0) start = list.find('|', start) + 1;
        return std::string(list.substr(start, list.find('|', start) - start));
    }
    std::string text = RandomCharacters(false);
    const size_t length = 6 + Random32() % 7;
    text.resize(length);
    text[1 + Random32() % (length - 2)] = ' ';
    return text;
}

size_t SplitPayload(std::string_view payload, size_t maximum, std::string_view* fields,
                    bool unquoteLast) {
    const size_t most = maximum == 0 ? kMaxFields : std::min(maximum, kMaxFields);
    if (payload.empty()) return 0;
    size_t count = 0;
    size_t at = 0;
    while (count < most) {
        std::string_view rest = payload.substr(at);
        if (count == most - 1) {
            if (unquoteLast && rest.size() > 1 && rest.front() == '"') {
                rest.remove_prefix(1);
                if (rest.back() == '"') rest.remove_suffix(1);
            }
            fields[count++] = rest;
            break;
        }
        if (!rest.empty() && rest.front() == '"') {
            const size_t close = rest.find('"', 1);
            if (close == std::string_view::npos) {
                fields[count++] = rest.substr(1);
                break;
            }
            fields[count++] = rest.substr(1, close - 1);
            at += close + 1;
            // The blank after the closing quote separates; at the end nothing follows.
            if (at < payload.size() && payload[at] == ' ')
                ++at;
            else if (at >= payload.size())
                break;
            continue;
        }
        const size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) {
            fields[count++] = rest;
            break;
        }
        fields[count++] = rest.substr(0, blank);
        at += blank + 1;
    }
    return count;
}

// --- packed name lists ----------------------------------------------------------------------

void CPackedNameList::PushFront(std::string_view name) {
    if (name.empty() || name.size() + 1 > kBytes) return;
    m_names.emplace_front(name);
    m_bytes += name.size() + 1;
    while (m_bytes > kBytes) {
        m_bytes -= m_names.back().size() + 1;
        m_names.pop_back();
    }
}

std::deque<std::string>::const_iterator CPackedNameList::Find(std::string_view name,
                                                              size_t window) const {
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
    return m_loggedIn && State() == ConnState::Connected;
}

void COpenNapSession::OnStatusChanged() {
    if (IMasterDelivery* main = services().masterDelivery) main->RefreshServersWnd(1);
}

std::string COpenNapSession::GetStatusText() {
    std::string text = COpenNapSocket::GetStatusText();
    if (!text.empty() && text[0] == '2' && !m_loggedIn) return "1Logging in...";
    if (const size_t queued = m_owner.QueuedCount(); queued > 0) {
        char line[512];
        std::snprintf(line, sizeof line, "1%s (%zu %s)", LangText(kTextSendingShares), queued,
                      LangText(kTextLeftToSend));
        return line;
    }
    return text;
}

void COpenNapSession::ExpireUploadRequests(uint64_t now, uint64_t maxAgeMs) {
    while (!m_uploadRequests.empty() && now - m_uploadRequests.back().tick > maxAgeMs)
        m_uploadRequests.pop_back();
}

void COpenNapSession::OnConnect() {
    m_statsTick = m_connectTick = platform::NowMs();
    // A meta exchange is no login either.
    m_loggedIn = false;
    COpenNapSocket::OnConnect();
    if (Handover()) return;
    const OpenNapServerRecord& record = m_owner.Record();
    const std::string password = record.password.empty() ? MakeRandomPassword() : record.password;
    const uint16_t port =
        services().incomingConnections ? services().incomingConnections->ListeningPort() : 0;
    const std::string login = record.login + " " + password + " " + std::to_string(port) + " \"" +
                              m_owner.ClientVersion() + "\" " +
                              std::to_string(ReadSetting(kLocalConnectionType));
    QueueText(2, login);
    OnStatusChanged();
}

void COpenNapSession::OnClose() {
    COpenNapSocket::OnClose();
    if (Handover()) return;
    ++m_ends;
    // The connection's own text: the announcer's progress text would hide an orderly close.
    if (LowerAscii(COpenNapSocket::GetStatusText()).find("0disconnected") != std::string::npos)
        m_owner.SetFailureCount(0);
    if (IUserLists* lists = services().userLists) lists->SetOfflineByName(m_owner.GetNetworkText());
    m_owner.Unsubscribe();
    m_owner.SetFailureCount(m_owner.FailureCount() + 1);
    m_owner.SetStats(0, 0, 0);
    m_owner.SetLastAttemptTime(COpenNapServer::NowSeconds());
}

void COpenNapSession::OnQueueBacklog() {
    m_owner.SetStop(true);
}

void COpenNapSession::OnQueueEmpty() {
    if (!m_owner.Stop()) return;
    m_owner.SetStop(false);
    m_owner.ResumeAnnouncing();
}

void COpenNapSession::OnLoggedIn() {
    const std::string& network = m_owner.GetNetworkText();
    if (IMasterDelivery* main = services().masterDelivery)
        main->OnChannelParted(network, std::nullopt);
    m_owner.ResetAnnouncedCounts();
    m_owner.Group().MoveServerToFront(m_owner);
    m_owner.SendTransferCounts();
    m_owner.SetStop(false);
    m_owner.Subscribe();
    if (IUserLists* lists = services().userLists) lists->RegisterWithServer(network);
}

void COpenNapSession::OnLoginError(std::string_view text) {
    const std::string lower = LowerAscii(text);
    if (lower.find("full") != std::string::npos || lower.find("busy") != std::string::npos)
        m_owner.SetFailureCount(0);
    CancelRedirect();
    Close("Login Error> " + Shown(text));
}

void COpenNapSession::OnMessage(uint16_t type, char* payload, size_t length) {
    const std::string_view body(payload, length);
    if (!m_loggedIn) {
        if (type == 3) {
            m_loggedIn = true;
            ++m_logins;
            m_owner.SetFailureCount(0);
            OnStatusChanged();
            OnLoggedIn();
        } else if (type == 0) {
            OnLoginError(body);
        }
        return;
    }
    Dispatch(type, body);
}

void COpenNapSession::ServerLine(uint16_t type, std::string_view payload) {
    m_owner.AddServerMessage(std::to_string(type) + "> " + Shown(payload));
}

void COpenNapSession::Dispatch(uint16_t type, std::string_view payload) {
    IMasterDelivery* main = services().masterDelivery;
    ITransferManager* transfers = services().transferManager;
    IUserLists* lists = services().userLists;
    const std::string& network = m_owner.GetNetworkText();
    std::string_view f[kMaxFields];
    // Splits with the given maximum and tells whether the count is at least `least` (exactly
    // `least` when `exact`).
    auto split = [&](size_t maximum, size_t least, bool exact = false) {
        const size_t n = SplitPayload(payload, maximum, f, true);
        return exact ? n == least : n >= least;
    };
    switch (type) {
        case 201: {
            if (!split(0, 9) || f[0].size() > kFileLimit || f[6].size() > kUserLimit) return;
            if (!main) return;
            auto result = std::make_unique<SearchResult>();
            result->path = std::string(f[0]);
            result->size = result->availableSize = Unsigned(f[2]);
            result->bitrate = static_cast<uint16_t>(Unsigned(f[3]));
            result->frequency = Unsigned(f[4]);
            result->duration = Unsigned(f[5]);
            result->user = std::string(f[6]);
            result->address = AddressField(f[7]);
            result->connectionClass = static_cast<uint16_t>(Unsigned(f[8]));
            result->network = network;
            result->availabilityText = network;
            main->DeliverSearchResult(m_owner.CurrentSearchId(), std::move(result));
            return;
        }
        case 202:
            if (main) main->DeliverSearchResult(m_owner.CurrentSearchId(), nullptr);
            return;
        case 204:
        case 501: {
            if (!split(0, 4) || f[0].size() > kUserLimit || f[3].size() > kFileLimit) return;
            if (!transfers) return;
            const uint32_t ip = AddressField(f[1]);
            const auto port = static_cast<uint16_t>(Unsigned(f[2]));
            const std::string& own = m_owner.Record().login;
            if (type == 204)
                transfers->OnDownloadAccepted(network, f[0], f[3], ip, port, own);
            else
                transfers->OnUploadPushRequest(network, f[0], f[3], ip, port, own);
            return;
        }
        case 205: {
            if (!split(2, 2) || f[0].size() > kUserLimit || f[1].size() > kMessageLimit) return;
            // What the server says in our own name is its own notice.
            if (f[0] == m_owner.Record().login) {
                ServerLine(type, payload);
                return;
            }
            if (f[1] == kWantQueue) {
                m_wantQueue.PushFront(f[0]);
                return;
            }
            if (main)
                main->Deliver(
                    ReceivedMessage{.network = network, .user = f[0], .text = Shown(f[1])});
            return;
        }
        case 206:
        case 609:
            if (!split(0, 2) || f[0].size() > kUserLimit || f[1].size() > kFileLimit) return;
            if (!transfers) return;
            if (type == 206)
                transfers->OnDownloadUnavailable(network, f[0], f[1]);
            else
                transfers->OnUploadCancelledRemotely(network, f[0], f[1]);
            return;
        case 209:
        case 210:
            if (!split(0, 1) || f[0].size() > kUserLimit || !lists) return;
            if (type == 209)
                lists->SetOnline(network, f[0]);
            else
                lists->SetOffline(network, f[0]);
            return;
        case 212: {
            if (!split(0, 7) || f[0].size() > kUserLimit || f[1].size() > kFileLimit) return;
            if (!main) return;
            auto entry = std::make_unique<BrowseEntry>();
            entry->path = std::string(f[1]);
            entry->size = entry->available = Unsigned(f[3]);
            entry->bitrate = static_cast<uint16_t>(Unsigned(f[4]));
            entry->sampleRate = Unsigned(f[5]);
            entry->duration = Unsigned(f[6]);
            main->DeliverBrowseResult(network, f[0], std::move(entry));
            return;
        }
        case 213:
            if (!split(0, 1) || f[0].size() > kUserLimit) return;
            if (main) main->DeliverBrowseResult(network, f[0], nullptr);
            return;
        case 214:
            if (!split(0, 3)) return;
            m_statsTick = platform::NowMs();
            m_owner.SetStats(static_cast<uint32_t>(Atoi(f[0])), static_cast<uint32_t>(Atoi(f[1])),
                             static_cast<uint32_t>(Atoi(f[2])));
            return;
        case 401:
        case 405:
            if (!split(1, 1, true) || f[0].size() > kChannelLimit || !main) return;
            if (type == 401)
                main->OnChannelParted(network, f[0]);
            else
                main->OnChannelJoined(network, f[0], std::nullopt);
            return;
        case 403:
        case 824: {
            if (!split(3, 3, true) || f[0].size() > kChannelLimit || f[1].size() > kUserLimit ||
                f[2].size() > kChatTextLimit || !main)
                return;
            const std::string user = Shown(f[1]);
            const std::string text = Shown(f[2]);
            if (type == 403)
                main->Deliver(ChannelMessage{
                    .network = network, .channel = f[0], .user = user, .text = text});
            else
                main->Deliver(
                    ChannelAction{.network = network, .channel = f[0], .user = user, .text = text});
            return;
        }
        case 406:
        case 407:
        case 408: {
            if (!split(4, 4, true) || f[0].size() > kChannelLimit || f[1].size() > kUserLimit ||
                !main)
                return;
            const std::string user = Shown(f[1]);
            if (type == 407) {
                main->OnChannelUserParted(network, f[0], user, ChannelUserPart{});
                return;
            }
            ChannelUserEntry entry;
            entry.connectionClass = static_cast<uint16_t>(Unsigned(f[3]));
            entry.sharedFiles = Unsigned(f[2]);
            entry.initialList = type == 408;
            main->OnChannelUserEntry(network, f[0], user, entry);
            return;
        }
        case 409:
            return;
        case 410:
            if (!split(2, 2, true) || f[0].size() > kChannelLimit || f[1].size() > kTopicLimit ||
                !main)
                return;
            main->Deliver(ChannelTopic{.network = network, .channel = f[0], .topic = Shown(f[1])});
            return;
        case 604: {
            const size_t n = SplitPayload(payload, 0, f, true);
            if (n >= 10) OnWhois(f, n);
            return;
        }
        case 605:
            if (split(0, 3)) OnWhowas(f);
            return;
        case 607:
            OnUploadRequest(payload);
            return;
        case 617:
            if (main) main->Deliver(ChannelListRow{.network = network});
            return;
        case 618:
            if (!split(3, 3, true) || f[0].size() > kChannelLimit || f[2].size() > kTopicLimit ||
                !main)
                return;
            main->Deliver(ChannelListRow{.network = network,
                                         .channel = f[0],
                                         .userCount = Unsigned(f[1]),
                                         .topic = std::string_view(Shown(f[2]))});
            return;
        case 620:
            if (!split(0, 4) || f[0].size() > kUserLimit || f[1].size() > kFileLimit) return;
            OnQueueLimit(f);
            return;
        case 751:
            // A user's ping, relayed with the pinger's name first: the pong goes back with the
            // payload as it came, which is how the server finds the pinger.
            if (!split(2, 1) || f[0].empty() || f[0].size() > kUserLimit) return;
            QueueText(752, payload);
            return;
        case 752:
            if (!payload.empty() && payload.size() <= kUserLimit) m_pongs.PushFront(payload);
            return;
        default:
            ServerLine(type, payload);
            return;
    }
}

void COpenNapSession::OnUploadRequest(std::string_view payload) {
    std::string_view f[kMaxFields];
    const size_t n = SplitPayload(payload, 0, f, true);
    if (n < 2 || f[0].size() > kUserLimit || f[1].size() > kFileLimit) return;
    // Anything but one of our share names is refused (value 0: no reply) before the
    // transfers see it.
    if (!IsShareName(f[1])) return;
    const uint64_t now = platform::NowMs();
    auto repeat = std::find_if(m_uploadRequests.begin(), m_uploadRequests.end(),
                               [&](const UploadRequest& r) { return r.payload == payload; });
    const bool wasRepeat = repeat != m_uploadRequests.end();
    if (wasRepeat) {
        // Renewed: it becomes the newest.
        UploadRequest renewed{now, std::move(repeat->payload)};
        m_uploadRequests.erase(repeat);
        m_uploadRequests.push_front(std::move(renewed));
    }
    const bool wanted = m_wantQueue.Remove(f[0]);
    const bool mayQueue = wasRepeat || wanted;
    const std::string network = m_owner.GetNetworkText();
    const std::string user(f[0]);
    const std::string file(f[1]);
    const uint16_t linkType = n >= 3 ? static_cast<uint16_t>(Atoi(f[2])) : 0;
    if (!wasRepeat) {
        m_uploadRequests.push_front({now, std::string(payload)});
        if (m_uploadRequests.size() > kMaxUploadRequests) m_uploadRequests.pop_back();
    }
    if (ITransferManager* transfers = services().transferManager)
        transfers->AdmitUploadRequest(network, user, linkType, file, mayQueue);
}

void COpenNapSession::OnQueueLimit(const std::string_view* f) {
    ITransferManager* transfers = services().transferManager;
    if (!transfers) return;
    const std::string& network = m_owner.GetNetworkText();
    const int number = Atoi(f[3]);
    if (number == 0) {
        const bool pong = m_pongs.Contains(f[0]);
        transfers->OnDownloadBusy(network, f[0], f[1], pong, pong ? UINT32_MAX : 0);
    } else if (number >= 10000) {
        transfers->OnDownloadBusy(network, f[0], f[1], true, static_cast<uint32_t>(number - 10000));
    } else {
        transfers->OnDownloadRemotelyQueued(network, f[0], f[1], static_cast<uint32_t>(number));
    }
}

void COpenNapSession::OnWhois(const std::string_view* f, size_t count) {
    const bool longForm = count >= 16;
    if (f[0].size() > kUserLimit || f[3].size() > kWhoisChannelsLimit || f[4].size() > kUserLimit ||
        f[9].size() > kUserLimit || (longForm && f[15].size() > kWhoisEmailLimit))
        return;
    IMasterDelivery* main = services().masterDelivery;
    if (!main) return;
    const std::string& network = m_owner.GetNetworkText();
    std::string report = "Reported by OpenNap server: " + network;
    report += "\r\nTime/date of report: " + NowText();
    report += "\r\nUser Name: " + Shown(f[0]);
    report += "\r\nConnection type: " + FormatConnectionType(Atoi(f[8]));
    report += "\r\nAccess Level: " + Shown(f[1]);
    report += "\r\nElapsed time online: " + FormatDuration(Unsigned(f[2]));
    static constexpr const char* kShortLines[] = {
        "\r\nIn channels: ",       "\r\nStatus: ",          "\r\nFiles shared: ",
        "\r\nRunning downloads: ", "\r\nRunning uploads: ",
    };
    for (size_t i = 0; i < std::size(kShortLines); ++i) report += kShortLines[i] + Shown(f[3 + i]);
    report += "\r\nClient version: " + Shown(f[9]);
    if (longForm) {
        static constexpr const char* kLongLines[] = {
            "\r\nTotal downloads: ",       "\r\nTotal uploads: ", "\r\nIP: ",
            "\r\nServer connected port: ", "\r\nData port: ",     "\r\nEmail: ",
        };
        for (size_t i = 0; i < std::size(kLongLines); ++i)
            report += kLongLines[i] + Shown(f[10 + i]);
    }
    main->Deliver(WhoisReport{.network = network, .user = f[0], .report = report, .online = true});
}

void COpenNapSession::OnWhowas(const std::string_view* f) {
    if (f[0].size() > kUserLimit) return;
    IMasterDelivery* main = services().masterDelivery;
    if (!main) return;
    const std::string& network = m_owner.GetNetworkText();
    std::string report = "Reported by OpenNap server: \"" + network + "\"";
    report += "\r\nTime/date of report: \"" + NowText() + "\"";
    report += "\r\nUser Name: " + Shown(f[0]);
    report += "\r\nAccess Level: " + Shown(f[1]);
    report += "\r\nTime/date user last online: " + CTimeText(Unsigned(f[2]));
    main->Deliver(WhoisReport{.network = network, .user = f[0], .report = report, .online = false});
}
