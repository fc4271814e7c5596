#include "transfers/TransferManager.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "chat/UserListsService.h"
#include "core/Globals.h"
#include "core/LocalConnectionType.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "net/NetworkManager.h"
#include "peernet/PeerNetControl.h"
#include "platform/Clock.h"
#include "transfers/IncomingName.h"

namespace {

constexpr IntSetting kDownloadTotal{"TransferQueue_DownloadTotal", 3};
constexpr IntSetting kUploadTotal{"TransferQueue_UploadTotal", 3};
constexpr IntSetting kDownloadPerUser{"TransferQueue_DownloadPerUser", 1, 0};
constexpr IntSetting kUploadPerUser{"TransferQueue_UploadPerUser", 1, 0};
// A fast connection gets more slots when the user never chose a number.
constexpr int32_t kFastConnectionFrom = 6;
constexpr int32_t kFastConnectionTotal = 6;

// Automatic source searches started within this window count against the limit.
constexpr uint64_t kSearchWindowMs = 60000;
constexpr size_t kMaxRecentSearches = 5;
constexpr uint32_t kTickCycle = 15;
constexpr uint32_t kRateSeconds = 15;

constexpr const char* kWordAvailable = "available";
constexpr const char* kWordInQueue = "in queue";

int32_t ReadWithDefault(const IntSetting& setting, int32_t def) {
    IntSetting shaped = setting;
    shaped.def = def;
    return ReadSetting(shaped);
}

// The sort key: complete and idle downloads first, then transferring, waiting, in progress
// and locally queued.
int SortKey(int state) {
    return state == CDownload::kIdle ? CDownload::kComplete : state;
}

}  // namespace

CTransferManager::CTransferManager() : m_lastAutomaticStart(platform::NowMs()) {
    m_downloads.reserve(kCapacity);
}

CTransferManager::~CTransferManager() {
    // A download's destructor takes itself out of the array; the array is emptied first so
    // that each deletion finds nothing left to take out of a list being walked.
    std::vector<CDownload*> downloads;
    downloads.swap(m_downloads);
    for (CDownload* download : downloads) delete download;
}

int CTransferManager::DownloadState(const CDownload& download) const {
    return download.GetState(-1);
}

template <class Step>
bool CTransferManager::WalkDownloads(Step&& step) {
    // The step may delete the download it is given (or others, or append new ones): the entry
    // moves on only while the download still sits where it was.
    for (size_t i = 0; i < m_downloads.size();) {
        CDownload* download = m_downloads[i];
        if (step(*download)) return true;
        if (i < m_downloads.size() && m_downloads[i] == download) ++i;
    }
    return false;
}

void CTransferManager::Tick() {
    WalkDownloads([](CDownload& download) {
        download.Tick();
        return false;
    });
    SortDownloads();

    m_counts = {};
    m_transferringSources = 0;
    bool idle = true;
    for (const CDownload* download : m_downloads) {
        const int state = DownloadState(*download);
        if (state == CDownload::kIdle || state == CDownload::kComplete) continue;
        idle = false;
        if (state == CDownload::kInProgress || state == CDownload::kTransferring) {
            ++m_counts.downloads;
            m_transferringSources += static_cast<uint32_t>(download->CountTransferring());
            m_counts.downloadRate += download->GetRate(kRateSeconds, -1);
        }
    }

    if (m_finishAction != FinishAction::None && idle) {
        const FinishAction action = std::exchange(m_finishAction, FinishAction::None);
        if (services().masterDelivery) services().masterDelivery->PostFinishCommand(action);
        return;
    }

    StartQueuedDownloads();
    ReportAvailability();

    m_tickCounter = (m_tickCounter + 1) % kTickCycle;
    // The retry list is saved here when the counter comes round to 0.
}

void CTransferManager::ReportAvailability() {
    const uint64_t now = platform::NowMs();
    CNetworkManager* networks = services().networkManager;
    if (now - m_lastStatusReport > kStatusReportMs) {
        m_lastStatusReport = m_lastStatusCheck = now;
        if (networks) networks->OnUploadStatusChanged();
    }
    if (now - m_lastStatusCheck > kStatusCheckMs) {
        m_lastStatusCheck = now;
        std::string text = UploadSlotsText() + " " + std::to_string(m_counts.uploads) + " " +
                           std::to_string(m_counts.downloads);
        if (text != m_statusText) {
            m_statusText = std::move(text);
            m_lastStatusReport = now;
            if (networks) networks->OnUploadStatusChanged();
        }
    }
}

TransferCounts CTransferManager::Counts() const {
    return m_counts;
}

void CTransferManager::LoadQueueLimits() {
    const int32_t total =
        ReadSetting(kLocalConnectionType) >= kFastConnectionFrom ? kFastConnectionTotal : 3;
    m_downloadTotal = ReadWithDefault(kDownloadTotal, total);
    m_uploadTotal = ReadWithDefault(kUploadTotal, total);
    m_downloadPerUser = static_cast<uint32_t>(ReadSetting(kDownloadPerUser));
    m_uploadPerUser = static_cast<uint32_t>(ReadSetting(kUploadPerUser));
}

