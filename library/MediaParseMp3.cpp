// MPEG audio files: the values come from the first frames, or from a Xing header in the first
// frame when it carries both the frame and the byte count.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ByteReader.h"
#include "library/MediaInfoReader.h"
#include "library/MpegAudioFrame.h"

namespace {

// A search needs this many bytes after a position to look at it, and a header is used only with
// kUseMargin bytes after it, so every frame and its successor lie inside the bytes given.
constexpr size_t kSearchMargin = 2000;
constexpr size_t kUseMargin = 2100;
// Tags reaching further than this are not followed: the parser then reads no further blocks.
constexpr uint64_t kMaxTagBlocks = 64;

struct FrameSums {
    uint64_t count = 0;
    uint64_t sampleRateSum = 0;
    uint64_t kbpsSum = 0;
    bool haveFirst = false;
    MpegAudioFrame first;
    MpegAudioFrame last;
    uint64_t start = 0;             // file offset of the first frame
    const uint8_t* xing = nullptr;  // the first frame's Xing header with both counts
};

uint32_t ReadBe32(const uint8_t* p) {
    return ByteReader(p, 4).U32Be();
}

// Where the ID3v2 tags at the start of the file end (0 without tags); each is skipped by its
// syncsafe size, so picture bytes inside it are never taken for frames.
uint64_t TagsEnd(const uint8_t* block, size_t length) {
    uint64_t end = 0;
    while (end + 10 <= length) {
        const uint8_t* t = block + end;
        if (std::memcmp(t, "ID3", 3) != 0 || t[3] == 0xFF || t[4] == 0xFF ||
            ((t[6] | t[7] | t[8] | t[9]) & 0x80) != 0)
            break;
        uint64_t size = uint64_t(t[6]) << 21 | uint64_t(t[7]) << 14 | uint64_t(t[8]) << 7 | t[9];
        bool footer = (t[5] & 0x10) != 0;
        end += 10 + size + (footer ? 10 : 0);
    }
    return end;
}

size_t XingOffset(const MpegAudioFrame& f) {
    bool mono = f.channelMode == 3;
    if (f.version == 3) return mono ? 21 : 36;
    return mono ? 13 : 21;
}

// Sums the frames of data[p, length) (data[0] lies at file offset `offset`); stops early at a
// first frame whose Xing header holds both counts. Returns where the search stopped.
size_t SumFrames(const uint8_t* data, size_t p, size_t length, uint64_t offset, FrameSums& s) {
    while (p + kSearchMargin < length) {
        MpegAudioFrame f;
        if (p + kUseMargin > length || !ReadConfirmedMpegAudioFrame(data, p, length, f)) {
            ++p;
            continue;
        }
        if (!s.haveFirst) {
            s.haveFirst = true;
            s.first = f;
            s.start = offset + p;
            const uint8_t* tag = data + p + XingOffset(f);
            if (std::memcmp(tag, "Xing", 4) == 0 && (tag[7] & 3) == 3) {
                s.xing = tag;
                return p;
            }
        }
        ++s.count;
        s.sampleRateSum += f.sampleRate;
        s.kbpsSum += f.kbps;
        s.last = f;
        p += f.length;
    }
    return p;
}

uint32_t ClampTo32(uint64_t v) {
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(v);
}

// The counts of a Xing header give the whole stream's length and mean bitrate.
void ApplyXing(CMediaInfoReader& r, const FrameSums& s) {
    uint32_t frames = ReadBe32(s.xing + 8);
    uint32_t bytes = ReadBe32(s.xing + 12);
    if (bytes == 0) {
        r.status = 33;
        return;
    }
    // The stream's own time; the part of it the file holds scales with its bytes.
    double seconds = double(frames) * s.first.samples / s.first.sampleRate;
    uint64_t span = r.fullSize > s.start ? r.fullSize - s.start : 0;
    double scaled = static_cast<double>(span) / bytes * seconds;
    uint32_t dur = scaled >= 4294967295.0 ? std::numeric_limits<uint32_t>::max()
                                          : static_cast<uint32_t>(scaled);
    if (dur == 0) {
        r.status = 34;
        return;
    }
    // The audio's rate: tags and pictures before the frames are no part of it, and the whole
    // seconds of the duration would round it up.
    double kbps = double(bytes) * 8 / seconds / 1000;
    if (kbps < 1) {
        r.status = 35;
        return;
    }
    r.duration = dur;
    r.sampleRate = s.first.sampleRate;
    r.audioKbps = static_cast<uint16_t>(std::clamp(kbps, 8.0, 448.0));
    r.audioFormat = MpegAudioFormatText(s.first.version, s.first.layer);
    r.audioValid = 1;
}

}  // namespace

bool CMediaInfoReader::ParseMp3(int blocksBefore, int index, const uint8_t* block, size_t length) {
    if (blocksBefore == 0) {
        if (index != 0) return false;
        mp3.audioStart = TagsEnd(block, length);
        mp3.nextIndex = -1;
        mp3.carryLength = 0;
    } else if (index != mp3.nextIndex) {
        return false;
    }
    mp3.nextIndex = -1;
    if (mp3.audioStart > kMaxTagBlocks * kBlockSize) {
        status = 40;
        return false;
    }
    const uint64_t blockStart = uint64_t(index) * kBlockSize;
    const bool fullBlock = length >= kBlockSize;
    FrameSums sums;
    size_t from = 0;
    if (mp3.carryLength > 0) {
        // The first frames straddle the previous block's end: search the kept bytes joined to
        // the start of this block first, then go on in this block.
        uint8_t joined[Mp3StreamState::kCarry + 2 * kUseMargin];
        size_t taken = std::min(length, 2 * kUseMargin);
        std::memcpy(joined, mp3.carry, mp3.carryLength);
        std::memcpy(joined + mp3.carryLength, block, taken);
        size_t stop = SumFrames(joined, 0, mp3.carryLength + taken, mp3.audioStart, sums);
        from = stop > mp3.carryLength ? stop - mp3.carryLength : length;
        mp3.carryLength = 0;
        if (sums.xing) {
            // The tag lies in `joined`; use it before that goes.
            uint8_t tag[16];
            std::memcpy(tag, sums.xing, sizeof tag);
            sums.xing = tag;
            ApplyXing(*this, sums);
            return false;
        }
    } else if (mp3.audioStart >= blockStart + length) {
        if (!fullBlock) {
            status = 40;
            return false;
        }
        mp3.nextIndex = index + 1;
        return true;
    } else {
        from = static_cast<size_t>(mp3.audioStart - blockStart);
        if (fullBlock && length - from < kUseMargin) {
            mp3.carryLength = static_cast<uint32_t>(length - from);
            std::memcpy(mp3.carry, block + from, mp3.carryLength);
            mp3.nextIndex = index + 1;
            return true;
        }
    }
    SumFrames(block, from, length, blockStart, sums);
    if (sums.xing) {
        ApplyXing(*this, sums);
        return false;
    }
    if (sums.count == 0) {
        status = 40;
        return false;
    }
    uint64_t kbps = std::clamp<uint64_t>(sums.kbpsSum / sums.count, 8, 448);
    uint64_t span = fullSize > sums.start ? fullSize - sums.start : 0;
    duration = ClampTo32(span / (kbps * 125));
    sampleRate = static_cast<uint32_t>(sums.sampleRateSum / sums.count);
    audioKbps = static_cast<uint16_t>(kbps);
    audioFormat = MpegAudioFormatText(sums.last.version, sums.last.layer);
    audioValid = 1;
    return false;
}
