#include "transfers/IncomingFolder.h"

#include <cstdio>

std::string RetrySlotPart(int slot) {
    char part[8];
    std::snprintf(part, sizeof part, "%.2d", slot);
    return part;
}

bool MakeUniqueFileName(std::string&) {
    return false;
}

bool SimilarFileNames(std::string_view, std::string_view, bool) {
    return false;
}

CIncomingFolder::CIncomingFolder() = default;
CIncomingFolder::~CIncomingFolder() = default;
std::string CIncomingFolder::ReloadPath() {
    return m_folder;
}
void CIncomingFolder::ReloadIncompleteDownloads(bool) {}
void CIncomingFolder::Tick() {}
void CIncomingFolder::ScanIncompleteFiles() {}
void CIncomingFolder::RequestLibraryRescan() {}
bool CIncomingFolder::HasIncompleteFor(const ContentHash&, std::string_view, uint64_t,
                                       uint64_t) const {
    return false;
}
void CIncomingFolder::FindResumeCandidates(const ContentHash&, std::string_view, uint64_t,
                                           std::vector<ResumeCandidate>&) const {}
std::string CIncomingFolder::FinalPathOf(std::string_view) const {
    return {};
}
void CIncomingFolder::SetFolderPath(std::string_view path) {
    m_folder = path;
}
std::vector<IncompleteFileEntry> CIncomingFolder::ListIncompleteFiles() const {
    return {};
}
std::string DefaultIncomingFolder() {
    return {};
}
