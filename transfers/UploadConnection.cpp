#include "transfers/UploadConnection.h"

#include "transfers/TransferIds.h"

bool IsServableName(std::string_view) {
    return false;
}

std::optional<SharedFile> FindSharedFile(std::string_view) {
    return std::nullopt;
}

CUploadConnection::CUploadConnection() : m_id(NextTransferId()) {}
CUploadConnection::~CUploadConnection() = default;
bool CUploadConnection::Start(std::string_view, std::string_view, uint16_t, std::string_view) {
    return false;
}
bool CUploadConnection::StartQueued(std::string_view, std::string_view, uint16_t,
                                    std::string_view) {
    return false;
}
bool CUploadConnection::StartFromQueue() {
    return false;
}
bool CUploadConnection::OnRepeatedRequest(std::string_view, std::string_view, std::string_view) {
    return false;
}
bool CUploadConnection::AcceptGet(platform::SocketHandle, const TransferRequest&) {
    return false;
}
bool CUploadConnection::OnPushRequest(std::string_view, uint16_t, std::string_view,
                                      std::string_view, std::string_view, uint32_t) {
    return false;
}
bool CUploadConnection::OnCancelledRemotely(std::string_view, std::string_view, std::string_view) {
    return false;
}
void CUploadConnection::Cancel(uint32_t) {}
void CUploadConnection::OnTick() {}
std::string CUploadConnection::GetStatusText() {
    return {};
}
std::string CUploadConnection::RowText() const {
    return {};
}
int CUploadConnection::GetDisplayClass() const {
    return 0;
}
uint32_t CUploadConnection::GetRate(uint32_t, bool) const {
    return 0;
}
std::string CUploadConnection::ResolveLibraryPath() {
    return {};
}
void CUploadConnection::CollectPeer(PeerList&) const {}
void CUploadConnection::OnPeerRenamed(std::string_view, std::string_view, uint32_t, uint16_t) {}
void CUploadConnection::OnConnect() {}
void CUploadConnection::OnClose() {}
void CUploadConnection::OnReceive() {}
void CUploadConnection::OnSend() {}
