#include "transfers/Download.h"

#include <algorithm>

#include "search/SearchResult.h"
#include "transfers/TransferIds.h"

CDownload::CDownload() : m_id(NextTransferId()) {}

CDownload::~CDownload() {
    while (!m_sources.empty()) delete m_sources.back();
}

void CDownload::Setup(const DownloadArgs&, const std::string&, bool) {}
void CDownload::AddSource(std::string_view, std::string_view, uint16_t, std::string_view, uint64_t,
                          uint64_t, int, bool, bool) {}
int CDownload::OfferResult(const DownloadArgs&, bool, std::vector<ResumeCandidate>*) {
    return 1;
}
bool CDownload::OfferSearchResult(uint32_t, std::unique_ptr<SearchResult>&) {
    return false;
}
void CDownload::Tick() {}
int CDownload::FindSources(uint32_t) {
    return 0;
}
uint64_t CDownload::FindSourcesOverdue() const {
    return 0;
}
void CDownload::SortSources() {}
bool CDownload::OnAccepted(std::string_view, std::string_view, std::string_view, uint16_t, uint32_t,
                           std::string_view) {
    return false;
}
bool CDownload::OnPushConnection(platform::SocketHandle, const TransferRequest&) {
    return false;
}
bool CDownload::OnBusy(std::string_view, std::string_view, std::string_view, bool, int32_t) {
    return false;
}
bool CDownload::OnRemotelyQueued(std::string_view, std::string_view, std::string_view, uint32_t) {
    return false;
}
bool CDownload::OnUnavailable(std::string_view, std::string_view, std::string_view) {
    return false;
}
bool CDownload::OnNetworkOffline(std::string_view, std::string_view, std::string_view) {
    return false;
}
int CDownload::GetState(int) const {
    return kIdle;
}
std::string CDownload::GetStateText(int) {
    return {};
}
std::string CDownload::GetSourcesText(int) const {
    return {};
}
uint32_t CDownload::GetPriority(int) const {
    return 0;
}
uint32_t CDownload::GetRate(uint32_t, int) const {
    return 0;
}
uint16_t CDownload::GetConnectionType(int) const {
    return 0;
}
uint64_t CDownload::TakeByteCount(int, bool) {
    return 0;
}
std::string CDownload::GetNetwork(int) const {
    return {};
}
size_t CDownload::CountTransferring() const {
    return 0;
}
size_t CDownload::CountActiveSourcesOfUser(std::string_view) const {
    return 0;
}
bool CDownload::HasSourceUser(std::string_view, std::string_view) const {
    return false;
}
void CDownload::CollectPeers(PeerList&) const {}
void CDownload::OnPeerRenamed(std::string_view, std::string_view, uint32_t, uint16_t) {}
int CDownload::MatchResult(const ContentHash&, std::string_view, std::string_view, std::string_view,
                           uint64_t) const {
    return 0;
}
bool CDownload::Cancel(uint32_t) {
    return false;
}
bool CDownload::Remove(uint32_t) {
    return false;
}
bool CDownload::Retry(uint32_t, uint32_t) {
    return false;
}
bool CDownload::EnterRemoteQueue(uint32_t) {
    return false;
}
bool CDownload::StartNow(uint32_t) {
    return false;
}
bool CDownload::SetAutoRetry(uint32_t, bool) {
    return false;
}
bool CDownload::GetAutoRetry(int) const {
    return false;
}
bool CDownload::Whois(uint32_t) {
    return false;
}
bool CDownload::Browse(uint32_t) {
    return false;
}
bool CDownload::SendMessage(uint32_t) {
    return false;
}
bool CDownload::AddToHotlist(uint32_t) {
    return false;
}
bool CDownload::SearchAlternates(uint32_t) {
    return false;
}
bool CDownload::SearchSimilar(uint32_t) {
    return false;
}
bool CDownload::RereadProgress(uint32_t) {
    return false;
}
bool CDownload::SetPriority(uint32_t, uint32_t) {
    return false;
}
bool CDownload::StopForPath(std::string_view) {
    return false;
}
void CDownload::CloseSources(int) {}
void CDownload::RemoveIdleSources() {}
std::string CDownload::NamePart() const {
    const std::string& path = LocalPath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
void CDownload::RemoveSource(CDownloadSource* source) {
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}
void CDownload::OnSourceCountChanged() {}
bool CDownload::HasSource(const CDownloadSource*) const {
    return false;
}
void CDownload::CloseMismatchedSource(CDownloadSource*, const std::string&) {}
bool CDownload::AnySourceTransferring() const {
    return false;
}
void CDownload::CloseSourcesComplete() {}
void CDownload::OnFileError(const std::string&) {}
void CDownload::OnFileClosed() {}
void CDownload::OnBytesWritten(uint64_t) {}
