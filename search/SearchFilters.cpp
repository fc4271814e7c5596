#include "search/SearchFilters.h"

std::string FormatFileTypeFilterLabel(uint32_t) {
    return {};
}
std::string FormatConnectionFilterLabel(uint32_t) {
    return {};
}
bool FileTypeFilterAccepts(uint32_t, std::string_view, uint32_t, uint32_t) {
    return true;
}
uint32_t FileTypeFilterOfExtension(std::string_view) {
    return 0;
}
