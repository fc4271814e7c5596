/*
 * Sends each answer one of two ways: into the main window or transfer manager when it is for the
 * own user, or to the secondaries registry otherwise. The router's Deliver overloads pick the
 * addressee, Route compares it with the own user, and the DeliverToOwnUser overload for the
 * answer's type turns it into a call on the service. Incoming messages bypass Route because their
 * delivery also needs a handle, which the router takes from a ring of message ids and later
 * resolves back to the bytes. The lookups make the same own-or-secondary choice but return their
 * values to the caller.
 */
#include "peernet/AnswerRouter.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "net/BrowseEntry.h"
#include "net/NetText.h"
#include "peernet/PeerNetContext.h"
#include "peernet/PeerReports.h"
#include "peernet/ResultDatagram.h"
#include "peernet/SecondaryRegistry.h"
#include "platform/Clock.h"
#include "transfers/TransferServices.h"

namespace {

constexpr std::string_view kOwnFilesNotBrowsable = "User isn't sharing any files.";

// Asked for anew with each answer and tested for null by each user here, as is the transfer
// manager; an answer that finds its service absent is dropped.
IMasterDelivery* MainWindow() {
    return services().masterDelivery;
}

ITransferManager* TransferManager() {
    return services().transferManager;
}

// A null entry tells the main window that no more entries follow for this user.
void EndOwnBrowse(const UserRef& user) {
    if (IMasterDelivery* main = MainWindow()) main->DeliverBrowseResult(user, nullptr);
}

}  // namespace

// ---- The own user ---------------------------------------------------------------------------

void DeliverToOwnUser(const peermsg::PeerRenamed& m) {
    if (ITransferManager* transfers = TransferManager())
        transfers->OnPeerRenamed(m.oldUser, m.newUser, m.ip, m.port);
}

void DeliverToOwnUser(const peermsg::WhoisReply& m) {
    IMasterDelivery* main = MainWindow();
    if (!main) return;
    const std::string report =
        FormatWhoisReport(m.user, m.connectionType, m.filesShared, m.onlineSeconds, m.availability,
                          std::time(nullptr));
    main->Deliver(
        WhoisReport{.network = m.network, .user = m.user, .report = report, .online = true});
}

void DeliverToOwnUser(const peermsg::WhoisFailure& m) {
    IMasterDelivery* main = MainWindow();
    if (!main) return;
    const std::string report = FormatWhoisFailure(m.user, m.reason);
    // Unlike the reply above, this does not set online, which keeps the default of WhoisReport.
    main->Deliver(WhoisReport{.network = m.network, .user = m.user, .report = report});
}

void DeliverToOwnUser(const peermsg::MessageResult& m) {
    if (IMasterDelivery* main = MainWindow())
        main->Deliver(
            SendMessageResult{.network = m.network, .user = m.recipient, .reply = m.result});
}

void DeliverToOwnUser(const peermsg::BrowsePage& m) {
    std::unique_ptr<BrowseEntry> entry = ParseBrowseEntry(m.entry.data(), m.entry.size());
    // An entry that does not parse must stop here: passed on as null, it would read as the end of
    // the browse and cut off the pages still to come.
    if (!entry) return;
    if (IMasterDelivery* main = MainWindow())
        main->DeliverBrowseResult({.network = m.network, .user = m.user}, std::move(entry));
}

void DeliverToOwnUser(const peermsg::BrowseEnd& m) {
    EndOwnBrowse({.network = m.network, .user = m.user});
}

// Ends the browse just as BrowseEnd does, so the main window cannot tell the two apart by this
// call.
void DeliverToOwnUser(const peermsg::BrowseFailure& m) {
    EndOwnBrowse({.network = m.network, .user = m.user});
}

