/*
 * Drives one OpenNap server: connects it, describes its state for the servers pane, turns requests
 * into protocol packets and announces library files. Packets leave through m_session; results for
 * the user go to the master delivery, which may be null and is tested before use. Maintain is the
 * class's clock and must be called regularly, because downloads, searches, private messages and
 * logins run out of time there. One search is out at a time, and later ones wait for its end or
 * time-out. OnItemChanged pauses the share queue when packets pile up, and ResumeAnnouncing sets
 * it going again.
 */
#include "opennap/OpenNapServer.h"

#include <algorithm>
#include <cstdio>

#include "core/ItemPtr.h"
#include "core/LanguageTable.h"
#include "core/LibraryIds.h"
#include "core/LocalConnectionType.h"
#include "core/NetworkShare.h"
#include "core/PropertyIds.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "opennap/Messages.h"
#include "opennap/OpenNapGroupLink.h"
#include "platform/Clock.h"
#include "transfers/TransferServices.h"

namespace {

constexpr uint64_t kDownloadRequestMs = 25000;
constexpr uint64_t kUploadRequestMs = 30000;
constexpr uint64_t kStatsPeriodMs = 300000;
// Counted in the seconds of NowSeconds, unlike the millisecond limits above.
constexpr int64_t kRetryPauseSeconds = 180;
// The five characters of "HASH>" and 32 after them.
constexpr size_t kHashSearchLength = 37;
// The same bit is used in the subscription mask, in the file's present share flags and in its
// previous state, so OnItemChanged can compare them directly.
constexpr uint32_t kShared = 4;
constexpr uint32_t kChanged = CLibrarySubscriber::kSizeChanged;

}  // namespace

int64_t COpenNapServer::NowSeconds() {
    // The program's clock starts near 0 at boot; counted from far before it, a time of 0 (a new
    // server, a group connected by name) is always long past the pause.
    constexpr int64_t kBase = 1'000'000'000;
    // The division drops the milliseconds: a tick of 5,400 gives 1,000,000,005. The base cancels
    // out when two of these times are subtracted.
    return kBase + static_cast<int64_t>(platform::NowMs() / 1000);
}

namespace {

bool IsHashSearch(std::string_view text) {
    return text.size() == kHashSearchLength && text.starts_with("HASH>");
}

// A search word inside the query's quotes: a quote would end it early, so it becomes a blank.
std::string QueryWord(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '"', ' ');
    return out;
}

// The clause of the file-type filter; "" for none.
std::string FileTypeClause(uint32_t t) {
    // These codes ask for the same 24 and 16000 that OnItemChanged announces for a file with video
    // or without a bitrate, so the two places must change together.
    if (t == 1 || (t >= 3 && t <= 12) || t == 55 || t == 56 || t == 58)
        return "BITRATE \"EQUAL TO\" \"24\" FREQ \"EQUAL TO\" \"16000\" ";
    // Each start opens a block of 42 codes, three comparisons times fourteen rates: 13 to 54, 60
    // to 101 and 102 to 143. The same offset gives the same clause in each block.
    static constexpr uint32_t kStarts[] = {13, 60, 102};
    static constexpr uint32_t kRates[] = {32,  40,  48,  56,  64,  80,  96,
                                          112, 128, 160, 192, 224, 256, 320};
    static constexpr const char* kCompare[] = {"AT LEAST", "EQUAL TO", "AT BEST"};
    for (uint32_t start : kStarts) {
        if (t < start || t > start + 41) continue;
        // At most 41, which keeps both indexes in range. Code 75 lies in the block from 60: k is
        // 15, so the comparison is 15 / 14 = 1, "EQUAL TO", and the rate is entry 15 % 14 = 1, 40.
        const uint32_t k = t - start;
        return std::string("BITRATE \"") + kCompare[k / 14] + "\" \"" +
               std::to_string(kRates[k % 14]) + "\" ";
    }
    // Codes 0, 2, 57, 59 and those above 143 end here.
    return "";
}

// What the announcer reads of a library file.
struct ShareValues {
    // Keeps a reference, so the properties must outlive this object.
    explicit ShareValues(IItemProperties& p) : props(p) {}
    // A negative result means the value could not be read; `out` may be used only after true.
    bool Read(uint32_t id, uint32_t& out) const { return props.GetValue(id, &out) >= 0; }
    // For values a file may lack. OnItemChanged uses Read where a missing value must drop the
    // file.
    uint32_t ValueOr0(uint32_t id) const {
        uint32_t v = 0;
        return Read(id, v) ? v : 0;
    }
    IItemProperties& props;
};

