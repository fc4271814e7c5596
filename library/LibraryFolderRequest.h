#pragma once
// The request by which a window adds a shared folder: set as PROP_ADD_SHARED_FOLDER of the
// library root. The flags word (bit 0: include sub-folders; bit 7: unconfirmed, as the drive
// scan sends), the name and the local path each ending in NUL, the folder filetype records
// (PROP_FILETYPE_RECORD of each filetype chosen) each ending in NUL, and a closing NUL.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t kFolderRequestRecurse = 0x01;
constexpr uint32_t kFolderRequestDriveScan = 0x81;

std::string BuildLibraryFolderRequest(uint32_t flags, std::string_view name, std::string_view path,
                                      const std::vector<std::string>& records);
