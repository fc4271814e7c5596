// A result datagram or browse entry from anywhere: parsing never reads outside the bytes given,
// and a result that parses, written again, parses to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/BrowseEntry.h"
#include "net/SearchResult.h"
#include "peernet/ResultDatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);  // exact size: overreads are caught
    const uint32_t id = ResultRoutedId(bytes.data(), bytes.size());
    if (size < 5 && id != 0) abort();

    std::unique_ptr<SearchResult> r = ParseResultDatagram(bytes.data(), bytes.size(), 1, 2);
    if (r && r->connectionClass > 15) abort();
    if (r && r->size == r->availableSize) {
        ResultFile f;
        f.name = r->path;
        f.hash = r->contentHash;
        f.size = r->size;
        f.available = r->availableSize;
        f.hasMedia = true;
        f.bitrate = r->bitrate;
        f.sampleRate = r->frequency;
        f.duration = r->duration;
        std::vector<uint8_t> info(4);
        std::memcpy(info.data(), &r->address, 4);
        info.insert(info.end(), r->user.begin(), r->user.end());
        info.push_back(0);
        info.insert(info.end(), r->availabilityText.begin(), r->availabilityText.end());
        info.push_back(0);
        std::vector<uint8_t> again;
        WriteResultDatagram(again, id, f, r->connectionClass, info.data(), info.size());
        std::unique_ptr<SearchResult> back = ParseResultDatagram(again.data(), again.size(), 1, 2);
        if (!back || ResultRoutedId(again.data(), again.size()) != id) abort();
        if (back->path != r->path || back->user != r->user ||
            back->availabilityText != r->availabilityText || back->size != r->size ||
            back->bitrate != r->bitrate || back->frequency != r->frequency ||
            back->duration != r->duration || back->address != r->address ||
            back->connectionClass != r->connectionClass || back->network != r->network ||
            std::memcmp(back->contentHash.bytes, r->contentHash.bytes, 16) != 0)
            abort();
    }

    std::unique_ptr<BrowseEntry> e = ParseBrowseEntry(bytes.data(), bytes.size());
    // The smallest entry: an empty name, hash, size, available, an empty block.
    constexpr size_t kSmallestEntry = 1 + 16 + 4 + 4 + 1;
    if (e && size < kSmallestEntry) abort();
    // The smallest datagram adds the head, connection type, IP and two empty texts.
    if (r && size < 5 + kSmallestEntry + 1 + 4 + 2) abort();
    if (r) {
        // The datagram's file part, five bytes on, is a browse entry of the same file.
        std::unique_ptr<BrowseEntry> part = ParseBrowseEntry(bytes.data() + 5, bytes.size() - 5);
        if (!part || part->path != r->path || part->size != r->size ||
            part->available != r->availableSize || part->bitrate != r->bitrate ||
            part->sampleRate != r->frequency || part->duration != r->duration)
            abort();
    }
    return 0;
}