// The folder part of a share path, its last backslash included.
std::string_view FolderOf(std::string_view path) {
    const size_t cut = path.rfind('\\');
    // "Rock\a.mp3" gives "Rock\", and a bare "a.mp3" gives an empty view. The result points into
    // `path` and is valid only as long as that text.
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

// The protocol has no escape for a quote inside a quoted field: a server splits the name there
// and indexes a cut name with shifted fields. Such a file is never announced, so never withdrawn.
bool IsAnnounceable(std::string_view shareName) {
    return shareName.find('"') == std::string_view::npos;
}

}  // namespace

COpenNapServer::COpenNapServer(IOpenNapGroupLink& group) : m_group(group), m_session(*this) {
    SetMask(kShared);
    m_creationTick = m_lastNamedStart = platform::NowMs();
    // The text SetRecord would form from an empty group and address, so messages have a bracketed
    // network name before a record is set.
    m_networkText = "[]";
}

COpenNapServer::~COpenNapServer() {
    // No library change may reach the server while its members go.
    Unsubscribe();
}

// --- connection and bookkeeping -------------------------------------------------------------

size_t COpenNapServer::ParseRecord(const uint8_t* data, size_t size) {
    size_t length = 0;
    const std::optional<OpenNapServerRecord> record =
        OpenNapServerRecord::Parse(data, size, &length);
    // Zero means no record was read, and the present one stays as it was. Otherwise the length
    // tells the caller how many bytes the record took.
    if (!record) return 0;
    SetRecord(*record);
    return length;
}

// m_networkText is rebuilt together with the record because deliveries carry it as their network
// name; a change that went past this method would leave the two apart. The session's target is not
// touched here: StartConnect takes it from the record.
void COpenNapServer::SetRecord(const OpenNapServerRecord& record) {
    m_record = record;
    m_networkText = "[" + m_record.group + "]";
    if (!m_record.address.empty()) m_networkText += " " + m_record.address;
    if (IMasterDelivery* main = services().masterDelivery) main->RefreshServersWnd(1);
}

void COpenNapServer::StartIfUnderLimit() {
    // A count equal to the limit still allows a start: with a limit of 5, five connecting servers
    // do not hold this one back, but six do.
    if (m_group.CountConnecting() <= ReadSetting(kOpenNapConnectingLimit)) StartConnect();
}

void COpenNapServer::StartConnect() {
    // The retry pause runs from the start of an attempt, not from its failure.
    m_lastAttempt = NowSeconds();
    m_clientVersion = MakeClientVersion(m_record.clientVersions);
    m_users = m_files = m_gigabytes = 0;
    // A new session has been told of no transfers, so the next SendTransferCounts reports those
    // already running from zero.
    m_announcedDownloads = m_announcedUploads = 0;
    // The speed SendTransferCounts compares with; it sends a link speed only when that differs
    // from this one.
    m_announcedLinkType = static_cast<uint16_t>(ReadSetting(kLocalConnectionType));
    const bool meta = m_record.serverType == OpenNapServerRecord::kMetaServer;
    const uint16_t port = meta ? kOpenNapMetaPort : kOpenNapServerPort;
    // The target must be set before ConnectTo, whose address is read back from the session.
    m_session.SetTarget(m_record.address, port, m_record.serverType);
    m_session.ConnectTo(m_session.TargetAddress(), port);
}

// With `lastAttempt` the plain time of the last attempt. Otherwise the seconds since the retry
// pause ended, negative while it still runs: an attempt 100 seconds ago gives -80, one 200 seconds
// ago gives 20. kGivenUp replaces the number when no retry is due at all.
int64_t COpenNapServer::GetRetryWait(bool lastAttempt) {
    if (lastAttempt) return m_lastAttempt;
    // The fifth failure is the one that ends the retries.
    if (m_failures > 4 || m_held) return kGivenUp;
    if (LowerAscii(m_session.GetStatusText()).find("register") != std::string::npos)
        return kGivenUp;
    return NowSeconds() - m_lastAttempt - kRetryPauseSeconds;
}

