/*
 * Serves one library file to one downloader, from the admission of the request to the ended row.
 * Admit checks the file and either queues the upload or waits for the downloader: AcceptGet takes
 * over an incoming socket, while OnPushRequest connects out and goes through greeting, pause,
 * request line and reply. Both ways lead to a plain upload from an offset or a segmented one that
 * answers range records. OnSend then fills the send buffer from the file, sends, and books what
 * went out. m_state decides what each event may do, and OnTick drives the pauses, the timeouts and
 * the clearing of ended rows.
 */
#include "transfers/UploadConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/AppCore.h"
#include "core/Codepage.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/LanguageTable.h"
#include "core/LibraryIds.h"
#include "core/NetworkShare.h"
#include "core/PropertyIds.h"
#include "core/Setting.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/IncomingConnections.h"
#include "net/Network.h"
#include "net/NetworkManager.h"
#include "net/Throttle.h"
#include "platform/Clock.h"
#include "platform/DataFile.h"
#include "transfers/RangeList.h"
#include "transfers/TransferIds.h"
#include "transfers/TransferManager.h"

namespace {

constexpr int kUploadReceivedCategory = 1;
constexpr int kUploadSentCategory = 7;

// Language slots.
constexpr int kTextUploadComplete = 1000;
constexpr int kTextQueued = 1001;
constexpr int kTextWaitingNetwork = 1002;
constexpr int kTextUploadConnecting = 1003;
constexpr int kTextUploadNegotiating = 1004;
constexpr int kTextUploadWaitingIncoming = 1005;
constexpr int kTextWaitingResponse = 1006;
constexpr int kTextUploadBothFirewalled = 1007;
constexpr int kTextCancelledRemotely = 1008;
constexpr int kTextAllAvailableSent = 1010;
constexpr int kTextFileError = 1011;
constexpr int kTextTimedOutUploading = 1012;
constexpr int kTextTimedOutOfQueue = 1013;
constexpr int kTextUploadCancelled = 1014;
constexpr int kTextUploadTimedOut = 1015;

// These texts are used as they stand, without a language slot.
constexpr std::string_view kUploading = "Uploading";
constexpr std::string_view kInvalidRequestReason = "Invalid Request";
constexpr std::string_view kUploadGreetingError = "Error negotiating (611)";
constexpr std::string_view kReplyError = "Error negotiating (612)";

// Put before a requested name, so the walk from the root item goes through the library.
constexpr std::string_view kLibraryPrefix = "Library\\";
// A name that starts with this and is not found is tried again without it: C:\Music\a.mp3 is then
// looked up as Library\Music\a.mp3.
constexpr std::string_view kDrivePrefix = "C:\\";
// A range clipped to the file's end with this little left is not worth a header.
constexpr uint32_t kShortestClippedRange = 32;
// The longest offset text of a push reply.
constexpr size_t kMaxReplyDigits = 20;

// Without a transfer manager this does nothing, so callers need not check for one.
void Refresh(bool showActiveUploads = false) {
    if (CTransferManager* manager = TransferManager())
        manager->RefreshWindow(false, showActiveUploads);
}

// A property that cannot be read counts as not attached, which makes the walk below fail.
bool IsAttached(IItemProperties& props) {
    uint32_t attached = 0;
    return props.GetValue(PROP_ATTACHED, &attached) >= 0 && attached != 0;
}

// Walks one item path down from start, every object on the way attached.
ItemPtr<IItemProperties> FindAttached(std::string_view path, IObject* start) {
    // Library\Music\a.mp3 takes three rounds: each finds one component under the current object
    // and then makes it the current one. A component that is missing, has no properties or is not
    // attached ends the walk with an empty result, so a file under a detached folder is not found
    // either.
    ItemPtr<IObject> current = ItemPtr<IObject>::Share(start);
    ItemPtr<IItemProperties> props;
    while (current) {
        const size_t cut = path.find('\\');
        ItemPtr<IObject> found;
        if (!FindItemByPath(path.substr(0, cut), current.Get(), found.Out())) return {};
        props = QueryPtr<IItemProperties>(found.Get());
        if (!props || !IsAttached(*props)) return {};
        // No further backslash means this was the last component, so its properties are the
        // result.
        if (cut == std::string_view::npos) return props;
        path.remove_prefix(cut + 1);
        current = std::move(found);
    }
    return {};
}

// Turns library properties into what an upload needs, or into nothing when one condition fails: an
// accepted order, the shared flag, a size in range and a path on disk.
std::optional<SharedFile> ServableFile(IItemProperties& props) {
    uint32_t order = 1;
    uint32_t low = 0;
    uint32_t high = 1;
    if (props.GetValue(PROP_ORDER, &order) < 0 || (order != 0 && order != kOrderIncomplete))
        return std::nullopt;
    // A file of a folder the user has not confirmed is refused as an unshared one.
    if ((NetworkShareFlags(props) & kFlagShared) == 0) return std::nullopt;
    if (props.GetValue(PROP_FULL_SIZE_LO, &low) < 0 || props.GetValue(PROP_FULL_SIZE_HI, &high) < 0)
        return std::nullopt;
    // The size must fit the low 32 bits, because the range code further down narrows file offsets
    // to uint32_t.
    if (high != 0 || low >= CUploadConnection::kMaxFileSize) return std::nullopt;
    SharedFile file;
    if (props.GetText(PROP_PATH, &file.localPath) < 0 || file.localPath.empty())
        return std::nullopt;
    file.fullSize = low;
    return file;
}

// A strict push reply offset: 1 to 20 decimal digits and nothing else.
bool ParseReplyOffset(std::string_view text, uint64_t& value) {
    // The length limit alone does not keep the value in range, as 20 digits can exceed 64 bits;
    // the check in the loop does that. On failure value may hold a partial number, so callers must
    // look at the result first.
    if (text.empty() || text.size() > kMaxReplyDigits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so the value cannot wrap. 18446744073709551615 still passes;
        // with a last digit of 6 the limit becomes 1844674407370955160, the value so far is one
        // above it, and the text is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// The record by which the downloader says it needs no more; once it is the current range, the
// ended upload counts as complete.
bool IsNothingLeft(const xfer::RangeRecord& range) {
    return range == xfer::kNothingLeft;
}

}  // namespace

bool IsServableName(std::string_view requested) {
    for (;;) {
        const size_t cut = requested.find('\\');
        const std::string_view component = requested.substr(0, cut);
        if (component.empty() || component == "." || component == ".." ||
            static_cast<unsigned char>(component[0]) < 0x20)
            return false;
        if (cut == std::string_view::npos) return true;
        requested.remove_prefix(cut + 1);
    }
}

// Looks the name up afresh on each call and keeps no result. The upload calls it at admission,
// when the downloader connects and when the file is first opened, so a file that is no longer
// shared by then is refused.
std::optional<SharedFile> FindSharedFile(std::string_view requested) {
    if (!IsServableName(requested)) return std::nullopt;
    IObject* root = GetRootItem();
    if (!root) return std::nullopt;
    auto lookUp = [&](std::string_view name) -> std::optional<SharedFile> {
        ItemPtr<IItemProperties> props =
            FindAttached(std::string(kLibraryPrefix) + std::string(name), root);
        if (!props) return std::nullopt;
        return ServableFile(*props);
    };
    // The name as requested goes first, so the form without the drive prefix is tried only when
    // that finds nothing servable.
    if (auto file = lookUp(requested)) return file;
    if (requested.starts_with(kDrivePrefix)) return lookUp(requested.substr(kDrivePrefix.size()));
    return std::nullopt;
}

// The quota class and categories are set before the throttle is handed this object, so it finds
// them in place.
CUploadConnection::CUploadConnection() : m_id(NextTransferId()) {
    for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) q->quotaClass = QuotaClass::Uploads;
    ReceiveQuota().category = kUploadReceivedCategory;
    SendQuota().category = kUploadSentCategory;
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle)
        throttle->SetThrottleFlags(*this);
    m_created = m_activity = platform::NowMs();
}

