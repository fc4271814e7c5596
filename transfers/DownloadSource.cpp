/*
 * Drives one source of a download from its first request, through negotiation, to bytes in the
 * download's block store. The state decides what each event means: replies from the network and
 * Tick move a source while it asks, and socket events move it once it is connected. A dialled
 * connection passes from Greeting through the pauses to SizeMatch before it reaches Plain or
 * Segmented, while a pushed one starts in Plain or Segmented. Segmented sources claim ranges from
 * the store, which the download's sources share, and must give back what they do not receive. A
 * store call or a command can destroy the source, so members may only be used afterwards once that
 * is ruled out.
 */
#include "transfers/DownloadSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/Setting.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/IncomingConnections.h"
#include "net/NetText.h"
#include "net/Network.h"
#include "net/NetworkManager.h"
#include "net/Throttle.h"
#include "platform/Clock.h"
#include "transfers/Download.h"
#include "transfers/TransferIds.h"
#include "transfers/TransferManager.h"

namespace {

constexpr int kReceivedCategory = 7;
constexpr int kSentCategory = 1;

// Language slots.
constexpr int kTextSourceCancelled = 801;
constexpr int kTextSourceQueuedLocally = 804;
constexpr int kTextAlreadyFurther = 900;
constexpr int kTextBothFirewalled = 901;
constexpr int kTextTimedOut = 902;
constexpr int kTextTimedOutDownloading = 903;
constexpr int kTextAutoRetryIn = 904;
constexpr int kTextWaitingReply = 905;
constexpr int kTextSourceRemotelyQueued = 906;
constexpr int kTextWaitingIncoming = 907;
constexpr int kTextConnecting = 908;
constexpr int kTextNegotiating = 909;
constexpr int kTextComparing = 910;
constexpr int kTextDownloading = 911;
constexpr int kTextNetworkOffline = 912;
constexpr int kTextUnavailable = 913;
constexpr int kTextBusyOpen = 914;
constexpr int kTextBusyInQueue = 915;
constexpr int kTextBusyQueueable = 916;
constexpr int kTextBusy = 917;
constexpr int kTextAddressRefused = 918;
constexpr int kTextLoopback = 919;
constexpr int kTextNoSingleHost = 920;

constexpr std::string_view kGreetingError = "Error negotiating (311)";
constexpr std::string_view kSizeError = "Error negotiating (314)";
constexpr std::string_view kSegmentError = "Segment error 417";
constexpr std::string_view kSendError = "Socket Sending Problem 263";
// The class of a reply naming an address this client never dials.
constexpr std::string_view kRefusedClass = "4_";

// A source asks at once, whatever the local queue says, for files below this size.
constexpr uint64_t kAskAtOnceBelow = 32768;
// What one socket read of the data states asks for at most.
constexpr size_t kReceivePiece = 64 * 1024;
// Smallest number of bytes a segmented source keeps requested.
constexpr uint64_t kMinRequestedBytes = 1016;
// Range records are only added while the send buffer holds at most this much.
constexpr size_t kSendBufferRoom = 4000;
// At most this many withdrawn requests are remembered for late replies.
constexpr size_t kMaxWithdrawn = 4 * xfer::kMaxOutstandingRanges;
// The countdown of the retry wait ends a second after the retry.
constexpr uint64_t kRetryShownMs = CDownloadSource::kRetryMs + 1000;
// Positions from 1 to this are real queue positions.
constexpr int32_t kMaxShownPosition = 9998;

// Both bounds are inclusive: 1 and 9998 pass, 0 and 9999 do not. A source that asks again with a
// position that passes keeps the display class and rank of a queued one.
bool KnownPosition(int32_t position) {
    return position >= 1 && position <= kMaxShownPosition;
}

// A status text with a class prefix: a digit and '_'.
bool HasClassPrefix(std::string_view text) {
    // The length is tested first, so a text of one character or none is never indexed. "1_x"
    // passes and "12_x" does not, as the underscore has to come second.
    return text.size() >= 2 && text[0] >= '0' && text[0] <= '9' && text[1] == '_';
}

bool IsZeroHash(const ContentHash& hash) {
    return std::all_of(std::begin(hash.bytes), std::end(hash.bytes),
                       [](uint8_t b) { return b == 0; });
}

void RefreshWindow() {
    if (CTransferManager* manager = TransferManager()) manager->RefreshWindow();
}

// "4_Refused: 127.0.0.1 (loopback)"
std::string RefusedTargetText(uint32_t ipNet) {
    // Each fault other than loopback gets the text for an address that names no single host. The
    // result begins with "4_", which the retry countdown strips before it shows the reason.
    const int why =
        BlockedTargetFault(ipNet) == TargetFault::Loopback ? kTextLoopback : kTextNoSingleHost;
    return std::string(kRefusedClass) + LangText(kTextAddressRefused) + " " +
           FormatDottedIPv4(ipNet) + " " + LangText(why);
}

}  // namespace

// Asks for nothing yet; Setup does that. The download is held by reference and has to outlive the
// source, since even the destructor calls it.
CDownloadSource::CDownloadSource(CDownload& download)
    : m_download(download), m_id(NextTransferId()) {
    // The class and the categories are filled in before SetThrottleFlags is handed this
    // connection.
    for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()})
        q->quotaClass = QuotaClass::Downloads;
    ReceiveQuota().category = kReceivedCategory;
    SendQuota().category = kSentCategory;
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle)
        throttle->SetThrottleFlags(*this);
    // One reading starts all the clocks, so none of the elapsed-time tests in Tick measures from
    // zero.
    const uint64_t now = platform::NowMs();
    m_stateSince = now;
    m_lastRequest = now;
    m_retryStart = now;
    m_lastReceive = now;
}

// The ranges go back while the download still knows the source, and only then is the source taken
// off the store and the download. After HandOver the release and RemoveSource run here a second
// time; the release then finds nothing left to give back.
CDownloadSource::~CDownloadSource() {
    ReleaseRanges(true);
    m_download.Store().ForgetSource(this);
    m_download.RemoveSource(this);
    RefreshWindow();
}

// Worked out from the download at each call, not stored. The limit itself is excluded: a file of
// exactly kMaxSegmentedSize bytes is fetched as a single stream, because range records hold 32-bit
// positions.
bool CDownloadSource::Segmented() const {
    return !m_download.IsSingleStream() && m_download.Size() < xfer::kMaxSegmentedSize;
}

