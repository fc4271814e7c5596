#include "transfers/TransferManager.h"

CTransferManager::CTransferManager() {
    m_downloads.reserve(kCapacity);
}

CTransferManager::~CTransferManager() = default;

void CTransferManager::Tick() {}

TransferCounts CTransferManager::Counts() const {
    return m_counts;
}

void CTransferManager::LoadQueueLimits() {}

bool CTransferManager::OfferSearchResult(std::unique_ptr<SearchResult>&, uint32_t) {
    return false;
}

void CTransferManager::NotifyPeersOfRename() {}

std::string CTransferManager::UploadSlotsText() const {
    return {};
}

void CTransferManager::AdmitUploadRequest(std::string_view, std::string_view, uint16_t,
                                          std::string_view, bool) {}

void CTransferManager::OnDownloadAccepted(std::string_view, std::string_view, std::string_view,
                                          uint32_t, uint16_t, std::string_view) {}

void CTransferManager::OnDownloadBusy(std::string_view, std::string_view, std::string_view, bool,
                                      uint32_t) {}

void CTransferManager::OnDownloadRemotelyQueued(std::string_view, std::string_view,
                                                std::string_view, uint32_t) {}

void CTransferManager::OnDownloadUnavailable(std::string_view, std::string_view, std::string_view) {
}

void CTransferManager::OnDownloadNetworkOffline(std::string_view, std::string_view,
                                                std::string_view) {}

void CTransferManager::OnUploadPushRequest(std::string_view, std::string_view, std::string_view,
                                           uint32_t, uint16_t, std::string_view) {}

void CTransferManager::OnUploadCancelledRemotely(std::string_view, std::string_view,
                                                 std::string_view) {}

void CTransferManager::OnPeerRenamed(std::string_view, std::string_view, uint32_t, uint16_t) {}

void CTransferManager::OfferGetConnection(platform::SocketHandle, const TransferRequest&) {}

void CTransferManager::OfferSendConnection(platform::SocketHandle, const TransferRequest&) {}

CDownload* CTransferManager::AddDownload(const DownloadArgs&, const std::string*) {
    return nullptr;
}

std::string CTransferManager::NameNewDownload(const DownloadArgs&) const {
    return {};
}

CDownload* CTransferManager::CreateDownload(const DownloadArgs&, const std::string&) {
    return nullptr;
}

bool CTransferManager::IsPathInUse(std::string_view) const {
    return false;
}

void CTransferManager::RemoveDownload(CDownload*) {}

CDownload* CTransferManager::FindDownload(uint32_t) const {
    return nullptr;
}

int CTransferManager::StartQueuedDownloads() {
    return 0;
}

bool CTransferManager::MayRequestFromUser(std::string_view) const {
    return true;
}

bool CTransferManager::MaySearchSources() const {
    return true;
}

int CTransferManager::GetResultDownloadState(const ContentHash&, std::string_view, std::string_view,
                                             std::string_view, uint64_t) const {
    return 0;
}

bool CTransferManager::IsDownloadingFromUser(std::string_view, std::string_view) const {
    return false;
}

void CTransferManager::RetryDownload(uint32_t, uint32_t) {}

void CTransferManager::SortDownloads() {}

void CTransferManager::RefreshWindow(bool) {}

CTransferManager* TransferManager() {
    return dynamic_cast<CTransferManager*>(services().transferManager);
}