bool CTransferManager::OfferSearchResult(std::unique_ptr<SearchResult>& result, uint32_t searchId) {
    return WalkDownloads(
        [&](CDownload& download) { return download.OfferSearchResult(searchId, result); });
}

void CTransferManager::NotifyPeersOfRename() {
    PeerList peers;
    for (const CDownload* download : m_downloads) {
        if (peers.size() >= kMaxRenamePeers) break;
        download->CollectPeers(peers);
    }
    if (peers.size() > kMaxRenamePeers) peers.resize(kMaxRenamePeers);
    if (services().peerNet) services().peerNet->AnnounceRename(peers);
}

std::string CTransferManager::UploadSlotsText() const {
    // No uploads run yet: every slot is free and nothing waits.
    const int queued = 0;
    const int busy = 0;
    const int free = m_uploadTotal - busy;
    char text[256];
    if (free > 0) {
        std::snprintf(text, sizeof text, "%d %d of %d %s", 9000 + free, free, m_uploadTotal,
                      kWordAvailable);
    } else {
        std::snprintf(text, sizeof text, "%d %d %s (%d of %d %s)", 9000 - queued, queued,
                      kWordInQueue, free, m_uploadTotal, kWordAvailable);
    }
    return text;
}

void CTransferManager::AdmitUploadRequest(std::string_view network, std::string_view user, uint16_t,
                                          std::string_view path, bool) {
    // An ignored user hears nothing. Nothing is served for upload yet: every other request is
    // answered as for a file not shared, so the asker is not left waiting.
    if (services().userLists && services().userLists->IsIgnored(user, network)) return;
    if (services().networkManager) services().networkManager->RefuseUpload(network, user, path, 0);
}

void CTransferManager::OnDownloadAccepted(std::string_view network, std::string_view uploader,
                                          std::string_view path, uint32_t ip, uint16_t port,
                                          std::string_view ownUser) {
    WalkDownloads([&](CDownload& download) {
        return download.OnAccepted(path, network, uploader, port, ip, ownUser);
    });
}

void CTransferManager::OnDownloadBusy(std::string_view network, std::string_view user,
                                      std::string_view path, bool queueable, uint32_t position) {
    WalkDownloads([&](CDownload& download) {
        return download.OnBusy(path, network, user, queueable, static_cast<int32_t>(position));
    });
}

void CTransferManager::OnDownloadRemotelyQueued(std::string_view network, std::string_view user,
                                                std::string_view path, uint32_t position) {
    WalkDownloads([&](CDownload& download) {
        return download.OnRemotelyQueued(path, network, user, position);
    });
}

void CTransferManager::OnDownloadUnavailable(std::string_view network, std::string_view user,
                                             std::string_view path) {
    WalkDownloads([&](CDownload& download) { return download.OnUnavailable(path, network, user); });
}

void CTransferManager::OnDownloadNetworkOffline(std::string_view network, std::string_view user,
                                                std::string_view path) {
    WalkDownloads(
        [&](CDownload& download) { return download.OnNetworkOffline(path, network, user); });
}

// Uploads are not served yet: no upload waits for a push request or hears of a cancel.
void CTransferManager::OnUploadPushRequest(std::string_view, std::string_view, std::string_view,
                                           uint32_t, uint16_t, std::string_view) {}

void CTransferManager::OnUploadCancelledRemotely(std::string_view, std::string_view,
                                                 std::string_view) {}

void CTransferManager::OnPeerRenamed(std::string_view oldUser, std::string_view newUser,
                                     uint32_t ip, uint16_t port) {
    WalkDownloads([&](CDownload& download) {
        download.OnPeerRenamed(oldUser, newUser, ip, port);
        return false;
    });
}

void CTransferManager::OfferGetConnection(platform::SocketHandle socket, const TransferRequest&) {
    // No upload waits for a caller yet.
    platform::CloseSocket(socket);
}

void CTransferManager::OfferSendConnection(platform::SocketHandle socket,
                                           const TransferRequest& request) {
    if (!WalkDownloads(
            [&](CDownload& download) { return download.OnPushConnection(socket, request); })) {
        platform::CloseSocket(socket);
    }
}

CDownload* CTransferManager::AddDownload(const DownloadArgs& args, const std::string* localPath) {
    if (WalkDownloads(
            [&](CDownload& download) { return download.OfferResult(args, true, nullptr) == 0; })) {
        return nullptr;
    }
    std::string path;
    if (localPath && !IsPathInUse(*localPath)) {
        path = *localPath;
    } else {
        path = NameNewDownload(args);
        if (path.empty()) return nullptr;
    }
    return CreateDownload(args, path);
}

std::string CTransferManager::NameNewDownload(const DownloadArgs& args) const {
    IIncomingFolder* folder = services().incomingFolder;
    if (!folder) return {};
    return NewIncompletePath(folder->FolderPath(), args.remoteFile, args.hash, args.size,
                             args.bitrate, args.sampleRate, args.duration);
}