// Looks at the connection itself, because m_state alone does not tell whether there is still a
// socket to send on.
bool CDownloadSource::IsConnected() const {
    return CAsyncConnection::State() == ConnState::Connected &&
           Socket() != platform::kInvalidSocket;
}

// --- asking ------------------------------------------------------------------------------------

void CDownloadSource::Setup(std::string_view network, std::string_view user,
                            uint16_t connectionType, std::string_view remoteFile, int requestMode,
                            bool autoRetry, uint64_t availableBytes, uint64_t expectedSize,
                            bool startNow) {
    m_remoteFile = CutText(remoteFile, kMaxRemoteFile);
    m_network = CutText(network, kMaxUserText);
    m_user = CutText(user, kMaxUserText);
    m_connectionType = connectionType;
    m_requestMode = requestMode;
    m_autoRetry = autoRetry;
    m_availableBytes = availableBytes;
    m_expectedSize = expectedSize;

    // A peer that has less than is already here cannot help. With 5000 bytes done, a source
    // offering 4000 ends without asking, while one offering exactly 5000 goes on.
    if (m_download.BytesDone() > availableBytes) {
        m_state = DownloadSourceState::Idle;
        EndWith(LangText(kTextAlreadyFurther));
        return;
    }
    // A file of 32767 bytes asks at once; one of 32768 needs a download outside the local queue
    // and one of the three reasons to ask. If neither holds, the state stays as it is, and a
    // source in QueuedLocally is asked for by Tick once the queue and MayAsk allow it.
    if (expectedSize < kAskAtOnceBelow ||
        (!m_download.IsLocallyQueued() && (MayAsk() || requestMode != 0 || startNow))) {
        Ask(m_requestMode | RetryBit());
    }
}

// Gives bit 0 of the request mode, which callers combine with the mode by "or": mode 2 becomes 3
// for an auto-retrying single stream and stays 2 for a segmented source.
int CDownloadSource::RetryBit() const {
    return m_autoRetry && !Segmented() ? 1 : 0;
}

// Without a manager there is no limit per user, so the answer is yes.
bool CDownloadSource::MayAsk() const {
    CTransferManager* manager = TransferManager();
    return !manager || manager->MayRequestFromUser(m_user);
}

// The state changes before the request goes out, so a reply that came from inside the call would
// already find a source that waits for it. Without a network manager nothing is sent, and the
// source stays in Asked until the time-out ends it.
void CDownloadSource::Ask(int mode) {
    m_state = DownloadSourceState::Asked;
    m_lastRequest = platform::NowMs();
    if (CNetworkManager* networks = services().networkManager)
        networks->RequestDownload(m_network, m_user, m_remoteFile, mode);
}

bool CDownloadSource::IsReplyForMe(const DownloadReply& reply) const {
    return SameUser(m_network, reply.network, m_user, reply.user) && reply.path == m_remoteFile;
}

// False means that the message is not this source's. Once it matches, the answer is true even if
// the source then fails. Unlike the refusals, an acceptance is also taken in RemotelyQueued, where
// the uploader's turn for this file comes after a wait.
bool CDownloadSource::OnAccepted(const DownloadAccepted& accepted) {
    if (m_state != DownloadSourceState::Asked && m_state != DownloadSourceState::RemotelyQueued)
        return false;
    if (!IsReplyForMe(accepted.reply)) return false;
    // Kept for the request line, which SendRequestLine builds only some ticks after the connection
    // is made.
    m_ownName = CutText(accepted.ownUser, kMaxUserText);
    if (accepted.port != 0 && IsBlockedConnectTarget(accepted.ip, accepted.port)) {
        // The uploader names this machine or no single host: never dialled, and said so.
        EndReply(RefusedTargetText(accepted.ip));
        return true;
    }
    // PushWait is provisional: a port turns it into Connecting, and a client that does not listen
    // falls back to Idle below. Connecting is set before the dial, so that it cannot overwrite the
    // Greeting set by OnConnect.
    m_state = DownloadSourceState::PushWait;
    if (accepted.port != 0) {
        m_state = DownloadSourceState::Connecting;
        ConnectToAddress(accepted.ip, accepted.port);
        return true;
    }
    // Port 0 leaves no address to dial, so the uploader has to connect to this client, which needs
    // a listening port here.
    CIncomingConnections* incoming = services().incomingConnections;
    if (incoming && incoming->ListeningPort() != 0) {
        if (CNetworkManager* networks = services().networkManager)
            networks->RequestPush(m_network, m_user, m_remoteFile);
        return true;
    }
    // Neither side can be reached. This does not go through EndReply, so no retry wait begins,
    // even with m_autoRetry set.
    SetStatusText(LangText(kTextBothFirewalled));
    m_state = DownloadSourceState::Idle;
    RefreshWindow();
    return true;
}

// Matches an incoming connection to a source that waits for one: the user regardless of ASCII
// case, the file name exactly. False comes only before the socket is attached, so a refused socket
// is untouched; after that the answer is true even on failure, because the source has taken the
// socket.
bool CDownloadSource::AcceptPush(platform::SocketHandle socket, const TransferRequest& request) {
    if (m_state != DownloadSourceState::PushWait) return false;
    if (CompareAsciiNoCase(request.user, m_user) != 0 || request.fileName != m_remoteFile)
        return false;
    // The caller announces the file's size: another size is another file.
    if (request.number != m_expectedSize) return false;
    AttachConnectedSocket(socket);
    // Raises the events the socket holds already: its writability, bytes that came early.
    int err = 0;
    if (!platform::SelectSocket(socket, platform::kFdAll, err)) {
        EndWith(kSendError);
        return true;
    }
    // Has to come before the position and the send buffer are set, since it clears both.
    ResetTransfer();
    m_position = m_download.BytesDone();
    // On a pushed connection this side speaks first, with the ranges mark or with the position to
    // start from. There is no greeting or size text to wait for, as the caller's size was compared
    // above.
    if (Segmented()) {
        m_sendBuffer.push_back(xfer::kRangesMark);
        m_state = DownloadSourceState::Segmented;
    } else {
        m_sendBuffer = xfer::FormatNumber(m_position);
        m_state = DownloadSourceState::Plain;
    }
    // The new state has to be in place already, because SendPending picks its route by it: from
    // Plain on, bytes pass through the throttle.
    SendPending();
    return true;
}

