#include "library/MediaInfoReader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "core/IncompleteName.h"
#include "core/Util.h"
#include "platform/RegularFile.h"

namespace {

// The fold works on the 16 bytes as two 64-bit lanes, byte k of a lane at bits 8k.
uint64_t LoadLane(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

void StoreLane(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

// Eight byte-wise additions modulo 256, no carry between bytes.
uint64_t AddBytes(uint64_t a, uint64_t b) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & ~kLow7);
}

// Byte k becomes the XOR of bytes 0..k.
uint64_t PrefixXor(uint64_t v) {
    v ^= v << 8;
    v ^= v << 16;
    v ^= v << 32;
    return v;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           CompareAsciiNoCase(std::string_view(text).substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

CMediaInfoReader::CMediaInfoReader() : block_(new uint8_t[kBlockSize]) {}

CMediaInfoReader::~CMediaInfoReader() = default;

void CMediaInfoReader::Reset() {
    contentHash.reset();
    videoFormat.clear();
    audioFormat.clear();
    fullSize = sizeOnDisk = 0;
    status = duration = sampleRate = 0;
    audioKbps = videoKbps = width = height = 0;
    videoValid = audioValid = 0;
    tail = 1;
    mpeg = MpegStreamState{};
}

bool CMediaInfoReader::OpenNameOnly(const std::string& filePath, uint64_t size) {
    Reset();
    path = filePath;
    fullSize = sizeOnDisk = size;
    ParseIncompleteTail();
    return true;
}

bool CMediaInfoReader::Open(const std::string& filePath, uint64_t size) {
    Reset();
    path = filePath;
    fullSize = sizeOnDisk = size;
    return Scan();
}

int CMediaInfoReader::ParseIncompleteTail() {
    IncompleteNameParts parts;
    const bool usable = ParseIncompleteName(path, parts);
    if (parts.prefixLength == 0) return tail = 1;
    if (!usable || parts.prefixLength != static_cast<int>(kIncompleteMarker.size()))
        return tail = 2;
    contentHash = parts.hash;
    fullSize = parts.size;
    if (parts.hasMediaNumbers) {
        audioKbps = static_cast<uint16_t>(parts.bitrate);
        sampleRate = parts.sampleRate;
        duration = parts.duration;
    }
    return tail = 0;
}

bool CMediaInfoReader::Scan() {
    platform::RegularFile file;
    if (!file.Open(path)) return false;
    sizeOnDisk = fullSize = file.Size();
    if (ParseIncompleteTail() != 0) fullSize = sizeOnDisk;

    // About ten samples of a large file, every fifth block of a small one.
    const uint64_t step = std::max<uint64_t>(sizeOnDisk / kBlockSize / 10, 5);
    bool wantNext = false;
    int blocksRead = 0;
    for (uint64_t i = 0; i <= INT_MAX; ++i) {
        const bool onGrid = i % step == 0;
        if (!onGrid && !wantNext) continue;
        const ssize_t got = file.ReadAt(i * kBlockSize, block_.get(), kBlockSize);
        if (got <= 0) break;
        const size_t length = static_cast<size_t>(got);
        if (tail == 1 && onGrid) HashBlock(block_.get(), length);
        wantNext = ParseMedia(blocksRead, static_cast<int>(i), block_.get(), length);
        ++blocksRead;
    }
    return true;
}

void CMediaInfoReader::HashBlock(const uint8_t* block, size_t length) {
    ContentHash state = contentHash.value_or(ContentHash{});
    uint64_t lo = LoadLane(state.bytes);
    uint64_t hi = LoadLane(state.bytes + 8);
    uint64_t mix = 0xC9;
    // A chunk that ends exactly at the block's end is left out, like a partial one.
    for (size_t j = 0; 16 * (j + 1) < length; ++j) {
        const uint8_t* chunk = block + 16 * j;
        lo = PrefixXor(AddBytes(lo, LoadLane(chunk)) ^ mix);
        hi = PrefixXor(AddBytes(hi, LoadLane(chunk + 8))) ^ (lo >> 56) * 0x0101010101010101ULL;
        const uint64_t a = (j + (hi >> 56)) & 0xFF;
        mix = ((a << 1) | (a >> 7)) & 0xFF;
    }
    StoreLane(state.bytes, lo);
    StoreLane(state.bytes + 8, hi);
    contentHash = state;
}

bool CMediaInfoReader::ParseMedia(int blocksBefore, int index, const uint8_t* block,
                                  size_t length) {
    const std::string ext = GetPathExtension(path);
    if (StartsWithNoCase(ext, "mp3")) return ParseMp3(blocksBefore, index, block, length);
    if (StartsWithNoCase(ext, "avi")) return ParseAvi(blocksBefore, index, block, length);
    if (StartsWithNoCase(ext, "mpeg") || StartsWithNoCase(ext, "mpg"))
        return ParseMpeg(blocksBefore, index, block, length);
    return false;
}