// The first character of the line is a state mark, not text: '2' when ready, else the status's own
// first character, or a blank without a status. The address "host" with the status "1Sending"
// becomes "1host   Sending", the digit moved to the front and a blank left in its place.
std::string COpenNapServer::GetStatusLine() {
    std::string line = " " + m_record.address;
    if (std::string meta = m_session.MetaReply(); !meta.empty()) {
        // The server's text, shown as the list shows remote text.
        StripControlChars(false, meta);
        line += " --> " + meta;
    }
    line += "  ";
    const std::string status = m_session.GetStatusText();
    if (status.empty()) return line;
    if (status[0] == '2') {
        // snprintf cuts the text at 255 characters, so long language texts cannot overrun the
        // buffer.
        char ready[256];
        std::snprintf(ready, sizeof ready, "%s%u%s%u%s%u%s", LangText(kTextReady), m_users,
                      LangText(kTextUsers), m_files, LangText(kTextFiles), m_gigabytes,
                      LangText(kTextGigs));
        line[0] = '2';
        return line + ready;
    }
    const size_t at = line.size();
    line += status;
    line[0] = status[0];
    line[at] = ' ';
    return line;
}

std::string COpenNapServer::RedirectRefusal() const {
    // Empty unless a redirect failed and the session has come to rest; during a new attempt the
    // earlier refusal is not shown.
    if (!m_session.RedirectFailed() || m_session.State() != ConnState::Idle) return {};
    std::string text = m_session.StatusText();
    std::string meta = m_session.MetaReply();
    StripControlChars(false, meta);
    if (!meta.empty()) text += ": " + meta;
    return text;
}

int COpenNapServer::GetStatusClass() {
    const std::string status = m_session.GetStatusText();
    if (status.starts_with('2')) return 3;
    // Must be tested before the plain '1', which would match this status too and turn class 2 into
    // 1.
    if (status.starts_with("1Sending")) return 2;
    if (status.starts_with('1')) return 1;
    return 0;
}

void COpenNapServer::SetStats(uint32_t users, uint32_t files, uint32_t gigabytes) {
    m_users = users;
    m_files = files;
    m_gigabytes = gigabytes;
    if (IMasterDelivery* main = services().masterDelivery) main->RefreshServersWnd(1);
}

// A server counts as online or as pending, never as both, and an idle one as neither. Its figures
// are added only while it is ready, so those left from an ended session do not count.
void COpenNapServer::AddToTotals(OpenNapTotals& totals) {
    if (m_session.IsReady()) {
        totals.users += m_users;
        totals.files += m_files;
        totals.gigabytes += m_gigabytes;
        ++totals.online;
    } else if (m_session.State() != ConnState::Idle) {
        ++totals.pending;
    }
}

void COpenNapServer::AddServerMessage(std::string_view text) {
    // A text over the limit is neither delivered nor kept.
    if (text.size() > kMaxHistoryBytes) return;
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(ServerMessage{.server = m_networkText, .text = text});
    m_history.emplace_back(text);
    // The extra byte per line makes empty lines count too; without it they could pile up without
    // ever reaching the limit.
    m_historyBytes += text.size() + 1;
    // The newest line stays even when it alone exceeds the limit, as a text of exactly
    // kMaxHistoryBytes does by its extra byte. The size must be subtracted before the line is
    // popped.
    while (m_historyBytes > kMaxHistoryBytes && m_history.size() > 1) {
        m_historyBytes -= m_history.front().size() + 1;
        m_history.pop_front();
    }
}

void COpenNapServer::ReplayServerMessages() {
    IMasterDelivery* main = services().masterDelivery;
    if (!main) return;
    // Goes straight to the delivery rather than through AddServerMessage, which would store each
    // line a second time.
    for (const std::string& line : m_history)
        if (!line.empty()) main->Deliver(ServerMessage{.server = m_networkText, .text = line});
}

void COpenNapServer::ResetLogin() {
    OpenNapServerRecord record = m_record;
    record.login = ReadSetting(kOpenNapDefaultLogin);
    record.password = ReadSetting(kOpenNapDefaultPassword);
    SetRecord(record);
}

std::string COpenNapServer::GetTypeText() const {
    std::string text;
    if (m_record.serverType != 0) text += "META ";
    if (m_record.oldUploadCommand != 0) text += "USE_100_COMMAND ";
    // Both words above are longer than four characters, so this is true only when neither was
    // added.
    if (text.size() < 4) text += "NORMAL";
    return text;
}