// RemotelyQueued is left out, so a refusal that arrives while the source holds a remote queue
// place is not taken.
bool CDownloadSource::WaitsForReply(const DownloadReply& reply) const {
    return (m_state == DownloadSourceState::Asked || m_state == DownloadSourceState::PushWait) &&
           IsReplyForMe(reply);
}

// The text has to survive the wait: the countdown shows it as the reason, and at the retry Tick
// reads its prefix to choose the request mode.
void CDownloadSource::EndReply(std::string_view text) {
    SetStatusText(text);
    if (m_autoRetry) {
        m_retryStart = platform::NowMs();
        m_state = DownloadSourceState::RetryWait;
    } else {
        m_state = DownloadSourceState::Idle;
        RefreshWindow();
    }
}

// A negative position on a queueable reply gives the "1_" text, which makes the later retry use
// mode 2. Position 3 gives "0_", the open text, "3" and the queue text; a reply that is not
// queueable gets the plain busy text.
bool CDownloadSource::OnBusy(const DownloadBusy& busy) {
    if (!WaitsForReply(busy.reply)) return false;
    const int32_t position = busy.SignedPosition();
    std::string text;
    if (!busy.queueable)
        text = LangText(kTextBusy);
    else if (position < 0)
        text = "1_" + std::string(LangText(kTextBusyQueueable));
    else
        text = "0_" + std::string(LangText(kTextBusyOpen)) + std::to_string(position) +
               LangText(kTextBusyInQueue);
    EndReply(text);
    return true;
}

// Position 0 is no place in a queue and is handled as a busy reply that cannot be queued.
bool CDownloadSource::OnRemotelyQueued(const DownloadRemotelyQueued& queued) {
    if (queued.position == 0) return OnBusy({.reply = queued.reply, .queueable = false});
    if (!WaitsForReply(queued.reply)) return false;
    // Clamped before the cast, so that a huge unsigned position cannot turn negative. The value
    // outlives this state, and GetDisplayClass and SortRank still use it while the source asks
    // again.
    m_queuePosition = static_cast<int32_t>(std::min<uint32_t>(queued.position, INT32_MAX));
    m_state = DownloadSourceState::RemotelyQueued;
    return true;
}

bool CDownloadSource::OnUnavailable(const DownloadReply& reply) {
    if (!WaitsForReply(reply)) return false;
    EndReply(LangText(kTextUnavailable));
    return true;
}

bool CDownloadSource::OnNetworkOffline(const DownloadReply& reply) {
    if (!WaitsForReply(reply)) return false;
    EndReply(LangText(kTextNetworkOffline));
    return true;
}

// --- the tick ----------------------------------------------------------------------------------

void CDownloadSource::Tick() {
    const uint64_t now = platform::NowMs();
    // Drops a segmented source that has been idle too long. m_lastState has to be Idle as well,
    // for only then does m_stateSince hold the time the idling was noticed. Sources with a "3_"
    // status are kept. The object is gone after this, so a caller may not use the source after
    // Tick without knowing that it survived.
    if (Segmented() && GetDisplayClass() == 0 && m_lastState == DownloadSourceState::Idle &&
        ReadSetting(kPurgeIdle) &&
        now - m_stateSince > static_cast<uint64_t>(ReadSetting(kPurgeIdleSeconds)) * 1000 &&
        !HasMismatchStatus()) {
        delete this;
        return;
    }
    // Only the first idle tick sets the time; later ones leave it alone, so that the purge above
    // can measure from it.
    if (m_state == DownloadSourceState::Idle) {
        if (m_lastState != DownloadSourceState::Idle) {
            m_lastState = DownloadSourceState::Idle;
            m_stateSince = now;
        }
        return;
    }
    if (m_state != m_lastState) {
        m_lastState = m_state;
        m_stateSince = now;
    } else if (m_state == DownloadSourceState::QueuedLocally ||
               m_state == DownloadSourceState::RetryWait ||
               m_state == DownloadSourceState::RemotelyQueued) {
        // These waits may last as long as they need: moving the time along at each tick keeps the
        // general time-out from firing.
        m_stateSince = now;
    } else if (now - m_stateSince > kTimeoutMs) {
        std::string text;
        // Relies on the order of the enumerators: Plain and whatever follows it count as
        // downloading.
        if (m_state >= DownloadSourceState::Plain) {
            text = LangText(kTextTimedOutDownloading);
        } else {
            // Cuts off the first character, which GetStatusText takes over from the connection's
            // own text, so that only this source's part stands in the brackets.
            std::string shown = GetStatusText().substr(1);
            text = std::string(LangText(kTextTimedOut)) + " (" + shown + ")";
        }
        m_state = DownloadSourceState::Idle;
        EndWith(text);
        RefreshWindow();
        // The time-out text stays in place as the reason shown beside the countdown.
        if (m_autoRetry) {
            m_retryStart = now;
            m_state = DownloadSourceState::RetryWait;
        }
        return;
    }

    if (m_state == DownloadSourceState::RetryWait && now - m_retryStart > kRetryMs) {
        // Clears what the last attempt left behind. Restarting the wait on the next line gives a
        // source that does not ask here another full kRetryMs before it is looked at again.
        ResetTransfer();
        m_retryStart = now;
        if (!Segmented() && m_autoRetry && !DownloadComplete()) {
            // "1_" is the prefix OnBusy gives to a busy reply with a negative position; it selects
            // mode 2, and other reasons select mode 1.
            m_requestMode = StatusText().starts_with("1_") ? 2 : 1;
            Ask(m_requestMode);
        }
        return;
    }
    // A remote queue place is asked for again each time kRequeueMs has passed since the last
    // request. A local one is asked for as soon as the download has left the queue and the user
    // may be asked.
    if ((m_state == DownloadSourceState::RemotelyQueued && now - m_lastRequest > kRequeueMs) ||
        (m_state == DownloadSourceState::QueuedLocally && !m_download.IsLocallyQueued() &&
         MayAsk())) {
        Ask(m_requestMode | RetryBit());
    }

    m_speed.Step();

    // Spreads the request over ticks: the first tick after the GET leads to PauseOne, and the
    // second leads to PauseTwo and sends the request line in the same pass. An unsent GET holds
    // the line back, since SendRequestLine replaces the buffer instead of adding to it.
    if (m_state == DownloadSourceState::GetSent) {
        m_state = DownloadSourceState::PauseOne;
    } else if (m_state == DownloadSourceState::PauseOne) {
        m_state = DownloadSourceState::PauseTwo;
    }
    if (m_state == DownloadSourceState::PauseTwo && m_sendBuffer.empty()) SendRequestLine();
    if (m_state == DownloadSourceState::Segmented) MaintainRequests();
}

