// MPEG program streams: sequence headers, pictures and the first audio stream's frames, gathered
// over runs of consecutive blocks at each point of the sampling grid.
#include <algorithm>
#include <limits>

#include "core/ByteReader.h"
#include "library/MediaInfoReader.h"
#include "library/MpegAudioFrame.h"

namespace {

// Start codes are looked at only with this many bytes after them, so every header field read
// lies inside the block.
constexpr size_t kStartCodeMargin = 128;
// The scan reads this many blocks after each block of the grid.
constexpr int kRunBlocks = 20;
// The 18-bit rate field's all-ones value says "variable bit rate", not a rate.
constexpr uint32_t kVariableRate = 0x3FFFF;

constexpr uint32_t kFrameRates[9] = {0, 2398, 2400, 2500, 2997, 3000, 5000, 5994, 6000};

void ReadSequenceHeader(const uint8_t* h, MpegStreamState& s) {
    uint32_t rateValue = (uint32_t(h[8]) * 256 + h[9]) * 4 + (h[10] >> 6);
    uint32_t code = h[7] & 0x0F;
    if (code < 1 || code > 8) return;
    uint32_t kbps = 0;
    if (rateValue != kVariableRate) {
        kbps = rateValue * 400 / 1000;
        if (kbps < 1) return;
    }
    s.width = uint32_t(h[4]) * 16 + (h[5] >> 4);
    s.height = uint32_t(h[5] & 0x0F) * 256 + h[6];
    s.videoKbps = kbps;  // 0: the stream is variable and its rate unknown
    s.frameRate = kFrameRates[code];
}

// Counts the frames of the audio packet whose start code is at p; returns where the search of
// start codes goes on.
size_t ReadAudioPacket(const uint8_t* block, size_t length, size_t p, MpegStreamState& s) {
    ByteReader packet(block, length);
    packet.Seek(p + 4);
    size_t packetEnd = p + 6 + packet.U16Be();  // a length past the valid bytes reads 0
    size_t q = p + 6;
    while (q + 20 < length && q + 10 < packetEnd) {
        MpegAudioFrame f;
        if (!ReadConfirmedMpegAudioFrame(block, q, length, f)) {
            ++q;
            continue;
        }
        ++s.audioFrames;
        s.sampleRateSum += f.sampleRate;
        s.kbpsSum += f.kbps;
        s.audioVersion = f.version;
        s.audioLayer = f.layer;
        q += f.length;
    }
    return q;
}

}  // namespace

bool CMediaInfoReader::ParseMpeg(int blocksBefore, int index, const uint8_t* block, size_t length) {
    if (status != 0 && status != 43) return false;
    MpegStreamState& s = mpeg;
    if (blocksBefore == 0)
        s = MpegStreamState{};
    else
        s.run = index == s.lastIndex + 1 ? s.run + 1 : 0;
    s.lastIndex = index;
    const bool answer = s.run < kRunBlocks;
    if (blocksBefore < 2) {
        s.pictures = 0;
        s.bytesSeen = 0;
    }
    s.bytesSeen += length;

    size_t p = 0;
    while (p + kStartCodeMargin < length) {
        if (block[p] != 0 || block[p + 1] != 0 || block[p + 2] != 1) {
            ++p;
            continue;
        }
        switch (block[p + 3]) {
            case 0xC0:
                p = ReadAudioPacket(block, length, p, s);
                continue;
            case 0xB5:
                s.mpeg2 = true;
                break;
            case 0x00:
                ++s.pictures;
                break;
            case 0xB3:
                ReadSequenceHeader(block + p, s);
                break;
        }
        p += 4;
    }

    if (s.audioFrames == 0 && (s.pictures < 2 || s.frameRate == 0)) {
        status = 43;
        return answer;
    }
    if (s.width && s.height && s.frameRate && s.pictures >= 2) {
        if (s.videoKbps > 0) {
            ++s.meanSamples;
            s.meanKbps += (double(s.videoKbps) - s.meanKbps) / double(s.meanSamples);
        }
        // The products exceed 64 bits for large files; 128 bits hold them.
        unsigned __int128 num = (unsigned __int128)fullSize * s.pictures * 131000;
        unsigned __int128 den = (unsigned __int128)s.frameRate * s.bytesSeen * 1275;
        unsigned __int128 seconds = den ? num / den : 0;
        duration = seconds > std::numeric_limits<uint32_t>::max()
                       ? std::numeric_limits<uint32_t>::max()
                       : static_cast<uint32_t>(seconds);
        width = static_cast<uint16_t>(s.width);
        height = static_cast<uint16_t>(s.height);
        videoKbps = static_cast<uint16_t>(std::min(s.meanKbps, 65535.0));
        videoFormat = s.mpeg2 ? "MPG2" : "MPG1";
        videoValid = 1;
    }
    if (s.audioFrames > 0) {
        audioKbps = static_cast<uint16_t>(std::clamp<uint64_t>(s.kbpsSum / s.audioFrames, 8, 448));
        sampleRate = static_cast<uint32_t>(s.sampleRateSum / s.audioFrames);
        audioFormat = MpegAudioFormatText(s.audioVersion, s.audioLayer);
        audioValid = 1;
    }
    return answer;
}