// The manager is told first, while the object is still whole, so that it can drop its pointer.
CUploadConnection::~CUploadConnection() {
    if (CTransferManager* manager = TransferManager()) manager->RemoveUpload(this);
    m_file.Close();
}

// --- admission ---------------------------------------------------------------------------------

bool CUploadConnection::Start(std::string_view network, std::string_view user,
                              uint16_t connectionType, std::string_view path) {
    // False means the file was refused and this object has already deleted itself, so the caller
    // must not touch it again. The path is kept at full length, unlike the names, because
    // CheckFile refuses one that is too long rather than cutting it.
    m_network = CutText(network, kMaxText);
    m_user = CutText(user, kMaxText);
    m_connectionType = connectionType;
    m_path = path;
    return Admit(StartKind::kRunning);
}

// Like Start, but the upload stops in the queue until StartFromQueue. Here too, false means the
// object is gone.
bool CUploadConnection::StartQueued(std::string_view network, std::string_view user,
                                    uint16_t connectionType, std::string_view path) {
    m_network = CutText(network, kMaxText);
    m_user = CutText(user, kMaxText);
    m_connectionType = connectionType;
    m_path = path;
    return Admit(StartKind::kQueued);
}

// False has two meanings: the upload was not queued and is unchanged, or its file no longer passed
// the check and the object has deleted itself. Test the state beforehand if the pointer is needed
// afterwards.
bool CUploadConnection::StartFromQueue() {
    if (m_state != UploadState::Queued) return false;
    return Admit(StartKind::kFromQueue);
}

// The common way in for new, queued and dequeued uploads. The file is checked again when an upload
// leaves the queue, since it may have been unshared or changed while waiting.
bool CUploadConnection::Admit(StartKind kind) {
    m_activity = platform::NowMs();
    m_position = 0;
    m_fileSize = m_diskSize = 0;
    m_state = UploadState::Ended;
    CNetworkManager* networks = services().networkManager;
    if (!CheckFile()) {
        // The refusal is sent before the delete because it reads this object's own strings.
        if (networks) networks->RefuseUpload(m_network, m_user, m_path, 0);
        delete this;
        return false;
    }
    // Without a manager there is no queue to ask, and place 1 is reported.
    if (kind == StartKind::kQueued) {
        m_state = UploadState::Queued;
        CTransferManager* manager = TransferManager();
        const int place = manager ? manager->QueuePosition(this) : 1;
        if (networks) networks->ReportUploadQueued(m_network, m_user, m_path, place);
        return true;
    }
    CIncomingConnections* incoming = services().incomingConnections;
    // With a listening port the downloader can connect here and the upload waits for its GET;
    // without one it waits for a push request to connect out. The state is set before the network
    // is told, because AcceptGet and OnPushRequest turn down calls made in any other state.
    m_state =
        incoming && incoming->ListeningPort() != 0 ? UploadState::GetWait : UploadState::PushWait;
    if (networks) networks->AcceptUpload(m_network, m_user, m_path);
    return true;
}