// A size of 0 counts as complete, so such a download is not retried.
bool CDownloadSource::DownloadComplete() const {
    return m_download.BytesDone() >= m_download.Size();
}

void CDownloadSource::SendRequestLine() {
    if (Segmented()) {
        m_sendBuffer = xfer::FormatRangesGetLine(m_ownName, m_remoteFile);
    } else {
        // Read at the last moment, so that the stream begins where the file ends now.
        m_position = m_download.BytesDone();
        m_sendBuffer = xfer::FormatGetLine(m_ownName, m_remoteFile, m_position);
    }
    // The peer has to repeat this text exactly before its data are accepted; ReadSizeText compares
    // it character by character.
    m_expectedText = xfer::FormatNumber(m_expectedSize);
    m_matched = 0;
    m_state = DownloadSourceState::SizeMatch;
    SendPending();
}

// Forgets every range, buffer and count of an earlier connection.
void CDownloadSource::ResetTransfer() {
    // The ranges are dropped here without telling the store. They must have been given back by
    // ReleaseRanges before, as OnClose does, or nobody would return them.
    m_outstanding.clear();
    m_withdrawn.clear();
    m_rangePosition = m_rangeEnd = 0;
    m_receiveHead = m_receiveFill = 0;
    m_sendBuffer.clear();
    m_matched = 0;
    m_position = 0;
    m_speed.Reset();
    m_bytesReceived = 0;
    m_lastExpiry = 0;
    m_silentSinceExpiry = false;
    m_currentGivenBack = false;
}

// --- row values --------------------------------------------------------------------------------

std::string CDownloadSource::GetStatusText() {
    std::string base = CAsyncConnection::GetStatusText();
    // An idle source shows the connection's own text, which includes the reason of its last close.
    // In other states only the first character of that text is kept, in front of the state's own.
    if (m_state == DownloadSourceState::Idle) return base;
    std::string text;
    switch (m_state) {
        case DownloadSourceState::QueuedLocally:
            text = LangText(kTextSourceQueuedLocally);
            break;
        case DownloadSourceState::RetryWait: {
            // A due time already past counts as 0 and does not wrap around. With 65400 ms left,
            // left is 65, which prints as " 1:05 (" before the reason.
            const uint64_t now = platform::NowMs();
            const uint64_t due = m_retryStart + kRetryShownMs;
            const uint64_t left = due > now ? (due - now) / 1000 : 0;
            std::string_view reason = StatusText();
            if (HasClassPrefix(reason)) reason.remove_prefix(2);
            char buf[64];
            std::snprintf(buf, sizeof buf, " %d:%.2d (", static_cast<int>(left / 60),
                          static_cast<int>(left % 60));
            text = LangText(kTextAutoRetryIn) + std::string(buf) + std::string(reason) + ")";
            break;
        }
        case DownloadSourceState::Asked:
            text = LangText(kTextWaitingReply);
            break;
        case DownloadSourceState::RemotelyQueued:
            text = std::string(LangText(kTextSourceRemotelyQueued)) + "  " +
                   std::to_string(m_queuePosition);
            break;
        case DownloadSourceState::PushWait:
            text = LangText(kTextWaitingIncoming);
            break;
        case DownloadSourceState::Connecting:
            text = LangText(kTextConnecting);
            break;
        case DownloadSourceState::Plain:
            text = LangText(Comparing() ? kTextComparing : kTextDownloading);
            break;
        case DownloadSourceState::Segmented:
            text = LangText(kTextDownloading);
            break;
        // The negotiation states are recognised by their place between Greeting and Plain, so a
        // new one has to be added within that range of the enum.
        default:
            text = m_state >= DownloadSourceState::Greeting && m_state < DownloadSourceState::Plain
                       ? LangText(kTextNegotiating)
                       : " ";
            break;
    }
    return base.substr(0, 1) + text;
}

// With an existing size of 4096, position 4095 still compares and position 4096 downloads.
bool CDownloadSource::Comparing() const {
    return m_position < m_download.ExistingSize();
}

// Other methods depend on these numbers: Tick purges only class 0, and CollectPeer lists only
// classes 3 and 4. Asked stays in class 3 while an earlier queue position is known, so renewing a
// queue place does not move the row to another class.
int CDownloadSource::GetDisplayClass() const {
    switch (m_state) {
        case DownloadSourceState::Idle:
            return 0;
        case DownloadSourceState::QueuedLocally:
            return 1;
        case DownloadSourceState::RetryWait:
        case DownloadSourceState::RemotelyQueued:
            return 3;
        case DownloadSourceState::Asked:
            return KnownPosition(m_queuePosition) ? 3 : 2;
        case DownloadSourceState::PushWait:
        case DownloadSourceState::Connecting:
        case DownloadSourceState::Greeting:
        case DownloadSourceState::GetSent:
        case DownloadSourceState::PauseOne:
        case DownloadSourceState::PauseTwo:
        case DownloadSourceState::SizeMatch:
            return 2;
        case DownloadSourceState::Plain:
            return Comparing() ? 2 : 4;
        case DownloadSourceState::Segmented:
            return 4;
        default:
            return 0;
    }
}

// Active sources rank 0 and queued ones by position plus 5, so place 3 gives 8. Asking, retrying,
// locally queued and idle sources follow from 9999997 up. The largest clamped position plus 5
// still fits in 32 bits unsigned.
uint32_t CDownloadSource::SortRank() const {
    if (m_state == DownloadSourceState::PushWait || m_state >= DownloadSourceState::Connecting)
        return 0;
    const uint32_t position = static_cast<uint32_t>(std::max(m_queuePosition, 0));
    if (m_state == DownloadSourceState::RemotelyQueued) return position + 5;
    if (m_state == DownloadSourceState::Asked && KnownPosition(m_queuePosition))
        return position + 5;
    if (m_state == DownloadSourceState::RetryWait) return 9999998;
    if (m_state == DownloadSourceState::QueuedLocally) return 9999999;
    if (m_state == DownloadSourceState::Idle) return 10000000;
    return 9999997;
}

uint32_t CDownloadSource::GetRate(uint32_t seconds) const {
    return m_speed.Rate(seconds);
}

