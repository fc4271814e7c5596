#include "search/SearchResultModel.h"

struct CSearchResultModel::Node {};

uint32_t SearchResultGroup::Total() const {
    return 0;
}
uint16_t GetGroupPing(const SearchResultGroup&) {
    return 0;
}
bool CSearchResultModel::HashKey::operator==(const HashKey& o) const {
    return size == o.size;
}
size_t CSearchResultModel::HashKeyHash::operator()(const HashKey& k) const {
    return k.size;
}
CSearchResultModel::CSearchResultModel() = default;
CSearchResultModel::~CSearchResultModel() = default;
void CSearchResultModel::BeginSearch(uint32_t, uint32_t, bool) {}
bool CSearchResultModel::AddResult(std::unique_ptr<SearchResult>) {
    return false;
}
void CSearchResultModel::Resort() {}
void CSearchResultModel::RebuildRows() {}
void CSearchResultModel::SaveSelection(const std::function<bool(size_t)>&) {}
std::vector<size_t> CSearchResultModel::RestoreSelection() const {
    return {};
}
bool CSearchResultModel::RefreshRows(const std::function<bool(size_t)>&, std::vector<size_t>&) {
    return false;
}
void CSearchResultModel::Clear() {}
size_t CSearchResultModel::GroupCount() const {
    return 0;
}
std::vector<SearchResultGroup*> CSearchResultModel::Groups() const {
    return {};
}
void CSearchResultModel::ForEachGroup(const std::function<void(SearchResultGroup&)>&) const {}
void CSearchResultModel::ForEachSource(
    const std::function<void(SearchResultGroup&, SearchResultSource&)>&) const {}
