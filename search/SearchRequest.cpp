#include "search/SearchRequest.h"

PreparedSearch PrepareSearch(const SearchQuery&) {
    return {};
}
uint32_t SplitHashSearchText(std::string&) {
    return 0;
}
std::string FormatHashSearchText(const ContentHash&, uint32_t) {
    return {};
}
FileNameQuery QueryForFileName(std::string_view) {
    return {};
}
std::string ServerListPresetText(std::time_t) {
    return {};
}
CSearchSpacing::CSearchSpacing(uint64_t nowMs) : m_lastAttemptMs(nowMs - 4000) {}
bool CSearchSpacing::Attempt(uint64_t) {
    return true;
}
bool CSearchSpacing::TickDue(uint64_t) {
    return false;
}