// The library's file for the requested name, and its length on disk now.
bool CUploadConnection::CheckFile() {
    // A name longer than any request line carries is no shared file's.
    if (m_path.size() > kMaxPath) return false;
    // Two sizes are kept: m_fileSize is the library's figure, which the downloader is told, and
    // m_diskSize is the length found on disk. They may differ, and OnTick measures again while
    // they do.
    const std::optional<SharedFile> file = FindSharedFile(m_path);
    if (!file) return false;
    m_realPath = file->localPath;
    m_fileSize = file->fullSize;
    // The probe only shows that the file opens and how long it is. The file that is read from is
    // m_file, opened when the first data is needed.
    platform::RegularFile probe;
    if (!probe.Open(m_realPath)) return false;
    m_diskSize = probe.Size();
    return true;
}

// The path is compared without regard to ASCII case, so a repeat or a cancel that spells it
// differently still finds this upload. AcceptGet is stricter and wants the exact text.
bool CUploadConnection::SameRequest(std::string_view network, std::string_view user,
                                    std::string_view path) const {
    return SameUser(m_network, network, m_user, user) && CompareAsciiNoCase(m_path, path) == 0;
}

// True means the request belongs to this upload and needs no new one. An ended upload never
// matches, so asking again after the end can start afresh.
bool CUploadConnection::OnRepeatedRequest(std::string_view network, std::string_view user,
                                          std::string_view path) {
    if (m_state == UploadState::Ended || !SameRequest(network, user, path)) return false;
    if (m_state == UploadState::Queued) {
        // Asking again keeps a place in the queue alive, as OnTick measures the queue timeout from
        // this moment.
        m_activity = platform::NowMs();
        CTransferManager* manager = TransferManager();
        const int place = manager ? manager->QueuePosition(this) : 1;
        if (CNetworkManager* networks = services().networkManager)
            networks->ReportUploadQueued(m_network, m_user, m_path, place);
    }
    return true;
}

// False means the request is not this upload's and the socket has not been taken. True means the
// socket was taken over, even if the upload then ended with a refusal.
bool CUploadConnection::AcceptGet(platform::SocketHandle socket, const TransferRequest& request) {
    if (m_state != UploadState::GetWait || request.user != m_user || request.fileName != m_path)
        return false;
    m_activity = platform::NowMs();
    m_state = request.multiRange ? UploadState::Segmented : UploadState::Plain;
    // In a plain request the number is the offset to start from; a segmented upload takes its
    // positions from the range records that follow.
    m_position = request.multiRange ? 0 : request.number;
    m_range = {};
    m_ranges.clear();
    m_receiveFill = 0;
    m_sendBuffer.clear();
    // Counts the bytes at the front of the send buffer that are not file content. SentData takes
    // them off before it moves the position.
    m_controlBytes = 0;
    m_sendHead = 0;
    m_pieces.clear();
    Refresh(true);
    AttachConnectedSocket(socket);
    const std::optional<SharedFile> file = FindSharedFile(m_path);
    // The file must still be shared, and the offset must lie before the end: for a file of 5000
    // bytes, 4999 is accepted and 5000 is refused.
    if (file && m_position < m_fileSize) {
        m_realPath = file->localPath;
        // The size goes out ahead of the data as text. Counting it as control bytes keeps it out
        // of the file position and the sent ranges.
        m_sendBuffer = xfer::FormatNumber(m_fileSize);
        m_controlBytes = m_sendBuffer.size();
        m_sendHead = 0;
        m_pieces.clear();
        // Raises the events the socket holds already; the first writable one sends.
        int err = 0;
        if (!platform::SelectSocket(socket, platform::kFdAll, err)) {
            SetErrorText(err);
            EndWith(std::string(CAsyncConnection::StatusText()));
            return true;
        }
        OnSend();
        return true;
    }
    // Nothing of the file went out.
    m_state = UploadState::Ended;
    // With the position back at zero, the refused request does not pass for a finished upload
    // because of the large offset it asked for.
    m_position = 0;
    m_sendBuffer.assign(xfer::kInvalidRequest);
    m_controlBytes = 0;
    m_sendHead = 0;
    m_pieces.clear();
    // The refusal gets one pass: what the socket does not take now is dropped by the clear below,
    // since the connection closes straight after.
    SendStraight();
    m_sendBuffer.clear();
    Close(kInvalidRequestReason);
    return true;
}

// The downloader's answer when it is to be connected to. False means the request is for some other
// upload; true covers the failed case below as well.
bool CUploadConnection::OnPushRequest(std::string_view ownName, uint16_t port,
                                      std::string_view network, std::string_view user,
                                      std::string_view path, uint32_t ipNet) {
    if (m_state != UploadState::PushWait || !SameRequest(network, user, path)) return false;
    m_activity = platform::NowMs();
    // Kept for the request line that OnTick sends after the pauses.
    m_ownName = CutText(ownName, kMaxText);
    m_state = UploadState::PushConnecting;
    // Port 0 means the downloader cannot be connected to either, so neither side can reach the
    // other and the upload ends before any connection exists.
    if (port != 0) {
        ConnectToAddress(ipNet, port);
        return true;
    }
    SetStatusText(LangText(kTextUploadBothFirewalled));
    m_state = UploadState::Ended;
    Refresh();
    return true;
}