CDownload* CTransferManager::CreateDownload(const DownloadArgs& args,
                                            const std::string& localPath) {
    // The array is full: the start is refused, nothing is created.
    if (m_downloads.size() >= kCapacity) return nullptr;
    auto* download = new CDownload();
    m_downloads.push_back(download);
    RefreshWindow();
    download->Setup(args, localPath, false);
    SortDownloads();
    RefreshWindow(true);
    StartQueuedDownloads();
    return download;
}

bool CTransferManager::IsPathInUse(std::string_view path) const {
    return std::any_of(m_downloads.begin(), m_downloads.end(), [&](const CDownload* download) {
        const int state = DownloadState(*download);
        return state != CDownload::kIdle && state != CDownload::kComplete &&
               CompareAsciiNoCase(download->LocalPath(), path) == 0;
    });
}

void CTransferManager::RemoveDownload(CDownload* download) {
    if (download)
        m_downloads.erase(std::remove(m_downloads.begin(), m_downloads.end(), download),
                          m_downloads.end());
    RefreshWindow();
}

CDownload* CTransferManager::FindDownload(uint32_t id) const {
    auto it = std::find_if(m_downloads.begin(), m_downloads.end(),
                           [id](const CDownload* download) { return download->Id() == id; });
    return it == m_downloads.end() ? nullptr : *it;
}

int CTransferManager::StartQueuedDownloads() {
    int free = m_downloadTotal;
    for (const CDownload* download : m_downloads) {
        const int state = DownloadState(*download);
        if (state == CDownload::kInProgress || state == CDownload::kTransferring) --free;
    }
    for (size_t i = 0; i < m_downloads.size() && free > 0; ++i) {
        if (!m_downloads[i]->IsLocallyQueued()) continue;
        m_downloads[i]->LeaveLocalQueue();
        --free;
    }
    return free;
}

bool CTransferManager::MayRequestFromUser(std::string_view user) const {
    size_t active = 0;
    for (const CDownload* download : m_downloads)
        active += download->CountActiveSourcesOfUser(user);
    return active < m_downloadPerUser;
}

bool CTransferManager::MaySearchSources() const {
    const uint64_t now = platform::NowMs();
    size_t recent = 0;
    for (const CDownload* download : m_downloads) {
        if (download->SearchId() == 0 || DownloadState(*download) == CDownload::kComplete) continue;
        if (now - download->SearchStart() < kSearchWindowMs && ++recent >= kMaxRecentSearches)
            return false;
    }
    return true;
}

int CTransferManager::GetResultDownloadState(const ContentHash& hash, std::string_view remoteFile,
                                             std::string_view user, std::string_view network,
                                             uint64_t size) const {
    int answer = 0;
    for (const CDownload* download : m_downloads) {
        const int match = download->MatchResult(hash, remoteFile, user, network, size);
        if (match == 2) return 2;
        if (match == 1) answer = 1;
    }
    return answer;
}

bool CTransferManager::IsDownloadingFromUser(std::string_view network,
                                             std::string_view user) const {
    return std::any_of(m_downloads.begin(), m_downloads.end(), [&](const CDownload* download) {
        return download->HasSourceUser(network, user);
    });
}

void CTransferManager::RetryDownload(uint32_t stamp, uint32_t id) {
    WalkDownloads([&](CDownload& download) { return download.Retry(stamp, id); });
}

void CTransferManager::SortDownloads() {
    if (m_downloads.size() < 2) return;
    std::vector<std::pair<int, CDownload*>> keyed;
    keyed.reserve(m_downloads.size());
    for (CDownload* download : m_downloads)
        keyed.emplace_back(SortKey(DownloadState(*download)), download);
    // Higher keys first, equal keys in their order: what repeated neighbour swaps give.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    bool moved = false;
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (m_downloads[i] != keyed[i].second) {
            m_downloads[i] = keyed[i].second;
            moved = true;
        }
    }
    if (moved || m_listChanged) {
        m_listChanged = false;
        RefreshWindow();
    }
}

void CTransferManager::RefreshWindow(bool showActiveDownloads) {
    if (g_appClosing || !services().masterDelivery) return;
    services().masterDelivery->RefreshTransferWnd(showActiveDownloads, false);
}

CTransferManager* TransferManager() {
    return dynamic_cast<CTransferManager*>(services().transferManager);
}

CDownload* CTransferManager::RestoreDownload(const IncompleteFileEntry&, uint32_t, uint32_t) {
    return nullptr;
}

void CTransferManager::SaveRetryList() {}

void CTransferManager::RemoveUpload(CUploadConnection* upload) {
    if (upload)
        m_uploads.erase(std::remove(m_uploads.begin(), m_uploads.end(), upload), m_uploads.end());
    RefreshWindow();
}
CUploadConnection* CTransferManager::FindUpload(uint32_t) const {
    return nullptr;
}
void CTransferManager::StartQueuedUpload() {}
int CTransferManager::QueuePosition(const CUploadConnection*) const {
    return 0;
}
bool CTransferManager::IsUploadingToUser(std::string_view, std::string_view) const {
    return false;
}
void CTransferManager::SortUploads() {}
void CTransferManager::CancelUpload(uint32_t) {}
