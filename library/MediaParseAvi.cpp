// AVI files: the main header and the first two stream lists of the first block. Every read is
// bounded by the block's valid bytes; a structure reaching beyond them counts as missing.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/ByteReader.h"
#include "library/MediaInfoReader.h"

namespace {

struct AviStreams {
    bool video = false;
    bool audio = false;
    std::string_view codec;  // four bytes of the video format block
    uint16_t formatTag = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    // From the audio stream header: what the stream holds in all.
    uint32_t audioScale = 0;
    uint32_t audioRate = 0;
    uint32_t audioLength = 0;
    uint32_t audioBufferSize = 0;
    uint32_t audioSampleSize = 0;
};

bool Is(std::string_view read, std::string_view want) {
    return read.size() == want.size() && read == want;
}

// The stream list at `at`; 0, or the status of what is missing or out of its bounds. `next` is
// where the list after it begins.
uint32_t ReadStreamList(const uint8_t* block, size_t length, size_t at, size_t& next,
                        AviStreams& out) {
    ByteReader r(block, length);
    r.Seek(at);
    if (!Is(r.Text(4), "LIST")) return 56;
    uint32_t listSize = r.U32Le();
    if (r.Failed() || listSize < 56 || listSize > 12000) return 57;
    next = at + 8 + listSize;
    if (!Is(r.Text(8), "strlstrh")) return 58;
    uint32_t headerSize = r.U32Le();
    if (r.Failed() || headerSize < 48 || headerSize > 4096) return 59;
    std::string_view type = r.Text(4);
    bool video = Is(type, "vids");
    if (!video && !Is(type, "auds")) return 60;
    ByteReader header(r.Bytes(headerSize - 4));
    if (r.Failed()) return 61;
    if (!Is(r.Text(4), "strf")) return 61;
    uint32_t formatSize = r.U32Le();
    if (r.Failed() || formatSize < (video ? 32u : 16u) || formatSize > 512) return 62;
    ByteReader format(r.Bytes(formatSize));
    if (r.Failed()) return 62;
    if (video) {
        out.video = true;
        format.Skip(16);
        out.codec = format.Text(4);
    } else {
        out.audio = true;
        out.formatTag = format.U16Le();
        format.Skip(2);
        out.sampleRate = format.U32Le();
        out.bytesPerSecond = format.U32Le();
        header.Seek(16);
        out.audioScale = header.U32Le();
        out.audioRate = header.U32Le();
        header.Skip(4);
        out.audioLength = header.U32Le();
        out.audioBufferSize = header.U32Le();
        header.Skip(4);
        out.audioSampleSize = header.U32Le();
    }
    return 0;
}

std::string AudioTagText(uint16_t tag) {
    switch (tag) {
        case 0x0000:
            return "Unk";
        case 0x0001:
            return "PCM";
        case 0x0002:
            return "ADPCM";
        case 0x0030:
            return "AC2";
        case 0x0031:
            return "GSM6.1";
        case 0x0050:
            return "MPG1";
        case 0x0055:
            return "MPG1-L3";
        case 0x0092:
        case 0x0240:
        case 0x0241:
            return "AC3s";
        case 0x0160:
            return "WMAv1";
        case 0x0161:
            return "WMAv2";
        case 0x0215:
            return "DV-NTSC";
        case 0x0216:
            return "DV-PAL";
        case 0x2000:
            return "AC3";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%x", unsigned(tag));
    return text;
}

uint16_t ClampTo16(uint64_t v) {
    return static_cast<uint16_t>(std::min<uint64_t>(v, std::numeric_limits<uint16_t>::max()));
}

// Size of the "movi" list among the top-level chunks from `at`, or 0 when it is not within the
// valid bytes.
uint32_t FindMoviSize(const uint8_t* block, size_t length, size_t at) {
    ByteReader r(block, length);
    for (int chunk = 0; chunk < 16; ++chunk) {
        r.Seek(at);
        std::string_view id = r.Text(4);
        uint32_t size = r.U32Le();
        if (r.Failed()) return 0;
        if (Is(id, "LIST") && Is(r.Text(4), "movi")) return r.Failed() ? 0 : size;
        at += 8 + uint64_t(size) + (size & 1);
        if (at >= length) return 0;
    }
    return 0;
}

// Video kbit/s from the movi list: its bytes less the chunk headers and the audio the stream
// header says it holds, over the frames' exact time. The file-size estimate is several percent
// off on real files (header padding, index, chunk headers), and a format block's bytes per
// second can be wrong where the stream header's counts are not.
uint64_t VideoRateFromMovi(uint32_t moviSize, uint32_t frames, uint32_t usPerFrame,
                           const AviStreams& s) {
    uint64_t audioBytes = 0;
    uint64_t audioChunks = 0;
    if (s.audio) {
        if (s.audioSampleSize > 0) {
            audioBytes = uint64_t(s.audioLength) * s.audioSampleSize;
            if (s.audioBufferSize > 0)
                audioChunks = (audioBytes + s.audioBufferSize - 1) / s.audioBufferSize;
        } else if (s.audioRate > 0) {
            // One frame a chunk: the length counts chunks; the bytes follow from the rate.
            audioChunks = s.audioLength;
            audioBytes = static_cast<uint64_t>(static_cast<unsigned __int128>(s.bytesPerSecond) *
                                               s.audioLength * s.audioScale / s.audioRate);
        }
    }
    unsigned __int128 overhead =
        4 + 8 * (unsigned __int128)(uint64_t(frames) + audioChunks) + audioBytes;
    if (overhead >= moviSize) return 0;
    uint64_t videoBytes = moviSize - static_cast<uint64_t>(overhead);
    uint64_t time = uint64_t(frames) * usPerFrame;  // µs
    return time > 0 ? videoBytes * 8000 / time : 0;
}

}  // namespace

bool CMediaInfoReader::ParseAvi(int blocksBefore, int, const uint8_t* block, size_t length) {
    if (blocksBefore != 0) return false;
    if (length < 16384) {
        status = 48;
        return false;
    }
    // The block holds at least 16384 bytes, so the fixed offsets below are all inside it.
    ByteReader r(block, length);
    if (!Is(r.Text(4), "RIFF")) return status = 49, false;
    uint32_t riffSize = r.U32Le();
    if (riffSize < 16384) return status = 50, false;
    if (!Is(r.Text(4), "AVI ")) return status = 51, false;
    if (!Is(r.Text(4), "LIST")) return status = 52, false;
    uint32_t listSize = r.U32Le();
    if (listSize < 68 || listSize > 12000 || uint64_t(listSize) + 2048 > riffSize)
        return status = 53, false;
    if (!Is(r.Text(8), "hdrlavih")) return status = 54, false;
    uint32_t mainSize = r.U32Le();
    if (mainSize < 56 || mainSize > 254) return status = 55, false;
    uint32_t usPerFrame = r.U32Le();
    r.Seek(48);
    uint32_t frames = r.U32Le();
    r.Seek(64);
    uint32_t frameWidth = r.U32Le();
    uint32_t frameHeight = r.U32Le();

    AviStreams streams;
    size_t at = 32 + mainSize;
    for (int list = 0; list < 2; ++list) {
        size_t next = length;
        if (uint32_t code = ReadStreamList(block, length, at, next, streams)) {
            status = code;
            return false;
        }
        at = next;
    }

    uint64_t seconds = (uint64_t(frames) * usPerFrame + 500000) / 1000000;
    uint64_t videoRate = 0;
    uint32_t moviSize = FindMoviSize(block, length, 20 + uint64_t(listSize));
    if (streams.video && seconds > 0 && moviSize > 0) {
        videoRate = VideoRateFromMovi(moviSize, frames, usPerFrame, streams);
    } else if (streams.video && seconds > 0) {
        uint64_t byteRate = (fullSize - fullSize / 90) / seconds;
        byteRate = byteRate > streams.bytesPerSecond ? byteRate - streams.bytesPerSecond : 0;
        videoRate = byteRate / 125;  // × 8 ÷ 1000
    }
    videoKbps = ClampTo16(videoRate);
    duration = static_cast<uint32_t>(std::min<uint64_t>(seconds, 0xFFFFFFFFu));
    width = static_cast<uint16_t>(frameWidth);
    height = static_cast<uint16_t>(frameHeight);
    videoFormat.clear();
    if (streams.video) videoFormat.assign(streams.codec.substr(0, streams.codec.find('\0')));
    videoValid = 1;
    if (streams.audio && streams.bytesPerSecond > 0) {
        audioFormat = AudioTagText(streams.formatTag);
        audioKbps = ClampTo16(streams.bytesPerSecond / 125);
        sampleRate = streams.sampleRate;
        audioValid = 1;
    }
    return false;
}