// A cancel counts only while the upload waits for its connection; queued, connecting and running
// uploads ignore it and return false.
bool CUploadConnection::OnCancelledRemotely(std::string_view network, std::string_view user,
                                            std::string_view path) {
    if (m_state != UploadState::PushWait && m_state != UploadState::GetWait) return false;
    if (!SameRequest(network, user, path)) return false;
    SetStatusText(LangText(kTextCancelledRemotely));
    m_state = UploadState::Ended;
    Refresh();
    return true;
}

// Id 0 matches whichever upload is asked; any other id must be this one's. An ended upload keeps
// the text it ended with.
void CUploadConnection::Cancel(uint32_t id) {
    if ((id != 0 && id != m_id) || m_state == UploadState::Ended) return;
    EndWith(LangText(kTextUploadCancelled));
    Refresh();
}

// The state becomes Ended before anything else, so code that runs during Close, and SendData when
// it compares states afterwards, sees that the upload is over.
void CUploadConnection::EndWith(std::string_view text) {
    m_state = UploadState::Ended;
    SetStatusText(text);
    // Close keeps the text as the reason, so the close notice shows it again.
    Close(text);
}

// The file holds nothing more for the ranges asked: finished as far as it goes.
void CUploadConnection::EndAllSent() {
    // Moving the position to the disk size makes GetDisplayClass report the row as complete.
    // m_allSent keeps RowText from calling it a full upload, so the text set here is shown. Both
    // must be in place before EndWith.
    m_position = m_diskSize;
    m_allSent = true;
    EndWith(LangText(kTextAllAvailableSent));
}

// The error comes in by value, so closing the file first cannot change the number that is
// reported.
void CUploadConnection::FileError(int error) {
    m_file.Close();
    EndWith("0" + std::string(LangText(kTextFileError)) + " (" +
            std::to_string(platform::FileErrorCause(error)) + ") \"" +
            platform::ErrorMessage(error) + "\"");
}

// --- the connection ----------------------------------------------------------------------------

void CUploadConnection::OnConnect() {
    m_activity = platform::NowMs();
    // Only an outgoing connection moves on here, to wait for the downloader's greeting. A socket
    // taken over by AcceptGet already has its sending state, which must not be overwritten.
    if (m_state == UploadState::PushConnecting) m_state = UploadState::Greeting;
}

void CUploadConnection::OnClose() {
    // A downloader that hangs up instead of replying gave no offset either.
    if (m_state == UploadState::ReplyWait) SetStatusText(kReplyError);
    m_state = UploadState::Ended;
    // An ended row's age counts from here; OnTick uses it for automatic clearing.
    m_activity = platform::NowMs();
    m_file.Close();
    // The pieces are large: their memory is given back.
    std::string().swap(m_sendBuffer);
    m_window = {};
    m_controlBytes = 0;
    m_sendHead = 0;
    m_pieces.clear();
    // Null names no upload, as this object is not going away: it stays as an ended row until
    // OnTick clears it or its owner deletes it.
    if (CTransferManager* manager = TransferManager()) manager->RemoveUpload(nullptr);
}

void CUploadConnection::OnReceive() {
    switch (m_state) {
        case UploadState::Greeting:
            ReadGreeting();
            return;
        case UploadState::ReplyWait:
            ReadPushReply();
            return;
        case UploadState::Segmented:
            ReadRanges();
            return;
        default:
            // Nothing is expected now: what comes is dropped, so it cannot pile up.
            Discard();
            return;
    }
}

// One bounded read per event, with the result ignored on purpose.
void CUploadConnection::Discard() {
    uint8_t buffer[xfer::kGreetingReadMax];
    Receive(buffer, sizeof buffer);
}

// The first byte alone decides whether the greeting is valid; what else arrives in the same read
// is dropped.
void CUploadConnection::ReadGreeting() {
    uint8_t buffer[xfer::kGreetingReadMax];
    const int n = Receive(buffer, sizeof buffer);
    if (n <= 0) return;
    if (!xfer::IsGreetingByte(buffer[0])) {
        EndWith(kUploadGreetingError);
        return;
    }
    m_sendBuffer.assign(xfer::kSend);
    m_controlBytes = 0;
    m_sendHead = 0;
    m_pieces.clear();
    // Set before OnSend, which chooses what to do by the state and would send nothing while it is
    // still Greeting.
    m_state = UploadState::SendingSend;
    m_activity = platform::NowMs();
    OnSend();
}

// The reply is read once: "M" and range records, or the offset to send from.
void CUploadConnection::ReadPushReply() {
    char buffer[kReceiveBuffer - 1];
    const int n = Receive(buffer, sizeof buffer);
    if (n <= 0) return;
    const std::string_view reply(buffer, static_cast<size_t>(n));
    m_activity = platform::NowMs();
    // Both kinds of reply start from an empty buffer with no control bytes or pieces, or else
    // SentData would book the first file bytes wrongly.
    m_sendBuffer.clear();
    m_controlBytes = 0;
    m_sendHead = 0;
    m_pieces.clear();
    if (reply.front() == xfer::kRangesMark) {
        m_state = UploadState::Segmented;
        m_position = 0;
        m_range = {};
        m_ranges.clear();
        // Records may follow the mark in the same read. They go where ReadRanges continues, so one
        // that is cut off is completed by the next arrival.
        std::memcpy(m_receive.data(), reply.data() + 1, reply.size() - 1);
        m_receiveFill = reply.size() - 1;
        Refresh();
        TakeRecords();
        OnSend();
        return;
    }
    uint64_t offset = 0;
    // The whole reply must be digits, so even a trailing line end is refused. An offset equal to
    // the size is refused too, as no byte would be left to send.
    if (!ParseReplyOffset(reply, offset) || offset >= m_fileSize) {
        EndWith(kReplyError);
        return;
    }
    m_position = offset;
    m_state = UploadState::Plain;
    Refresh();
    OnSend();
}

