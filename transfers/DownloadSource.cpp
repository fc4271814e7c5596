#include "transfers/DownloadSource.h"

#include "transfers/Download.h"
#include "transfers/TransferIds.h"

CDownloadSource::CDownloadSource(CDownload& download)
    : m_download(download), m_id(NextTransferId()) {}

CDownloadSource::~CDownloadSource() = default;

void CDownloadSource::Setup(std::string_view, std::string_view, uint16_t, std::string_view, int,
                            bool, uint64_t, uint64_t, bool) {}

bool CDownloadSource::OnAccepted(std::string_view, std::string_view, std::string_view, uint16_t,
                                 uint32_t, std::string_view) {
    return false;
}

bool CDownloadSource::AcceptPush(platform::SocketHandle, const TransferRequest&) {
    return false;
}

bool CDownloadSource::OnBusy(std::string_view, std::string_view, std::string_view, bool, int32_t) {
    return false;
}

bool CDownloadSource::OnRemotelyQueued(std::string_view, std::string_view, std::string_view,
                                       uint32_t) {
    return false;
}

bool CDownloadSource::OnUnavailable(std::string_view, std::string_view, std::string_view) {
    return false;
}

bool CDownloadSource::OnNetworkOffline(std::string_view, std::string_view, std::string_view) {
    return false;
}

void CDownloadSource::Tick() {}

std::string CDownloadSource::GetStatusText() {
    return CAsyncConnection::GetStatusText();
}

int CDownloadSource::GetDisplayClass() const {
    return 0;
}

uint32_t CDownloadSource::SortRank() const {
    return 10000000;
}

uint32_t CDownloadSource::GetRate(uint32_t seconds) const {
    return m_speed.Rate(seconds);
}

void CDownloadSource::Stop(uint32_t) {}
void CDownloadSource::StopWithText(std::string_view) {}
void CDownloadSource::RequestNow(uint32_t) {}
void CDownloadSource::Restart(uint32_t) {}
void CDownloadSource::Requeue(uint32_t) {}
void CDownloadSource::SetAutoRetry(uint32_t, bool) {}

bool CDownloadSource::HasMismatchStatus() const {
    return false;
}

void CDownloadSource::CloseWithText(std::string_view) {}
void CDownloadSource::CollectPeer(PeerList&) const {}
void CDownloadSource::OnPeerRenamed(std::string_view, std::string_view, uint32_t, uint16_t) {}

void CDownloadSource::MaintainRequests() {}

bool CDownloadSource::RequestRange(uint32_t) {
    return false;
}

void CDownloadSource::ExpireRequest(size_t) {}
void CDownloadSource::ReleaseRanges(bool) {}

uint64_t CDownloadSource::TakeBytesReceived(bool) {
    return 0;
}

uint32_t CDownloadSource::Priority() const {
    return 100;
}

void CDownloadSource::SetPriority(uint32_t) {}

void CDownloadSource::OnConnect() {}
void CDownloadSource::OnClose() {}
void CDownloadSource::OnReceive() {}
void CDownloadSource::OnSend() {}
