/*
 * A host cache without hosts: lookups and picks give null, exports return 0, and datagrams are not
 * claimed.
 */
#include "peernet/HostCache.h"

CHostCache::CHostCache(IHostCacheOwner& owner) : m_owner(owner) {}
CHostCache::~CHostCache() = default;
Host* CHostCache::Find(uint32_t, bool) {
    return nullptr;
}
void CHostCache::AddToRecent(Host*) {}
void CHostCache::RemoveFromRecent(Host*) {}
size_t CHostCache::ExportRecords(uint8_t*, size_t, int) {
    return 0;
}
void CHostCache::ImportRecords(const uint8_t*, size_t) {}
Host* CHostCache::PickRecent() {
    return nullptr;
}
void CHostCache::Tick() {}
bool CHostCache::OnDatagram(uint32_t, uint16_t, const uint8_t*, size_t) {
    return false;
}
void CHostCache::BuildBootstrapList() {}
const char* CHostCache::GetBootstrapEntry(size_t) {
    return nullptr;
}
void CHostCache::QueryStep() {}
void CHostCache::OnCacheHostResolved(uint32_t, uint16_t) {}
// Admits every request, so an empty cache holds nobody back.
bool CHostCache::AdmitRoutedRequest(Host*, uint32_t, uint32_t) {
    return true;
}
bool CHostCache::AdmitAnswer(Host*, uint16_t, uint32_t, int, int) {
    return true;
}
void CHostCache::SetReportModulus(uint32_t) {}
// Gives null for a valid record too, so a caller must cope with getting no host.
Host* CHostCache::EnterRecord(const HostRecord&, bool) {
    return nullptr;
}