void CUploadConnection::ReadRanges() {
    // New bytes go behind the part of a record left over from last time, and the read is limited
    // to the free space after it.
    const int n = Receive(m_receive.data() + m_receiveFill,
                          static_cast<int>(m_receive.size() - m_receiveFill));
    if (n <= 0) return;
    m_receiveFill += static_cast<size_t>(n);
    TakeRecords();
    // Bytes still waiting mean a send is unfinished; the next OnSend comes to the new ranges by
    // itself once it refills the buffer.
    if (m_sendBuffer.empty()) OnSend();
}

// Decodes the whole records received and keeps the rest. With one and a half records in the
// buffer, one is taken and the half moves to the front for the next read.
void CUploadConnection::TakeRecords() {
    size_t used = 0;
    while (m_receiveFill - used >= xfer::kRangeRecordSize) {
        const xfer::RangeRecord record = xfer::DecodeRange(m_receive.data() + used);
        used += xfer::kRangeRecordSize;
        // Forgetting empties the queue, but the range now being answered goes on, since its header
        // may be out already. Records beyond the limit are dropped, which bounds the memory a
        // downloader can claim.
        if (record == xfer::kForgetRanges)
            m_ranges.clear();
        else if (m_ranges.size() < xfer::kMaxOutstandingRanges)
            m_ranges.push_back(record);
    }
    // The two areas can overlap, so this has to be memmove and not memcpy.
    std::memmove(m_receive.data(), m_receive.data() + used, m_receiveFill - used);
    m_receiveFill -= used;
}

// --- sending -----------------------------------------------------------------------------------

void CUploadConnection::OnSend() {
    // Called when the socket can take bytes and directly after a state that has something to send
    // is entered. The handshake states advance only once their whole text is out; a partial send
    // stays in the same state and continues here.
    switch (m_state) {
        case UploadState::SendingSend:
            if (SendStraight()) m_state = UploadState::PauseOne;
            return;
        case UploadState::SendingLine:
            if (SendStraight()) m_state = UploadState::ReplyWait;
            return;
        case UploadState::Plain:
            SendData(true);
            return;
        case UploadState::Segmented:
            SendData(false);
            return;
        default:
            return;
    }
}

// Sends the buffer directly on the socket, not through Send. It takes bytes from the front of the
// buffer and ignores m_sendHead, so that must be zero. True means everything went out.
bool CUploadConnection::SendStraight() {
    while (!m_sendBuffer.empty()) {
        if (Socket() == platform::kInvalidSocket) return false;
        int err = 0;
        const long n =
            platform::SendSocket(Socket(), m_sendBuffer.data(), m_sendBuffer.size(), err);
        if (n < 0) {
            // These errors only mean that the socket is full for now; the rest stays in the buffer
            // for the next OnSend. Any other error ends the upload.
            if (err != platform::wsa::kWouldBlock && err != platform::wsa::kInProgress &&
                err != platform::wsa::kNoBufs) {
                SetErrorText(err);
                EndWith(std::string(CAsyncConnection::StatusText()));
            }
            return false;
        }
        if (n == 0) return false;
        m_sendBuffer.erase(0, static_cast<size_t>(n));
    }
    return true;
}

void CUploadConnection::SendData(bool closeAtEnd) {
    // Send can end the upload while it runs. Comparing with the state saved here stops the loop
    // before it books bytes for a closed connection.
    const UploadState state = m_state;
    for (;;) {
        if (!FillSendBuffer()) return;
        // Still empty after a filling means the file gave nothing more. A plain upload is finished
        // then; a segmented one stays open for further range records.
        if (m_sendBuffer.empty()) {
            if (closeAtEnd) EndWith(LangText(kTextUploadComplete));
            return;
        }
        const int n = Send(m_sendBuffer.data() + m_sendHead,
                           static_cast<int>(m_sendBuffer.size() - m_sendHead));
        if (n <= 0 || m_state != state) return;
        SentData(static_cast<size_t>(n));
    }
}

void CUploadConnection::SentData(size_t n) {
    // What is left goes first the next time; the buffer moves up only before it is refilled.
    m_sendHead += n;
    if (m_sendHead >= m_sendBuffer.size()) {
        m_sendBuffer.clear();
        m_sendHead = 0;
    }
    // The rate counts everything sent, range headers and the size text included.
    m_sent.Add(n);
    if (m_pieces.empty()) {
        // Control bytes lie in front, so they are used up first. With 4 control bytes waiting and
        // 1004 bytes sent from position 0, 1000 are file bytes and the position becomes 1000.
        const size_t control = std::min(n, m_controlBytes);
        m_controlBytes -= control;
        SentFileBytes(m_position + (n - control), n - control);
        return;
    }
    // Range answers: each header, then its bytes.
    while (n > 0 && !m_pieces.empty()) {
        // One send can finish several pieces or stop inside one. If a piece has 8 control and 100
        // data bytes and 50 bytes went out, 8 were header and 42 data: its position moves on by 42
        // and it stays in front with 58 left.
        SendPiece& piece = m_pieces.front();
        const size_t control = std::min<size_t>(n, piece.control);
        piece.control -= static_cast<uint32_t>(control);
        n -= control;
        const size_t data = std::min<size_t>(n, piece.data);
        piece.data -= static_cast<uint32_t>(data);
        n -= data;
        piece.position += data;
        SentFileBytes(piece.position, data);
        if (piece.control == 0 && piece.data == 0) m_pieces.pop_front();
    }
}