void COpenNapServer::ResetAnnouncedCounts() {
    // Makes the next SendTransferCounts announce every running transfer again.
    m_announcedDownloads = m_announcedUploads = 0;
}

void COpenNapServer::Maintain() {
    const uint64_t now = platform::NowMs();
    // RequestDownload puts the newest at the front, so the oldest is at the back and the loop can
    // stop at the first one still young enough.
    while (!m_downloadRequests.empty() && now - m_downloadRequests.back().tick > kDownloadRequestMs)
        m_downloadRequests.pop_back();
    m_session.ExpireUploadRequests(now, kUploadRequestMs);
    if (m_searchOut && now - m_searchSentTick > kSearchTimeoutMs) FinishSearch();
    ReportMessagesSent(false);
    if (m_session.State() != ConnState::Connected) return;
    if (!m_session.IsLoggedIn()) {
        // Widened before the multiplication, so a large number of seconds does not overflow an
        // int.
        const uint64_t limitMs = static_cast<uint64_t>(ReadSetting(kOpenNapLoginTimeout)) * 1000;
        if (now - m_session.ConnectTick() > limitMs) {
            m_session.CancelRedirect();
            m_session.Close("Login timed out");
        }
        return;
    }
    if (now - m_session.StatsTick() > kStatsPeriodMs) {
        // Stamped when asked, not when answered; otherwise each call would ask again until the
        // figures arrived.
        m_session.StampStatsTick(now);
        m_session.QueueText(napmsg::kServerStats, "");
    }
}

void COpenNapServer::SendTransferCounts() {
    TransferCounts counts;
    if (ITransferManager* transfers = services().transferManager) counts = transfers->Counts();
    const int uploads = static_cast<int>(counts.uploads);
    const int downloads = static_cast<int>(counts.downloads);
    // The messages carry no number, so each transfer begun or ended takes one of its own. With 1
    // upload announced and 3 running, two starts go out; when all have finished, three ends
    // follow.
    for (; m_announcedUploads < uploads; ++m_announcedUploads)
        m_session.QueueText(napmsg::kUploadStarted, "");
    for (; m_announcedUploads > uploads; --m_announcedUploads)
        m_session.QueueText(napmsg::kUploadEnded, "");
    for (; m_announcedDownloads < downloads; ++m_announcedDownloads)
        m_session.QueueText(napmsg::kDownloadStarted, "");
    for (; m_announcedDownloads > downloads; --m_announcedDownloads)
        m_session.QueueText(napmsg::kDownloadEnded, "");
    const int threshold = ReadSetting(kOpenNapKickdownThreshold);
    if (!ReadSetting(kOpenNapKickdownEnabled) || threshold <= 0) return;
    // With a threshold of 3, the third upload switches to the kickdown speed and a fall to two
    // switches back.
    const int linkType = uploads >= threshold ? ReadSetting(kOpenNapKickdownSpec)
                                              : ReadSetting(kLocalConnectionType);
    if (linkType == m_announcedLinkType) return;
    m_announcedLinkType = static_cast<uint16_t>(linkType);
    m_session.QueueText(napmsg::kLinkSpeed, std::to_string(linkType));
}

// --- requests ---------------------------------------------------------------------------------

void COpenNapServer::RefreshChannelList() {
    m_session.QueueText(napmsg::kChannelList, "");
}

void COpenNapServer::JoinChannel(std::string_view channel) {
    m_session.QueueText(napmsg::kJoinChannel, channel);
}

void COpenNapServer::PartChannel(std::string_view channel) {
    m_session.NotePartAsked(channel);
    m_session.QueueText(napmsg::kPartChannel, channel);
}

void COpenNapServer::SendChannelText(std::string_view channel, std::string_view text) {
    // A command is handed to RunCommand with its channel and is not noted as a channel request.
    if (text.starts_with('/')) {
        RunCommand(channel, text);
        return;
    }
    m_session.NoteChannelRequest(channel);
    m_session.QueueText(napmsg::kChannelSend, napmsg::ChannelText{channel, text}.Encode());
}