// With clear set, each byte is reported once, as the next count begins at 0. ResetTransfer zeroes
// the count too, so it has to be taken before a new attempt.
uint64_t CDownloadSource::TakeBytesReceived(bool clear) {
    const uint64_t n = m_bytesReceived;
    if (clear) m_bytesReceived = 0;
    return n;
}

uint32_t CDownloadSource::Priority() const {
    return const_cast<CDownloadSource*>(this)->ReceiveQuota().weight;
}

void CDownloadSource::SetPriority(uint32_t weight) {
    ReceiveQuota().weight = weight;
}

// --- commands ----------------------------------------------------------------------------------

void CDownloadSource::EndWith(std::string_view text) {
    // Both the text and m_autoRetry have to be right before the close, because OnClose decides on
    // a retry from them.
    SetStatusText(text);
    // Close keeps the text as the reason, so the close notice shows it again.
    Close(text);
}

// An id of 0 addresses the source whatever its own id is, as in the other commands. Retrying is
// switched off before the idle test, so even an idle source loses it, though it keeps its old
// text.
void CDownloadSource::Stop(uint32_t id) {
    if (id != 0 && id != m_id) return;
    m_autoRetry = false;
    if (m_state == DownloadSourceState::Idle) return;
    m_state = DownloadSourceState::Idle;
    EndWith(LangText(kTextSourceCancelled));
    RefreshWindow();
}

// Unlike Stop, this gives an idle source the new text as well.
void CDownloadSource::StopWithText(std::string_view text) {
    m_autoRetry = false;
    m_state = DownloadSourceState::Idle;
    EndWith(text);
    RefreshWindow();
}

// Leaves m_autoRetry alone, because HandOver copies it into the new request after Restart or
// Requeue has closed the source.
void CDownloadSource::CloseWithText(std::string_view text) {
    m_state = DownloadSourceState::Idle;
    EndWith(text);
}

// Takes the whole download out of the local queue, not just this source, and asks without
// consulting MayAsk.
void CDownloadSource::RequestNow(uint32_t id) {
    if (id != 0 && id != m_id) return;
    if (m_state != DownloadSourceState::QueuedLocally) return;
    m_download.LeaveLocalQueue();
    Ask(m_requestMode | RetryBit());
}

void CDownloadSource::Restart(uint32_t id) {
    if (id != 0 && id != m_id) return;
    if (m_state != DownloadSourceState::Idle && m_state != DownloadSourceState::RemotelyQueued)
        return;
    // Remembered now, because the close changes the state. A queued source asks again with mode 1,
    // an idle one with mode 0.
    const bool wasQueued = m_state == DownloadSourceState::RemotelyQueued;
    if (wasQueued) CloseWithText(LangText(kTextSourceCancelled));
    HandOver(wasQueued ? 1 : 0);
}

void CDownloadSource::Requeue(uint32_t id) {
    if (id != 0 && id != m_id) return;
    if (m_state != DownloadSourceState::Idle && m_state != DownloadSourceState::RemotelyQueued)
        return;
    // Read before the close, which replaces the status text. HandOver then destroys the source, so
    // it has to be the last step.
    const int mode = StatusText().starts_with("1_") ? 2 : 1;
    CloseWithText(LangText(kTextSourceCancelled));
    HandOver(mode);
}

// The source leaves its download and comes back through the manager as a new request of the
// same file: a new download, or a new source of a running one.
void CDownloadSource::HandOver(int requestMode) {
    // Everything the new request needs is copied first, the local path included, as nothing may be
    // read from the download once the source has left it. The ranges go back before AddDownload,
    // so that the new request can claim them. Callers must return without using a member again.
    DownloadArgs args;
    args.network = m_network;
    args.user = m_user;
    args.connectionType = m_connectionType;
    args.singleStream = m_download.IsSingleStream();
    args.requestMode = requestMode;
    args.autoRetry = m_autoRetry;
    args.remoteFile = m_remoteFile;
    args.hash = m_download.Hash();
    args.size = m_download.Size();
    args.availableBytes = m_availableBytes;
    const std::string localPath = m_download.LocalPath();
    ReleaseRanges(true);
    m_download.RemoveSource(this);
    if (CTransferManager* manager = TransferManager()) manager->AddDownload(args, &localPath);
    delete this;
}

void CDownloadSource::SetAutoRetry(uint32_t id, bool value) {
    if (id != 0 && id != m_id) return;
    // Only a single-stream download whose hash bytes are all zero takes the flag; for others the
    // call changes nothing.
    if (!m_download.IsSingleStream() || !IsZeroHash(m_download.Hash())) return;
    m_autoRetry = value;
    if (m_state != DownloadSourceState::Idle) return;
    // The retry may rebuild the download and this source with it.
    if (CTransferManager* manager = TransferManager())
        manager->RetryDownload(Random32(), m_download.Id());
}

bool CDownloadSource::HasMismatchStatus() const {
    return StatusText().starts_with("3_");
}

// Lists the peers that are queued, waiting to retry or downloading, each pair of user and network
// once. A full list takes no more, which also bounds the search for duplicates.
void CDownloadSource::CollectPeer(PeerList& list) const {
    const int shown = GetDisplayClass();
    if (shown != 3 && shown != 4) return;
    if (list.size() >= kMaxRenamePeers) return;
    for (const auto& [user, network] : list)
        if (user == m_user && network == m_network) return;
    list.emplace_back(m_user, m_network);
}

void CDownloadSource::OnPeerRenamed(std::string_view oldUser, std::string_view newUser,
                                    uint32_t ipNet, uint16_t port) {
    // Only peer-network references: an OpenNap user of the same name is somebody else.
    if (!IsPeerNetUser(m_network) || m_user != oldUser) return;
    // Name and address change together, because replies are matched against both.
    m_user = CutText(newUser, kMaxUserText);
    m_network = FormatUserAddress(ipNet, port);
}

// --- ranges ------------------------------------------------------------------------------------