// The position is the end of the n bytes just sent, not their start.
void CUploadConnection::SentFileBytes(uint64_t position, size_t n) {
    m_position = position;
    m_redrawBytes += n;
    // Clipped to the size the downloader was told: 200 bytes ending at 5100 in a file of 5000 are
    // recorded as 4900 to 5000.
    const uint64_t end = std::min(position, m_fileSize);
    m_fileBytesSent += MergeRange(m_sentRanges, std::min(position - n, end), end);
    // The lowest range is the one a downloader working forward asks for again least.
    if (m_sentRanges.size() > kMaxSentRanges) m_sentRanges.erase(m_sentRanges.begin());
    if (m_position > m_highMark) {
        // Counts progress beyond the furthest point reached, so ranges sent again add nothing. The
        // first mark is set without counting: if an upload resumed far into the file first reaches
        // 1001000 and then 1003000, 2000 is added and not the skipped part.
        if (m_highMark != 0) m_newBytes.Add(m_position - m_highMark);
        m_highMark = m_position;
    }
}

// False means the upload has been ended and nothing may be sent; true with an empty buffer means
// there is nothing to send now.
bool CUploadConnection::FillSendBuffer() {
    if (m_sendBuffer.size() - m_sendHead >= kSendLowWater) return true;
    // The file is opened at the first filling and stays open until the close. The library is asked
    // again just before, so sharing is checked at the moment of reading.
    if (!m_file.IsOpen()) {
        const std::optional<SharedFile> file = FindSharedFile(m_path);
        if (!file) {
            EndWith(kInvalidRequestReason);
            return false;
        }
        m_realPath = file->localPath;
        if (!m_file.Open(m_realPath)) {
            FileError(errno);
            return false;
        }
    }
    // The sent part is removed here, which the offset sum below relies on: it takes the whole
    // buffer as still unsent.
    if (m_sendHead > 0) {
        m_sendBuffer.erase(0, m_sendHead);
        m_sendHead = 0;
    }
    if (m_state == UploadState::Segmented) return FillRanges();
    if (m_sendBuffer.size() >= kSendPiece) return true;
    // The buffer holds the bytes from the position on, after any control bytes.
    const uint64_t offset = m_position + (m_sendBuffer.size() - m_controlBytes);
    // Nothing past the size the downloader expects.
    if (offset >= m_fileSize) return true;
    // With the position at 1000 and a buffer of 4 control and 300 file bytes, reading goes on at
    // 1300; if the size is 1500, at most 200 bytes are asked for.
    const uint64_t want = std::min<uint64_t>(kSendPiece - m_sendBuffer.size(), m_fileSize - offset);
    const ssize_t got = AppendFromFile(offset, static_cast<size_t>(want));
    if (got < 0) {
        FileError(errno);
        return false;
    }
    // Activity follows successful reads, and those happen only as the buffer drains. A downloader
    // that stops taking data therefore runs into the timeout.
    if (got > 0) m_activity = platform::NowMs();
    return true;
}

// Grows the buffer, reads into the new part and shrinks it to what arrived. After a failed read
// the buffer is as long as before.
ssize_t CUploadConnection::AppendFromFile(uint64_t offset, size_t length) {
    const size_t before = m_sendBuffer.size();
    m_sendBuffer.resize(before + length);
    const ssize_t got = m_file.ReadAt(offset, m_sendBuffer.data() + before, length);
    m_sendBuffer.resize(before + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    return got;
}

// Copies from the window when the offset lies in it and reads a new window when it does not. The
// result may be shorter than the length asked, so the caller must continue from where it ended.
ssize_t CUploadConnection::AppendFromWindow(uint64_t offset, size_t length) {
    const uint64_t windowEnd = m_windowStart + m_window.size();
    if (offset < m_windowStart || offset >= windowEnd) {
        // As much as the queued ranges ask for, up to a piece: a lone range reads its own bytes.
        size_t want = length;
        // The sum is an estimate from sizes alone; gaps and overlaps are not considered. For 100
        // bytes wanted with ranges of 200 and 300 queued, 600 are read in one go, unless that
        // exceeds a piece.
        for (auto it = m_ranges.begin(); it != m_ranges.end() && want < kSendPiece; ++it)
            if (it->start < it->end) want += it->end - it->start;
        m_window.resize(std::min(std::max(want, length), std::max(length, kSendPiece)));
        const ssize_t got = m_file.ReadAt(offset, m_window.data(), m_window.size());
        // A failed or empty read leaves the window empty, so the next call reads again instead of
        // using stale bytes.
        m_window.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
        m_windowStart = offset;
        if (got <= 0) return got;
    }
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(length, m_windowStart + m_window.size() - offset));
    m_sendBuffer.append(m_window.data() + (offset - m_windowStart), n);
    return static_cast<ssize_t>(n);
}