// The low 16 bits of `filter` hold the connection filter, the high 16 the file type. The filter
// 0x000D0004 with text1 "live" gives FILENAME CONTAINS "live" LINESPEED "AT LEAST" "4" BITRATE "AT
// LEAST" "32".
void COpenNapServer::BuildSearch(std::string_view text1, uint32_t searchId, uint32_t filter,
                                 std::string_view text2) {
    if (!m_session.IsReady()) return;
    // Content-hash searches do not exist on OpenNap.
    if (IsHashSearch(text1) || IsHashSearch(text2)) return;
    if (text1.empty() && text2.empty()) return;
    std::string query;
    for (std::string_view text : {text2, text1})
        if (!text.empty()) query += "FILENAME CONTAINS \"" + QueryWord(text) + "\" ";
    // Connection filter c asks for line speed c or faster.
    const uint32_t speed = filter & 0xFFFF;
    if (speed >= 1 && speed <= 10)
        query += "LINESPEED \"AT LEAST\" \"" + std::to_string(speed) + "\" ";
    query += FileTypeClause(filter >> 16);
    // Drops the blank that ends each clause. The query cannot be empty here, because at least one
    // of the texts was not.
    query.pop_back();
    if (!m_searchOut) {
        SendSearch(searchId, std::move(query));
    } else if (m_waitingSearches.size() < kMaxWaitingSearches) {
        m_waitingSearches.push_back({searchId, std::move(query)});
    }
}

void COpenNapServer::SendSearch(uint32_t searchId, std::string query) {
    m_searchId = searchId;
    // A search that could not be queued does not count as out, so nothing waits for its end.
    m_searchOut = m_session.QueueText(napmsg::kSearch, query);
    m_searchSentTick = platform::NowMs();
}

void COpenNapServer::OnSearchEnd() {
    // An end of a search already ended by its time-out.
    if (!m_searchOut) return;
    FinishSearch();
}

void COpenNapServer::FinishSearch() {
    // Cleared first, because the loop below runs only while no search is out.
    m_searchOut = false;
    if (IMasterDelivery* main = services().masterDelivery)
        main->DeliverSearchResult(m_searchId, nullptr);
    // Usually one turn: a search that is queued sets m_searchOut again and ends the loop. Another
    // turn follows only when queueing failed.
    while (!m_searchOut && !m_waitingSearches.empty() && m_session.IsReady()) {
        WaitingSearch next = std::move(m_waitingSearches.front());
        m_waitingSearches.pop_front();
        SendSearch(next.id, std::move(next.query));
    }
}

// Unlike FinishSearch, this delivers no result for the searches it drops.
void COpenNapServer::EndSearches() {
    m_searchOut = false;
    m_waitingSearches.clear();
}

void COpenNapServer::RequestDownload(std::string_view file, std::string_view user, int queueMode) {
    if (!m_session.IsReady()) {
        if (ITransferManager* transfers = services().transferManager)
            transfers->OnDownloadNetworkOffline(
                {.network = m_networkText, .user = user, .path = file});
        return;
    }
    const uint64_t now = platform::NowMs();
    // The encoded user and file also serve as the key by which a repeated request is recognised.
    std::string text = napmsg::UserFile{user, file}.Encode();
    auto known = std::find_if(m_downloadRequests.begin(), m_downloadRequests.end(),
                              [&](const DownloadRequest& r) { return r.text == text; });
    const bool repeat = known != m_downloadRequests.end();
    if (repeat) m_downloadRequests.erase(known);
    // Renewed or new, it is the newest.
    m_downloadRequests.push_front({now, text});
    if (m_downloadRequests.size() > kMaxDownloadRequests) m_downloadRequests.pop_back();
    if (queueMode == 2)
        m_session.QueueText(napmsg::kPrivateMessage,
                            napmsg::PrivateMessage{user, napmsg::kWantQueue}.Encode());
    // In mode 1 a new request goes out twice, a repeated one once.
    if (queueMode == 1 && !repeat) m_session.QueueText(napmsg::kDownloadRequest, text);
    m_session.QueueText(napmsg::kDownloadRequest, text);
}

void COpenNapServer::RequestPush(std::string_view user, std::string_view file) {
    m_session.QueueText(napmsg::kPushRequest, napmsg::UserFile{user, file}.Encode());
}

void COpenNapServer::RefuseUpload(uint32_t answer, std::string_view user, std::string_view file) {
    // The high half of the code chooses the answer and the low half is its value; codes other than
    // 1 and 2 send nothing.
    switch (answer >> 16) {
        case 1:
            m_session.QueueText(napmsg::kQueueAnswer, napmsg::QueueAnswer{user, file, 0}.Encode());
            return;
        case 2:
            // The position is the low half plus 10,000, wrapped to 16 bits: 5 becomes 10,005 and
            // 60,000 becomes 4,464.
            m_session.QueueText(
                napmsg::kQueueAnswer,
                napmsg::QueueAnswer{user, file,
                                    static_cast<int>(((answer & 0xFFFF) + 10000) % 65536)}
                    .Encode());
            return;
        default:
            return;
    }
}

