/*
 * Turns a path into a size, a hash and media values by reading selected blocks of the file. Open
 * clears the old values and runs Scan, which feeds each block it reads to the hash, to a parser
 * chosen by extension, or to both. OpenNameOnly stops at what the name tells. The parsers write
 * straight into the reader's fields, so a scan must start from Reset.
 */
#include "library/MediaInfoReader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/IncompleteName.h"
#include "core/Util.h"
#include "platform/RegularFile.h"

namespace {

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
    // mp3 is not cleared here; ParseMp3 restarts it on block 0.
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
    // Returning before the assignments below leaves hash and sizes as the caller set them.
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
    // The real size must be set first, because a readable incomplete name then replaces fullSize,
    // from which the parsers work out durations.
    sizeOnDisk = fullSize = file.Size();
    if (ParseIncompleteTail() != 0) fullSize = sizeOnDisk;

    const uint64_t step = ContentHashStep(sizeOnDisk);
    bool wantNext = false;
    int blocksRead = 0;
    for (uint64_t i = 0; i <= INT_MAX; ++i) {
        // With a step of 5, blocks 0, 5 and 10 are read; if the parser returns true on block 0,
        // block 1 is read too.
        const bool onGrid = i % step == 0;
        if (!onGrid && !wantNext) continue;
        const ssize_t got = file.ReadAt(i * kBlockSize, block_.get(), kBlockSize);
        if (got <= 0) break;
        const size_t length = static_cast<size_t>(got);
        // Blocks read only for a parser stay out, or the hash would depend on the extension.
        if (tail == 1 && onGrid) HashBlock(block_.get(), length);
        wantNext = ParseMedia(blocksRead, static_cast<int>(i), block_.get(), length);
        ++blocksRead;
    }
    return true;
}

void CMediaInfoReader::HashBlock(const uint8_t* block, size_t length) {
    // The first block starts from a default state, so an empty file keeps no hash.
    ContentHash state = contentHash.value_or(ContentHash{});
    FoldContentHashBlock(state, block, length);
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