// The queued ranges are answered one after the other, each its header and its bytes, until a
// piece's worth waits to go out: one send carries many of them.
bool CUploadConnection::FillRanges() {
    // Reset for each filling, so the file's length is asked again the next time and a file that
    // shrank or grew is noticed.
    bool sized = false;
    // One read of the file serves the ranges of this filling that lie in it (they follow each
    // other, a little overlapped); nothing read is kept beyond this call.
    m_window.clear();
    while (m_sendBuffer.size() < kSendPiece) {
        // The start moves up as bytes are buffered, so start reaching end means that the range is
        // fully answered.
        if (m_range.start >= m_range.end) {
            const NextResult next = NextRange(sized);
            if (next == NextResult::kClosed) return false;
            // With no range to take, or one put off until later, what is already in the buffer
            // still goes out.
            if (next != NextResult::kTaken) return true;
        }
        // A range answered in parts goes on where its last part ended.
        if (m_pieces.empty()) m_pieces.push_back({0, 0, m_range.start});
        const uint64_t want =
            std::min<uint64_t>(kSendPiece - m_sendBuffer.size(), m_range.end - m_range.start);
        const ssize_t got = AppendFromWindow(m_range.start, static_cast<size_t>(want));
        if (got < 0) {
            FileError(errno);
            return false;
        }
        if (got == 0) {
            // The file shrank under an answered range: it has nothing more to give. Answers
            // before this one go out first.
            SendPiece& piece = m_pieces.back();
            // The header just added promises bytes that do not exist. As it is still whole and
            // last in the buffer, it can be taken back; the range returns to the queue, and a
            // later filling ends the upload once the earlier answers are gone.
            if (m_sendBuffer.size() > xfer::kRangeRecordSize &&
                piece.control == xfer::kRangeRecordSize && piece.data == 0) {
                m_sendBuffer.resize(m_sendBuffer.size() - xfer::kRangeRecordSize);
                m_pieces.pop_back();
                m_ranges.push_front(m_range);
                m_range = {};
                return true;
            }
            // No earlier answer waits in front, or part of this range has already been buffered,
            // so nothing can be taken back and the upload ends here.
            EndAllSent();
            return false;
        }
        // The last piece belongs to the current range, so a range that a later filling continues
        // simply makes it grow.
        m_pieces.back().data += static_cast<uint32_t>(got);
        m_range.start += static_cast<uint32_t>(got);
        m_activity = platform::NowMs();
    }
    return true;
}

// Takes the next range to answer and puts its header in the send buffer. The file's length is
// asked once per filling (sized).
CUploadConnection::NextResult CUploadConnection::NextRange(bool& sized) {
    while (!m_ranges.empty()) {
        m_range = m_ranges.front();
        m_ranges.pop_front();
        // "Nothing left" stays the current range unless a real one follows; an empty or
        // reversed range asks for nothing.
        if (!IsNothingLeft(m_range) && m_range.start < m_range.end) break;
    }
    // When "nothing left" remains in m_range, the upload waits like this until the downloader
    // hangs up; GetDisplayClass and RowText then see the record and report it as complete.
    if (IsNothingLeft(m_range) || m_range.start >= m_range.end) return NextResult::kNone;
    if (!sized) {
        const int64_t length = m_file.CurrentSize();
        if (length < 0) {
            FileError(errno);
            return NextResult::kClosed;
        }
        m_diskSize = static_cast<uint64_t>(length);
        sized = true;
    }
    // On a disk size of 10000, the range 9980 to 12000 has 20 bytes left and ends the upload, 9900
    // to 12000 is clipped to 100 bytes, and 9980 to 10000 is answered in full because it needs no
    // clipping.
    const bool ends =
        m_range.start >= m_diskSize ||
        (m_range.end > m_diskSize && m_diskSize - m_range.start <= kShortestClippedRange);
    if (ends) {
        // The file has nothing (or too little) for it: the upload ends, once the answers before
        // it went out.
        if (!m_sendBuffer.empty()) {
            // Put back in front to keep the order; clearing the current range makes the next
            // filling take it from the queue again.
            m_ranges.push_front(m_range);
            m_range = {};
            return NextResult::kLater;
        }
        EndAllSent();
        return NextResult::kClosed;
    }
    // Clipped before the header is written, so the header announces the bytes that will follow it.
    if (m_range.end > m_diskSize) m_range.end = static_cast<uint32_t>(m_diskSize);
    xfer::AppendRange(m_sendBuffer, m_range);
    m_pieces.push_back({static_cast<uint32_t>(xfer::kRangeRecordSize), 0, m_range.start});
    return NextResult::kTaken;
}

// --- the tick ----------------------------------------------------------------------------------