void DeliverToOwnUser(const peermsg::DownloadRefused& m) {
    ITransferManager* transfers = TransferManager();
    if (!transfers) return;
    uint32_t position = 0;
    // The reason text decides the outcome: one that parses as busy keeps the download queueable at
    // the position read from it, any other makes it unavailable.
    if (ParseBusyReason(m.reason, position)) {
        transfers->OnDownloadBusy(
            {.reply = {.network = m.network, .user = m.uploader, .path = m.path},
             .queueable = true,
             .position = position});
    } else {
        transfers->OnDownloadUnavailable(
            {.network = m.network, .user = m.uploader, .path = m.path});
    }
}

void DeliverToOwnUser(const peermsg::UploadCancelled& m) {
    if (ITransferManager* transfers = TransferManager())
        transfers->OnUploadCancelledRemotely(m.network, m.downloader, m.path);
}

void DeliverToOwnUser(const peermsg::UploadRequest& m) {
    if (ITransferManager* transfers = TransferManager())
        transfers->AdmitUploadRequest(m.network, m.downloader, m.connectionType, m.path,
                                      m.mayQueue);
}

void DeliverToOwnUser(const peermsg::DownloadAccepted& m) {
    if (ITransferManager* transfers = TransferManager())
        transfers->OnDownloadAccepted(
            {.reply = {.network = m.network, .user = m.uploader, .path = m.path},
             .ip = m.ip,
             .port = m.port,
             .ownUser = m.downloader});
}

void DeliverToOwnUser(const peermsg::DownloadQueued& m) {
    if (ITransferManager* transfers = TransferManager())
        transfers->OnDownloadRemotelyQueued(
            {.reply = {.network = m.network, .user = m.uploader, .path = m.path},
             .position = m.position});
}

void DeliverToOwnUser(const peermsg::PushToDownloader& m) {
    if (ITransferManager* transfers = TransferManager())
        transfers->OnUploadPushRequest(m.network, m.downloader, m.path, m.ip, m.port, m.uploader);
}

// ---- Routing --------------------------------------------------------------------------------

bool CAnswerRouter::IsOwnUser(std::string_view userIdText) const {
    return m_ctx.IsOwnUser(userIdText);
}

// The suffix alone identifies the own user here; any other id is left to the registry. Both Route
// templates rely on overload resolution, so a new answer type needs a DeliverToOwnUser overload
// and a matching Deliver in the registry.
template <class Answer>
void CAnswerRouter::Route(uint16_t id, const Answer& m) {
    if (id == m_ctx.userIdSuffix) {
        DeliverToOwnUser(m);
    } else {
        m_ctx.secondaries->Deliver(id, m);
    }
}

template <class Answer>
void CAnswerRouter::Route(std::string_view userIdText, const Answer& m) {
    if (IsOwnUser(userIdText)) {
        DeliverToOwnUser(m);
    } else {
        m_ctx.secondaries->Deliver(userIdText, m);
    }
}

void CAnswerRouter::Deliver(uint16_t id, const peermsg::PeerRenamed& m) {
    Route(id, m);
}

void CAnswerRouter::Deliver(uint16_t requester, const peermsg::WhoisReply& m) {
    Route(requester, m);
}

void CAnswerRouter::Deliver(uint16_t requester, const peermsg::WhoisFailure& m) {
    Route(requester, m);
}

void CAnswerRouter::Deliver(uint16_t requester, const peermsg::BrowsePage& m) {
    Route(requester, m);
}

void CAnswerRouter::Deliver(uint16_t requester, const peermsg::BrowseEnd& m) {
    Route(requester, m);
}

void CAnswerRouter::Deliver(uint16_t requester, const peermsg::BrowseFailure& m) {
    Route(requester, m);
}

void CAnswerRouter::Deliver(std::string_view sender, const peermsg::MessageResult& m) {
    Route(sender, m);
}

// The own user's branch passes a callback instead of a ready handle, so a ring slot is used up
// only when a main window hears the message. A message for a secondary takes no slot here.
void CAnswerRouter::Deliver(std::string_view recipient, const peermsg::IncomingMessage& m) {
    if (!IsOwnUser(recipient)) {
        m_ctx.secondaries->Deliver(recipient, m);
        return;
    }
    DeliverToOwnUser(m, [this](const uint8_t* id) { return RememberMessageId(id); });
}