void COpenNapServer::ReportUploadQueued(int position, std::string_view user,
                                        std::string_view file) {
    m_session.QueueText(napmsg::kQueueAnswer, napmsg::QueueAnswer{user, file, position}.Encode());
}

void COpenNapServer::AcceptUpload(std::string_view user, std::string_view file) {
    m_session.QueueText(napmsg::kUploadAccept, napmsg::UserFile{user, file}.Encode());
}

void COpenNapServer::Whois(std::string_view user) {
    m_session.QueueText(napmsg::kWhois, user);
}

void COpenNapServer::Browse(std::string_view user) {
    m_session.QueueText(napmsg::kBrowse, user);
}

// Failures found here are reported at once. A queued message waits in m_awaitedMessages until
// AnswerMessage matches a server notice to it, or until it is reported as "SENT" for lack of one.
void COpenNapServer::SendPrivateMessage(std::string_view user, std::string_view text) {
    IMasterDelivery* main = services().masterDelivery;
    if (!m_session.IsReady()) {
        if (main)
            main->Deliver(
                SendMessageResult{.network = m_networkText, .user = user, .reply = kNotConnected});
        return;
    }
    const bool queued =
        m_session.QueueText(napmsg::kPrivateMessage, napmsg::PrivateMessage{user, text}.Encode());
    if (!queued) {
        if (main)
            main->Deliver(SendMessageResult{
                .network = m_networkText, .user = user, .reply = LangText(kTextMessageNotQueued)});
        return;
    }
    // Room is made by reporting the oldest as "SENT", so it still gets its result.
    if (m_awaitedMessages.size() >= kMaxAwaitedMessages) {
        const AwaitedMessage oldest = std::move(m_awaitedMessages.front());
        m_awaitedMessages.pop_front();
        if (main)
            main->Deliver(
                SendMessageResult{.network = m_networkText, .user = oldest.user, .reply = "SENT"});
    }
    m_awaitedMessages.push_back({platform::NowMs(), std::string(user)});
}

bool COpenNapServer::AnswerMessage(std::string_view notice) {
    if (m_awaitedMessages.empty()) return false;
    // Searched from the oldest on, so of two messages to the same user the earlier is answered
    // first.
    auto answered =
        std::find_if(m_awaitedMessages.begin(), m_awaitedMessages.end(),
                     [&](const AwaitedMessage& m) { return NamesWord(notice, m.user); });
    // Servers that name nobody answer in the order they were asked.
    if (answered == m_awaitedMessages.end() &&
        LowerAscii(notice).starts_with("user is not currently online"))
        answered = m_awaitedMessages.begin();
    if (answered == m_awaitedMessages.end()) return false;
    // Taken out before the erase, which destroys the entry.
    const std::string user = std::move(answered->user);
    m_awaitedMessages.erase(answered);
    std::string shown(notice);
    StripControlChars(false, shown);
    if (IMasterDelivery* main = services().masterDelivery)
        main->Deliver(SendMessageResult{.network = m_networkText, .user = user, .reply = shown});
    return true;
}

void COpenNapServer::ReportMessagesSent(bool all) {
    const uint64_t now = platform::NowMs();
    // The list is oldest first, so the loop may stop at the first message still within its time.
    // With `all`, age does not matter and the list is emptied.
    while (!m_awaitedMessages.empty() &&
           (all || now - m_awaitedMessages.front().tick > kMessageAnswerMs)) {
        const AwaitedMessage sent = std::move(m_awaitedMessages.front());
        // Removed before the delivery, so a call back into this server from there does not meet
        // the same message again.
        m_awaitedMessages.pop_front();
        if (IMasterDelivery* main = services().masterDelivery)
            main->Deliver(
                SendMessageResult{.network = m_networkText, .user = sent.user, .reply = "SENT"});
    }
}

void COpenNapServer::AddToHotlist(std::string_view user) {
    m_session.QueueText(napmsg::kHotlistAdd, user);
}

void COpenNapServer::RemoveFromHotlist(std::string_view user) {
    m_session.QueueText(napmsg::kHotlistRemove, user);
}

