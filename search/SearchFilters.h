#pragma once
// The file-type and connection filters of a search: their menu commands, labels and the rule a
// result's path must pass.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint32_t kMaxFileTypeFilter = 250;
inline constexpr uint32_t kMaxConnectionFilter = 10;
// Menu command of file-type filter n is 3000 + n, of connection filter n 2500 + n.
inline constexpr uint32_t kFileTypeFilterCommand = 3000;
inline constexpr uint32_t kConnectionFilterCommand = 2500;
// The network menu: 4000 all networks, 4001 the peer network, then the connected networks.
inline constexpr uint32_t kNetworkCommand = 4000;

// The bitrate (kbps) of filter steps k = 0..13.
inline constexpr uint16_t kFilterBitrates[14] = {32,  40,  48,  56,  64,  80,  96,
                                                 112, 128, 160, 192, 224, 256, 320};

// The label of a file-type filter, from the language texts ("" for the unused numbers).
std::string FormatFileTypeFilterLabel(uint32_t filter);
// The label of a connection filter: "DSL or faster" for 8, "Any Connection" for 0 and the rest.
std::string FormatConnectionFilterLabel(uint32_t filter);

// Whether a result passes file-type filter `filter` (0 passes everything; any other needs an
// extension, the text after the path's last ".").
bool FileTypeFilterAccepts(uint32_t filter, std::string_view path, uint32_t size, uint32_t bitrate);

// The filter a search for a known file uses, from its extension (without the "."); 0 when none
// fits.
uint32_t FileTypeFilterOfExtension(std::string_view extension);