void CAnswerRouter::Deliver(std::string_view downloader, const peermsg::DownloadRefused& m) {
    Route(downloader, m);
}

void CAnswerRouter::Deliver(std::string_view uploader, const peermsg::UploadCancelled& m) {
    Route(uploader, m);
}

void CAnswerRouter::Deliver(std::string_view uploader, const peermsg::UploadRequest& m) {
    Route(uploader, m);
}

void CAnswerRouter::Deliver(std::string_view downloader, const peermsg::DownloadQueued& m) {
    Route(downloader, m);
}

void CAnswerRouter::Deliver(const peermsg::DownloadAccepted& m) {
    // No secondary is sent to dial where peers must not send it; the own download refuses such an
    // address itself and says why. Port 0 dials nothing (a push is asked for).
    if (m.port != 0 && IsBlockedConnectTarget(m.ip, m.port) && !IsOwnUser(m.downloader)) return;
    Route(m.downloader, m);
}

void CAnswerRouter::Deliver(const peermsg::PushToDownloader& m) {
    Route(m.uploader, m);
}

// ---- Lookups and message ids ----------------------------------------------------------------

bool CAnswerRouter::WhoisLookup(std::string_view userIdText, uint16_t& connectionType,
                                uint32_t& onlineSeconds, uint32_t& filesShared, std::string& text) {
    if (!IsOwnUser(userIdText))
        return m_ctx.secondaries->WhoisLookup(userIdText, connectionType, onlineSeconds,
                                              filesShared, text);
    connectionType = static_cast<uint16_t>(m_ctx.connectionType);
    // The difference is taken in milliseconds and then cut to whole seconds: 90,500 ms gives 90.
    onlineSeconds = static_cast<uint32_t>((platform::NowMs() - m_ctx.startTime) / 1000);
    filesShared = m_ctx.search->GetFileCount(m_ctx.userIdSuffix);
    text = m_ctx.AvailabilityText();
    return true;
}

bool CAnswerRouter::BrowseLookup(std::string_view userIdText, uint16_t& id, uint32_t& fileCount,
                                 std::string& text) {
    if (!IsOwnUser(userIdText))
        return m_ctx.secondaries->BrowseLookup(userIdText, id, fileCount, text);
    id = m_ctx.userIdSuffix;
    fileCount = m_ctx.search->GetFileCount(id);
    // The own user gives id and file count but a fixed refusal as text, whatever the count is.
    text = kOwnFilesNotBrowsable;
    return true;
}

// Files the id under the next handle in slot handle % 32, overwriting what was there: handle 33
// lands in slot 1 and displaces handle 1. messageId must point to at least kMessageIdSize readable
// bytes.
uint32_t CAnswerRouter::RememberMessageId(const uint8_t* messageId) {
    const uint32_t handle = m_nextMessageHandle++;
    // Handle 0 marks an empty slot, so the counter skips it on wrapping: 4294967295 is followed by
    // 1.
    if (m_nextMessageHandle == 0) m_nextMessageHandle = 1;
    ReceivedMessageId& slot = m_messageIds[handle % m_messageIds.size()];
    slot.handle = handle;
    std::memcpy(slot.bytes, messageId, sizeof slot.bytes);
    return handle;
}

// The slot's stored handle must match, since a newer message may have taken the slot; handle 0 is
// refused first because it would match a slot never filled. The pointer leads into the ring, so
// its bytes change once the slot is reused, and it must not outlive the router.
const uint8_t* CAnswerRouter::FindMessageId(uint32_t handle) const {
    const ReceivedMessageId& slot = m_messageIds[handle % m_messageIds.size()];
    return handle != 0 && slot.handle == handle ? slot.bytes : nullptr;
}