void CDownloadSource::MaintainRequests() {
    // Keeps enough bytes requested for the peer to go on sending without a gap. Requests that went
    // unanswered are withdrawn first; new ones are made only if none expired in this pass.
    const uint64_t now = platform::NowMs();
    bool expired = false;
    // Runs backwards because ExpireRequest erases the entry, which leaves the lower indexes valid.
    for (size_t i = m_outstanding.size(); i > 0; --i) {
        if (now - m_outstanding[i - 1].sent > kRangeExpiryMs) {
            ExpireRequest(i - 1);
            expired = true;
        }
    }
    // A reply that stopped half-way holds its rest as much as a request that got no answer.
    if (m_rangePosition < m_rangeEnd && !m_currentGivenBack &&
        now - std::max(m_lastReceive, m_currentSince) > kRangeExpiryMs) {
        // The reply itself stays open, so late bytes of it are still stored. The flag keeps the
        // same rest from being given back twice.
        m_download.Store().AddMissingRange(m_rangePosition, m_rangeEnd);
        m_currentGivenBack = true;
        expired = true;
    }
    if (expired) {
        m_lastExpiry = now;
        // Until something comes again, whatever this source claimed would only wait here.
        m_silentSinceExpiry = true;
        // Claiming now could fetch the very ranges that were just given back for other sources.
        return;
    }
    if (m_silentSinceExpiry) return;
    if (m_lastExpiry != 0 && now - m_lastExpiry < kExpiryPauseMs) return;
    // Aims at 2.3 times the rate: a rate of 100000 gives 230000 bytes, and a rate of 0 gives the
    // minimum of 1016. The product is formed in 64 bits, so a high 32-bit rate does not overflow.
    const uint64_t target = std::max<uint64_t>(
        uint64_t{m_speed.Rate(SpeedHistory::kSeconds)} * 23 / 10, kMinRequestedBytes);
    uint64_t sum = 0;
    for (const Outstanding& o : m_outstanding) sum += o.end - o.start;
    while (sum < target && m_outstanding.size() < xfer::kRangeIssueLimit) {
        const size_t before = m_outstanding.size();
        if (!RequestRange(xfer::kRangePiece)) break;
        // RequestRange also succeeds without a new entry when the claim is already on its way; the
        // sum then stays as it is. A new entry is at the front.
        if (m_outstanding.size() > before)
            sum += m_outstanding.front().end - m_outstanding.front().start;
    }
    SendPending();
}

// True means that the claim is covered, by a new request or by one already out. False means that
// no more can be asked for at present, which ends the caller's loop.
bool CDownloadSource::RequestRange(uint32_t maximum) {
    if (m_sendBuffer.size() > kSendBufferRoom ||
        m_outstanding.size() >= xfer::kMaxOutstandingRanges)
        return false;
    CBlockStore& store = m_download.Store();
    uint64_t start = 0;
    uint64_t end = 0;
    if (!store.ClaimRange(maximum, start, end, this)) {
        // Ranges that wait for the gap are not "nothing left".
        if (store.NothingLeftToClaim()) xfer::AppendRange(m_sendBuffer, xfer::kNothingLeft);
        return false;
    }
    // Range records hold 32 bits: a claim beyond them cannot be asked for here.
    if (end > xfer::kMaxSegmentedSize || start >= end) {
        store.AddMissingRange(start, end);
        return false;
    }
    // Given back while this source still has it on its way (a closing source gives everything
    // above the file's end back): asked for twice, the second reply would find its request
    // taken by the first. The bytes come with the request out there, or go back when it expires.
    if (m_outstanding.empty()) m_outstandingTop = 0;
    // The highest end asked for since the list was last empty. A claim that ends above it cannot
    // lie inside an outstanding request, so the search is skipped.
    if (end <= m_outstandingTop) {
        for (const Outstanding& o : m_outstanding)
            if (o.start <= start && end <= o.end) return true;
    }
    // Asks for a few bytes before the claim as well, so that the reply overlaps what precedes it
    // and can be compared with it. Claims that start at or below kOverlapFrom are not widened.
    if (start > xfer::kOverlapFrom) start -= xfer::kRangeOverlap;
    // The casts lose nothing, since claims beyond 32 bits were handed back above. The start stored
    // here includes the overlap, and the reply header has to name exactly that start.
    Outstanding o{static_cast<uint32_t>(start), static_cast<uint32_t>(end), platform::NowMs()};
    m_outstanding.push_front(o);
    m_outstandingTop = std::max<uint64_t>(m_outstandingTop, o.end);
    xfer::AppendRange(m_sendBuffer, {o.start, o.end});
    return true;
}

// Gives the range back for any source to claim, but remembers it, so that a late reply is still
// accepted instead of ending the connection as a segment error.
void CDownloadSource::ExpireRequest(size_t index) {
    if (index >= m_outstanding.size()) return;
    Outstanding o = m_outstanding[index];
    m_outstanding.erase(m_outstanding.begin() + static_cast<std::ptrdiff_t>(index));
    m_download.Store().AddMissingRange(o.start, o.end);
    RememberWithdrawn(o);
}

// The time is set anew, so the grace period counts from the withdrawal, not the request. Entries
// go in at the front and leave from the back, which keeps the list newest first; TakeReplyHeader
// depends on that order.
void CDownloadSource::RememberWithdrawn(Outstanding o) {
    o.sent = platform::NowMs();
    if (m_withdrawn.size() >= kMaxWithdrawn) m_withdrawn.pop_back();
    m_withdrawn.push_front(o);
}

void CDownloadSource::ReleaseRanges(bool withCurrent) {
    CBlockStore& store = m_download.Store();
    if (withCurrent) {
        if (m_rangePosition < m_rangeEnd && !m_currentGivenBack)
            store.AddMissingRange(m_rangePosition, m_rangeEnd);
        // Marks the running reply as finished, so the same rest cannot be given back again.
        m_rangePosition = m_rangeEnd;
    }
    for (const Outstanding& o : m_outstanding) {
        store.AddMissingRange(o.start, o.end);
        RememberWithdrawn(o);
    }
    m_outstanding.clear();
    // Tells a connected peer to drop the requests it still holds. The record is left out when the
    // send buffer is too full; late replies are then met by the withdrawn list.
    if (m_state == DownloadSourceState::Segmented && IsConnected() &&
        m_sendBuffer.size() <= kSendBufferRoom) {
        xfer::AppendRange(m_sendBuffer, xfer::kForgetRanges);
        SendPending();
    }
}

