/*
 * Packs the request into one byte string, the flags word lowest byte first: 0x81 goes out as the
 * bytes 81 00 00 00.
 */
#include "library/LibraryFolderRequest.h"

std::string BuildLibraryFolderRequest(uint32_t flags, std::string_view name, std::string_view path,
                                      const std::vector<std::string>& records) {
    std::string r;
    for (int i = 0; i < 4; ++i) r += static_cast<char>((flags >> (8 * i)) & 0xFF);
    r.append(name).push_back('\0');
    r.append(path).push_back('\0');
    for (const std::string& record : records) r.append(record).push_back('\0');
    r.push_back('\0');
    return r;
}
