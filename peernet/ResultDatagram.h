#pragma once
// The 'N' search-result datagram and the browse-page entry: one layout for the index that
// writes them and for the engine and the uplink that read them. Everything a peer sends is
// checked to lie inside the bytes given.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ContentHash.h"

struct SearchResult;
struct BrowseEntry;

// One file as a result or a browse entry carries it.
struct ResultFile {
    std::string_view name;  // the path, incomplete decoration already removed
    ContentHash hash{};
    uint32_t size = 0;
    uint32_t available = 0;
    bool hasMedia = false;  // "mp3" and "ogg": the 12-byte media block
    uint16_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;
};

constexpr uint16_t kDefaultResultBitrate = 24;
constexpr uint32_t kDefaultResultSampleRate = 16000;
constexpr uint32_t kDefaultResultDuration = 600;

// 'N', routed id, the file, the owner's connection type (low byte), then ownerInfo as
// ISearchEngineHost::GetUserInfo wrote it (u32 IP, user id text, availability text).
void WriteResultDatagram(std::vector<uint8_t>& out, uint32_t routedId, const ResultFile& file,
                         uint16_t ownerConnectionType, const uint8_t* ownerInfo, size_t infoLength);
// The answer head, u16 file number, then the file (no owner part).
void WriteBrowsePage(std::vector<uint8_t>& out, const uint8_t* head, size_t headLength,
                     uint16_t fileNumber, const ResultFile& file);

// A result datagram from the primary at senderIp:senderPort (network text "Tulgo %.8x%.4x").
// The name is the incomplete-file name for a partial file. Null when any part lies outside.
std::unique_ptr<SearchResult> ParseResultDatagram(const uint8_t* data, size_t length,
                                                  uint32_t senderIp, uint16_t senderPort);
// The routed id of a result datagram (bytes 1..4); 0 when it is too short.
uint32_t ResultRoutedId(const uint8_t* data, size_t length);
// One browse entry (name text, hash, size, available, media block); null when it does not fit.
std::unique_ptr<BrowseEntry> ParseBrowseEntry(const uint8_t* data, size_t length);