// A reply header is taken only for a range this source asked for (or withdrew lately), and
// only as far as it asked: whatever else a peer sends must not land in the file.
bool CDownloadSource::TakeReplyHeader(uint32_t start, uint32_t end) {
    // The start has to match exactly, but the end may come short of what was asked: for a request
    // of 1000 to 5000, a reply of 1000 to 3000 is covered and one of 1000 to 6000 is not.
    auto covers = [&](const Outstanding& o) { return o.start == start && end <= o.end; };
    bool removed = false;
    bool found = false;
    // One reply answers one request: the oldest of its kind (the list is newest first), so that
    // a request asked twice still finds the second reply its own.
    for (size_t i = m_outstanding.size(); i > 0; --i) {
        const Outstanding& o = m_outstanding[i - 1];
        if (o.start == start && o.end == end) {
            m_outstanding.erase(m_outstanding.begin() + static_cast<std::ptrdiff_t>(i - 1));
            removed = found = true;
            break;
        }
        // A shorter reply is accepted but leaves its request outstanding, so the part it lacks is
        // still given back when the request expires.
        if (covers(o)) found = true;
    }
    if (!found) {
        const uint64_t now = platform::NowMs();
        for (size_t i = 0; i < m_withdrawn.size(); ++i) {
            const Outstanding& w = m_withdrawn[i];
            if (now - w.sent > kWithdrawnGraceMs) {
                m_withdrawn.resize(i);  // newest first: the rest is older still
                break;
            }
            if (covers(w)) {
                m_withdrawn.erase(m_withdrawn.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
                break;
            }
        }
    }
    if (!found) return false;
    m_rangePosition = start;
    m_rangeEnd = end;
    m_currentSince = platform::NowMs();
    m_currentGivenBack = false;
    // Only an answered request makes room for new ones. The refill waits until TakeReceived has
    // stored its bytes.
    if (removed) m_maintainOwed = true;
    return true;
}

// --- the connection ----------------------------------------------------------------------------

void CDownloadSource::OnConnect() {
    // Replies of an earlier connection are no answers on this one.
    m_withdrawn.clear();
    m_silentSinceExpiry = false;
    m_currentGivenBack = false;
    m_sendBuffer.clear();
    m_receiveHead = m_receiveFill = 0;
    m_run.clear();
    m_maintainOwed = false;
    m_matched = 0;
    // The side that dialled sends nothing until the peer's greeting has been read.
    m_state = DownloadSourceState::Greeting;
}

void CDownloadSource::OnClose() {
    // Set first, so that ReleaseRanges does not queue a record for a connection that is over.
    m_state = DownloadSourceState::Idle;
    ReleaseRanges(true);
    CBlockStore& store = m_download.Store();
    // Gives back everything above the finished part, including what other sources have requested;
    // RequestRange therefore checks each claim against its own outstanding requests.
    store.AddMissingRange(store.BytesDone(), store.Size());
    m_receiveHead = m_receiveFill = 0;
    // Frees the memory instead of only emptying it, so that idle sources hold none.
    // PrepareReceiveBuffer allocates it again.
    m_receiveBuffer = {};
    m_run = {};
    // The cancelled text rules out a retry even while m_autoRetry is set, as when Requeue closes a
    // source before handing it over.
    if (m_autoRetry && StatusText() != LangText(kTextSourceCancelled) && !DownloadComplete()) {
        m_retryStart = platform::NowMs();
        m_state = DownloadSourceState::RetryWait;
    }
    RefreshWindow();
    store.CloseFileIfIdle();
}

void CDownloadSource::OnReceive() {
    switch (m_state) {
        case DownloadSourceState::Greeting:
            ReadGreeting();
            return;
        case DownloadSourceState::SizeMatch:
            ReadSizeText();
            return;
        case DownloadSourceState::Plain:
            ReadPlain();
            return;
        case DownloadSourceState::Segmented:
            ReadSegmented();
            return;
        default:
            // Nothing is expected now; the bytes wait (the time-out ends a peer that talks).
            return;
    }
}

void CDownloadSource::ReadGreeting() {
    uint8_t buffer[xfer::kGreetingReadMax];
    const int n = Receive(buffer, sizeof buffer);
    if (n <= 0) return;
    // Only the first byte is judged; whatever else this read returned is dropped.
    if (!xfer::IsGreetingByte(buffer[0])) {
        EndWith(kGreetingError);
        return;
    }
    m_sendBuffer.assign(xfer::kGet);
    m_state = DownloadSourceState::GetSent;
    SendPending();
}

// Only the size text's own characters are read: the data follow directly behind it.
void CDownloadSource::ReadSizeText() {
    if (m_matched >= m_expectedText.size()) return;
    char buffer[32];
    // Progress is kept between read events: if "123" of "12345" has arrived, m_matched is 3 and
    // the next read asks for at most 2 characters.
    const size_t want = std::min(m_expectedText.size() - m_matched, sizeof buffer);
    const int n = Receive(buffer, static_cast<int>(want));
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) {
        if (buffer[i] != m_expectedText[m_matched]) {
            EndWith(kSizeError);
            return;
        }
        ++m_matched;
    }
    if (m_matched < m_expectedText.size()) return;
    m_stateSince = platform::NowMs();
    if (Segmented()) {
        // An empty range makes the first bytes of data be read as a range header.
        m_rangePosition = m_rangeEnd = 0;
        m_receiveHead = m_receiveFill = 0;
        m_state = DownloadSourceState::Segmented;
    } else {
        m_state = DownloadSourceState::Plain;
    }
}

// Called before the bytes are stored, because the source may not exist afterwards. It restarts the
// time-out, so a slow transfer lasts as long as something keeps coming, and it lifts the ban on
// new requests after an expiry.
void CDownloadSource::CountReceived(size_t n) {
    const uint64_t now = platform::NowMs();
    m_stateSince = now;
    m_lastReceive = now;
    m_silentSinceExpiry = false;
    m_speed.Add(n);
    m_bytesReceived += n;
}

// Stores bytes of this source; false when the store ended this source meanwhile.
bool CDownloadSource::StoreBytes(uint64_t position, const uint8_t* bytes, size_t n) {
    const DownloadSourceState state = m_state;
    // Expires when this object is destroyed. It has to be tested before any member is touched,
    // which is why the state is compared only after it.
    std::weak_ptr<int> alive = m_alive;
    m_download.Store().StoreBlock(position, bytes, n, this);
    if (alive.expired()) return false;
    return m_state == state && Socket() != platform::kInvalidSocket;
}

void CDownloadSource::PrepareReceiveBuffer() {
    if (m_receiveBuffer.size() != kReceivePiece) m_receiveBuffer.assign(kReceivePiece, 0);
}

