/*
 * Turns one shared file into bytes and back, for search results and for browse entries. WriteFile
 * and ReadFile hold the file layout common to both, and the public functions add what surrounds
 * it: letter, routed id and owner for a result, the head and file number for a browse page. The
 * parsers take all fields first and test the reader's state once, so a cut datagram gives null and
 * no half-filled object.
 */
#include "peernet/ResultDatagram.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "core/IncompleteName.h"
#include "net/BrowseEntry.h"
#include "net/SearchResult.h"
#include "peernet/PeerNetEngine.h"

namespace {

constexpr size_t kHeadBytes = 5;  // 'N' and the routed id
// Counts what follows the length byte: the letter, then 2 + 4 + 4 bytes of bitrate, sample rate
// and duration.
constexpr uint8_t kMediaBlockLength = 11;
constexpr uint8_t kMediaLetter = 'M';

void WriteFile(ByteWriter& w, const ResultFile& f) {
    w.CText(f.name);
    w.Bytes(f.hash.bytes);
    w.U32Le(f.size);
    w.U32Le(f.available);
    if (f.hasMedia) {
        w.U8(kMediaBlockLength);
        w.U8(kMediaLetter);
        w.U16Le(f.bitrate);
        w.U32Le(f.sampleRate);
        w.U32Le(f.duration);
    } else {
        // A zero length stands for no block, so the reader skips nothing and keeps its defaults of
        // 24, 16000 and 600.
        w.U8(0);
    }
}

struct ReadFileParts {
    // A view into the received bytes, so the parts must not outlive them; Name makes a string of
    // its own.
    std::string_view path;
    ContentHash hash{};
    uint32_t size = 0;
    uint32_t available = 0;
    uint16_t bitrate = kDefaultResultBitrate;
    uint32_t sampleRate = kDefaultResultSampleRate;
    uint32_t duration = kDefaultResultDuration;

    // The name a receiver shows: the incomplete-file name of a partial file.
    std::string Name() const {
        return MakeIncompleteName(path, hash, size, available, bitrate, sampleRate, duration);
    }
};

// The file part both layouts share; an extension block other than the media block is skipped.
void ReadFile(ByteReader& r, ReadFileParts& f) {
    f.path = r.CText();
    const auto hash = r.Bytes(sizeof f.hash.bytes);
    // A short read leaves the hash zero instead of copying from too few bytes; the callers drop
    // the file at their Ok test.
    if (hash.size() == sizeof f.hash.bytes) std::memcpy(f.hash.bytes, hash.data(), hash.size());
    f.size = r.U32Le();
    f.available = r.U32Le();
    const uint8_t block = r.U8();
    // Both length and letter must fit. Another block is passed over by its own length, so the
    // fields behind it are still found.
    if (block == kMediaBlockLength && r.Peek() == kMediaLetter) {
        r.Skip(1);
        f.bitrate = r.U16Le();
        f.sampleRate = r.U32Le();
        f.duration = r.U32Le();
    } else {
        r.Skip(block);
    }
}

}  // namespace

void WriteResultDatagram(std::vector<uint8_t>& out, uint32_t routedId, const ResultFile& file,
                         uint16_t ownerConnectionType, const uint8_t* ownerInfo,
                         size_t infoLength) {
    // Clearing first lets a caller use one buffer again for the next datagram.
    out.clear();
    ByteWriter w(out);
    w.U8('N');
    w.U32Le(routedId);
    WriteFile(w, file);
    w.U8(static_cast<uint8_t>(ownerConnectionType));
    if (infoLength) w.Bytes({ownerInfo, infoLength});
}

void WriteBrowsePage(std::vector<uint8_t>& out, const uint8_t* head, size_t headLength,
                     uint16_t fileNumber, const ResultFile& file) {
    out.clear();
    ByteWriter w(out);
    if (headLength) w.Bytes({head, headLength});
    w.U16Le(fileNumber);
    WriteFile(w, file);
}

std::unique_ptr<SearchResult> ParseResultDatagram(const uint8_t* data, size_t length,
                                                  uint32_t senderIp, uint16_t senderPort) {
    ByteReader r(data, length);
    r.Skip(kHeadBytes);
    ReadFileParts f;
    ReadFile(r, f);
    const uint8_t connection = r.U8();
    const auto ip = r.Bytes(4);
    const std::string_view user = r.CText();
    const std::string_view availability = r.CText();
    // Has to come before the copy of ip below, which takes 4 bytes that a cut datagram would not
    // have supplied.
    if (!r.Ok()) return nullptr;

    auto result = std::make_unique<SearchResult>();
    result->path = f.Name();
    result->availableSize = f.available;
    result->contentHash = f.hash;
    result->size = f.size;
    result->bitrate = f.bitrate;
    result->frequency = f.sampleRate;
    result->duration = f.duration;
    result->user = user;
    // The low four bits alone count here: 0x1A gives 10.
    result->connectionClass = connection & 0x0F;
    std::memcpy(&result->address, ip.data(), 4);
    result->network = FormatUserAddress(senderIp, senderPort);
    result->availabilityText = availability;
    return result;
}

uint32_t ResultRoutedId(const uint8_t* data, size_t length) {
    // Zero doubles as "no id", and CSecondaryConnection::DeliverSearchResult takes it that way.
    if (length < kHeadBytes) return 0;
    ByteReader r(data, length);
    r.Skip(1);
    return r.U32Le();
}

// Expects data to start at the file name: the head and file number that WriteBrowsePage puts in
// front must already be passed.
std::unique_ptr<BrowseEntry> ParseBrowseEntry(const uint8_t* data, size_t length) {
    ByteReader r(data, length);
    ReadFileParts f;
    ReadFile(r, f);
    if (!r.Ok()) return nullptr;
    auto entry = std::make_unique<BrowseEntry>();
    entry->path = f.Name();
    entry->contentHash = f.hash;
    entry->size = f.size;
    entry->available = f.available;
    entry->bitrate = f.bitrate;
    entry->sampleRate = f.sampleRate;
    entry->duration = f.duration;
    return entry;
}