void COpenNapServer::Ignore(std::string_view user) {
    m_session.QueueText(napmsg::kIgnoreAdd, user);
}

void COpenNapServer::Unignore(std::string_view user) {
    m_session.QueueText(napmsg::kIgnoreRemove, user);
}

// --- the share announcer ----------------------------------------------------------------------

void COpenNapServer::ResumeAnnouncing() {
    // Inside an item the drain that handed it over goes on by itself.
    if (m_inItem) {
        m_resumeAfter = true;
        return;
    }
    DrainQueue();
}

// Compares the file's previous state with its present one and sends a withdrawal, an announcement,
// both or nothing. `oldName` is set for a rename and is the bare former file name.
void COpenNapServer::OnItemChanged(IObject* item, uint32_t previousState,
                                   const std::string* oldName) {
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item);
    if (!props) return;
    const ShareValues values(*props);
    const uint32_t shared = NetworkShareFlags(*props) & kShared;
    const uint32_t masked = previousState & (kShared | kChanged);
    // Equal means the sharing is the same and the size has not changed; without a rename there is
    // nothing to tell.
    if (!oldName && shared == masked) return;
    // Not shared before and not shared now: the server has nothing to withdraw, even after a
    // rename.
    if (!shared && (masked == 0 || masked == kChanged)) return;

    std::string path;
    uint32_t hash[4];
    uint32_t sizeLo, sizeHi, fullLo, fullHi;
    if (props->GetText(PROP_SHARE_NAME, &path) < 0) return;
    for (uint32_t k = 0; k < 4; ++k)
        if (!values.Read(PROP_HASH0 + k, hash[k])) return;
    if (!values.Read(PROP_SIZE_LO, sizeLo) || !values.Read(PROP_SIZE_HI, sizeHi) ||
        !values.Read(PROP_FULL_SIZE_LO, fullLo) || !values.Read(PROP_FULL_SIZE_HI, fullHi))
        return;
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // A low word of 5 and a high word of 1 give 4,294,967,301.
    const uint64_t size = sizeLo | uint64_t{sizeHi} << 32;
    const uint64_t full = fullLo | uint64_t{fullHi} << 32;
    // Files without a hash, of zero size or whose size differs from their full size go no further.
    if ((hash[0] | hash[1] | hash[2] | hash[3]) == 0 || full != size || size == 0) return;

    uint32_t bitrate = values.ValueOr0(PROP_AUDIO_KBPS);
    uint32_t sampleRate = values.ValueOr0(PROP_SAMPLE_RATE);
    uint32_t duration = values.ValueOr0(PROP_DURATION);
    if (values.ValueOr0(PROP_VIDEO_KBPS) != 0 || bitrate == 0) {
        bitrate = 24;
        sampleRate = 16000;
        duration = 600;
    }

    // While this is set, ResumeAnnouncing only leaves a note in m_resumeAfter instead of starting
    // a drain inside this item.
    m_inItem = true;
    // Servers compare a withdrawal with the stored name, which they keep without quotes.
    const std::string oldShare =
        oldName ? "C:\\" + std::string(FolderOf(path)) + *oldName : "C:\\" + path;
    // A rename keeps the folder: the path "Rock\new.mp3" with the old name "old.mp3" is withdrawn
    // as "C:\Rock\old.mp3".
    const bool oldAnnounced = IsAnnounceable(oldShare);
    if (shared) {
        // A file the server already has under an old name or size is withdrawn first and then
        // announced anew. One that was not shared before is only announced.
        if ((masked & kShared) && (oldName || (masked & kChanged)) && oldAnnounced)
            m_session.QueueText(napmsg::kUnshareFile, oldShare);
        if (IsAnnounceable(path))
            m_session.QueueText(
                napmsg::kShareFile,
                napmsg::ShareFile{
                    path, {hash[0], hash[1], hash[2], hash[3]}, size, bitrate, sampleRate, duration}
                    .Encode());
    } else if (oldAnnounced) {
        m_session.QueueText(napmsg::kUnshareFile, oldShare);
    }
    // A drain pauses while more than two packets wait.
    if (m_session.QueuedPackets() > 2) SetStop(true);
    m_inItem = false;
    if (m_resumeAfter) {
        // Cleared before the drain, which can bring further items through this method.
        m_resumeAfter = false;
        // A rename comes outside a drain; only then is one started here.
        if (oldName && !Stop()) DrainQueue();
    }
}