// What the socket holds, up to a read event's share.
void CDownloadSource::ReadPlain() {
    PrepareReceiveBuffer();
    const uint64_t size = m_download.Size();
    size_t taken = 0;
    while (taken < kReadShare) {
        const size_t want = std::min(m_receiveBuffer.size(), kReadShare - taken);
        const int got = Receive(m_receiveBuffer.data(), static_cast<int>(want));
        if (got <= 0) return;
        taken += static_cast<size_t>(got);
        // Bytes past the file's end are nobody's: not stored, not counted.
        const uint64_t position = m_position;
        if (position < size) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(static_cast<size_t>(got), size - position));
            // Moved on before the store is called, since no member may be written if that call
            // ends the source. With a size of 1000 and a position of 900, a read of 300 stores 100
            // bytes and discards the other 200.
            m_position = position + n;
            CountReceived(n);
            if (!StoreBytes(position, m_receiveBuffer.data(), n)) return;
        }
        // A short read: the socket (or the allowance) has nothing more now.
        if (static_cast<size_t>(got) < want) return;
    }
}

void CDownloadSource::ReadSegmented() {
    PrepareReceiveBuffer();
    size_t taken = 0;
    for (;;) {
        // What is already held is used up first, which leaves at most part of a header and so room
        // to read into. The share is tested after that, so bytes read up to the limit are still
        // handled.
        if (!TakeReceived() || taken >= kReadShare) return;
        const size_t want = std::min(m_receiveBuffer.size() - m_receiveFill, kReadShare - taken);
        const int n = Receive(m_receiveBuffer.data() + m_receiveFill, static_cast<int>(want));
        if (n <= 0) return;
        m_receiveFill += static_cast<size_t>(n);
        taken += static_cast<size_t>(n);
        m_stateSince = platform::NowMs();
        if (static_cast<size_t>(n) < want) {
            TakeReceived();
            return;
        }
    }
}

// Takes the buffer apart into headers and the data behind them, and gathers adjoining data into
// one run for the store. False means that the connection or the source has ended, so the caller
// has to return without using a member.
bool CDownloadSource::TakeReceived() {
    while (m_receiveHead < m_receiveFill) {
        const size_t held = m_receiveFill - m_receiveHead;
        const uint8_t* at = m_receiveBuffer.data() + m_receiveHead;
        if (m_rangePosition >= m_rangeEnd) {
            if (held < xfer::kRangeRecordSize) break;
            const xfer::RangeRecord header = xfer::DecodeRange(at);
            if (header.start >= header.end || !TakeReplyHeader(header.start, header.end)) {
                // What came before the bad header is stored first.
                if (!FlushRun()) return false;
                m_rangePosition = m_rangeEnd = 0;
                m_receiveHead = m_receiveFill = 0;
                EndWith(kSegmentError);
                return false;
            }
            m_receiveHead += xfer::kRangeRecordSize;
            if (!IsConnected()) {
                FlushRun();
                return false;
            }
            continue;
        }
        // With 1000 bytes left in the range and 1500 held, 1000 are taken and the remaining 500
        // begin with the next header.
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(m_rangeEnd - m_rangePosition, held));
        const uint64_t position = m_rangePosition;
        m_rangePosition += take;
        m_receiveHead += take;
        CountReceived(take);
        if (!AddToRun(position, at, take)) return false;
    }
    // A header that came in part waits at the front for the rest.
    const size_t rest = m_receiveFill - m_receiveHead;
    // The two areas may overlap, so memmove is needed here, not memcpy.
    if (rest > 0 && m_receiveHead > 0)
        std::memmove(m_receiveBuffer.data(), m_receiveBuffer.data() + m_receiveHead, rest);
    m_receiveHead = 0;
    m_receiveFill = rest;
    if (!FlushRun()) return false;
    // Comes after the flush, so that new claims are made with these bytes already stored. The flag
    // is cleared before the call, so one answered batch leads to one refill.
    if (std::exchange(m_maintainOwed, false) && IsConnected()) MaintainRequests();
    return true;
}

bool CDownloadSource::AddToRun(uint64_t position, const uint8_t* bytes, size_t n) {
    const uint64_t runEnd = m_runStart + m_run.size();
    // Ranges overlap their predecessors a little: bytes that agree with the run extend it.
    if (!m_run.empty() && position >= m_runStart && position <= runEnd) {
        // For a run from 1000 to 2000, a piece of 100 bytes at 1990 overlaps by 10; if those
        // agree, the other 90 are appended. A piece that starts exactly at 2000 has no overlap and
        // is appended whole.
        const size_t overlap = static_cast<size_t>(std::min<uint64_t>(runEnd - position, n));
        if (std::memcmp(m_run.data() + (position - m_runStart), bytes, overlap) == 0) {
            m_run.insert(m_run.end(), bytes + overlap, bytes + n);
            return true;
        }
        // Other bytes for the same place: the store judges them, after the run.
    }
    if (!FlushRun()) return false;
    m_runStart = position;
    m_run.assign(bytes, bytes + n);
    return true;
}

bool CDownloadSource::FlushRun() {
    if (m_run.empty()) return true;
    // Taken out first: the store's call may end this source.
    std::vector<uint8_t> run;
    run.swap(m_run);
    std::weak_ptr<int> alive = m_alive;
    // A false result does not tell whether the object still exists, so the pointer is tested again
    // before the memory goes back into m_run.
    const bool going = StoreBytes(m_runStart, run.data(), run.size());
    if (alive.expired()) return false;
    run.clear();
    m_run.swap(run);  // the memory is used again
    return going;
}

void CDownloadSource::OnSend() {
    SendPending();
}

// Negotiation bytes go straight to the socket; from the transfer states on, through the
// throttle.
void CDownloadSource::SendPending() {
    // Sends until the buffer is empty or no more is taken. Only the bytes sent are removed, and
    // the rest waits for OnSend or the next call.
    while (!m_sendBuffer.empty()) {
        if (Socket() == platform::kInvalidSocket) return;
        long n = 0;
        if (m_state < DownloadSourceState::Plain) {
            int err = 0;
            n = platform::SendSocket(Socket(), m_sendBuffer.data(), m_sendBuffer.size(), err);
            if (n < 0) {
                // These errors only mean "not now", so the buffer is kept for a later attempt;
                // other errors end the connection.
                if (err != platform::wsa::kWouldBlock && err != platform::wsa::kInProgress &&
                    err != platform::wsa::kNoBufs)
                    EndWith(kSendError);
                return;
            }
        } else {
            n = Send(m_sendBuffer.data(), static_cast<int>(m_sendBuffer.size()));
        }
        if (n <= 0) return;
        m_sendBuffer.erase(0, static_cast<size_t>(n));
    }
}