void CUploadConnection::OnTick() {
    const uint64_t now = platform::NowMs();
    // m_created also serves as the time of the last check. While the two sizes differ, the disk is
    // asked again after each interval; once they agree, this stops.
    if (now - m_created > kSizeCheckMs && m_diskSize != m_fileSize) {
        m_created = now;
        const std::string path = ResolveLibraryPath();
        if (!path.empty()) {
            const int64_t length = platform::RegularFileLength(path);
            if (length >= 0) m_diskSize = static_cast<uint64_t>(length);
        }
    }

    const int shown = GetDisplayClass();
    // A negative value means no clearing. With a setting of 30 seconds, a row goes once more than
    // 30000 ms have passed since its last activity.
    int32_t clearAfter = -1;
    if (shown == kFailed && ReadSetting(kAutoClearIncomplete))
        clearAfter = ReadSetting(kAutoClearIncompleteSeconds);
    else if (shown == kComplete && ReadSetting(kAutoClearComplete))
        clearAfter = ReadSetting(kAutoClearCompleteSeconds);
    if (clearAfter >= 0 && now - m_activity > static_cast<uint64_t>(clearAfter) * 1000) {
        // Nothing may touch the object after this, hence the immediate return. Whoever calls
        // OnTick must expect the upload to be gone afterwards.
        delete this;
        return;
    }

    if (m_state == UploadState::Ended) return;
    // A state that changed since the last tick starts its timeout anew, so every step of the
    // handshake gets the full time.
    if (m_state != m_lastState) {
        m_lastState = m_state;
        m_activity = now;
    }
    // Relies on the order of UploadState: Plain and what follows it are the sending states.
    if (m_state >= UploadState::Plain) {
        if (now - m_activity > kTimeoutMs) {
            EndWith(LangText(kTextTimedOutUploading));
            return;
        }
    } else if (m_state == UploadState::Queued) {
        if (now - m_activity > kQueueTimeoutMs) {
            // A queued upload has no transfer to show, so it is deleted at once instead of staying
            // as a failed row.
            SetStatusText(LangText(kTextTimedOutOfQueue));
            m_state = UploadState::Ended;
            Close();
            delete this;
            return;
        }
    } else if (now - m_activity > kTimeoutMs) {
        // The text is built before EndWith, while RowText still names the step that timed out.
        const std::string text =
            std::string(LangText(kTextUploadTimedOut)) + " (" + RowText() + ")";
        EndWith(text);
        Refresh();
        return;
    }

    // The rate counters move on once per tick, so an upload that sends nothing sees its rate fall.
    m_sent.Step();
    m_newBytes.Step();

    // The else branches allow one step per tick: after the first text is out, the request line
    // follows on the third tick. A chain of separate ifs would run through all the pauses at once.
    if (m_state == UploadState::PauseOne) {
        m_state = UploadState::PauseTwo;
    } else if (m_state == UploadState::PauseTwo) {
        m_state = UploadState::PauseThree;
    } else if (m_state == UploadState::PauseThree) {
        m_sendBuffer = xfer::FormatSendLine(m_ownName, m_path, m_fileSize);
        m_controlBytes = 0;
        m_sendHead = 0;
        m_state = UploadState::SendingLine;
        m_activity = now;
        OnSend();
    }
}

// --- row values --------------------------------------------------------------------------------

std::string CUploadConnection::GetStatusText() {
    // Keeps the first character of the base text and replaces the rest by the row's own words.
    return CAsyncConnection::GetStatusText().substr(0, 1) + RowText();
}

std::string CUploadConnection::RowText() const {
    switch (m_state) {
        case UploadState::Ended:
            // Complete if the downloader said so or the position reached the size it was told,
            // unless the file merely had no more to give. Otherwise the stored reason is shown.
            if (IsNothingLeft(m_range) || (m_position >= m_fileSize && !m_allSent))
                return LangText(kTextUploadComplete);
            return CAsyncConnection::StatusText();
        case UploadState::Queued:
            return LangText(kTextQueued);
        case UploadState::GetWait:
            return LangText(kTextUploadWaitingIncoming);
        case UploadState::PushWait:
            return LangText(kTextWaitingNetwork);
        case UploadState::PushConnecting:
            return LangText(kTextUploadConnecting);
        case UploadState::Plain:
            return std::string(kUploading);
        default:
            if (m_state >= UploadState::Greeting && m_state <= UploadState::ReplyWait)
                return LangText(kTextUploadNegotiating);
            return LangText(kTextWaitingResponse);
    }
}

int CUploadConnection::GetDisplayClass() const {
    // Measured against the length on disk, so an upload that sent what the file really holds
    // counts as complete even if the library lists a larger size.
    if (m_state == UploadState::Ended)
        return m_position >= m_diskSize || IsNothingLeft(m_range) ? kComplete : kFailed;
    if (m_state == UploadState::Queued) return kClassQueued;
    return m_state < UploadState::Plain ? kWaiting : kSending;
}

// Either everything sent, repeats and headers included, or only the progress beyond the furthest
// point reached.
uint32_t CUploadConnection::GetRate(uint32_t seconds, bool newBytesOnly) const {
    return (newBytesOnly ? m_newBytes : m_sent).Rate(seconds);
}

// Also refreshes m_realPath, which becomes empty when the file is no longer shared.
std::string CUploadConnection::ResolveLibraryPath() {
    const std::optional<SharedFile> file = FindSharedFile(m_path);
    m_realPath = file ? file->localPath : std::string();
    return m_realPath;
}

// Adds the user of a queued or sending upload, once per user and network. The limit is tested
// first, so the scan for duplicates stays short.
void CUploadConnection::CollectPeer(PeerList& list) const {
    const int shown = GetDisplayClass();
    if (shown != kClassQueued && shown != kSending) return;
    if (list.size() >= kMaxRenamePeers) return;
    for (const auto& [user, network] : list)
        if (user == m_user && network == m_network) return;
    list.emplace_back(m_user, m_network);
}

void CUploadConnection::OnPeerRenamed(std::string_view oldUser, std::string_view newUser,
                                      uint32_t ipNet, uint16_t port) {
    // Only peer-network references: an OpenNap user of the same name is somebody else.
    if (!IsPeerNetUser(m_network) || m_user != oldUser) return;
    // Name and address change together, since later requests are matched on both; the queue place
    // and a running transfer carry on under the new name.
    m_user = CutText(newUser, kMaxText);
    m_network = FormatUserAddress(ipNet, port);
}
