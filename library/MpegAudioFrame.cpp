/*
 * Decodes four-byte MPEG audio headers into stream values and a frame length, and uses that length
 * to tell real frames from chance bit patterns. The confirming reader decodes one header, steps
 * over its frame and decodes the next. The format text is made separately, from a version and
 * layer the caller passes.
 */
#include "library/MpegAudioFrame.h"

#include <cstdio>

namespace {

// kbit/s by version (0 MPEG-1, 1 MPEG-2), layer (0 for layer I) and bitrate index.
constexpr uint16_t kKbps[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr uint32_t kSampleRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

}  // namespace

bool ReadMpegAudioFrame(const uint8_t* p, MpegAudioFrame& out) {
    if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return false;
    uint32_t layerBits = (p[1] >> 1) & 3;
    uint32_t kbpsIndex = p[2] >> 4;
    uint32_t rateIndex = (p[2] >> 2) & 3;
    // Refused before any table lookup: layer bits 0 would give layer 4 and rate index 3 lies past
    // its row, while bitrate indexes 0 and 15 carry no rate.
    if (layerBits == 0 || kbpsIndex == 0 || kbpsIndex == 15 || rateIndex == 3) return false;
    // With the high four bits of the second byte set, the version bits are 3 or 2.
    out.version = (p[1] >> 3) & 3;
    int v = out.version == 3 ? 0 : 1;
    out.layer = 4 - layerBits;
    out.kbps = kKbps[v][out.layer - 1][kbpsIndex];
    out.sampleRate = kSampleRates[v][rateIndex];
    out.channelMode = p[3] >> 6;
    uint32_t pad = (p[2] >> 1) & 1;
    if (out.layer == 1) {
        out.samples = 384;
        out.length = (12000 * out.kbps / out.sampleRate + pad) * 4;
    } else if (out.layer == 3 && out.version == 2) {
        // MPEG-2 layer III frames hold half the samples of MPEG-1 ones.
        out.samples = 576;
        out.length = 72000 * out.kbps / out.sampleRate + pad;
    } else {
        out.samples = 1152;
        // The division drops its fraction before the padding byte is added: FF FB 90 00 is layer
        // III, 128 kbit/s, 44100 Hz, so 18432000 / 44100 gives 417 bytes.
        out.length = 144000 * out.kbps / out.sampleRate + pad;
    }
    return true;
}

bool ReadConfirmedMpegAudioFrame(const uint8_t* block, size_t at, size_t end, MpegAudioFrame& out) {
    // Comparing at with end first keeps the unsigned subtraction from wrapping. A valid first
    // header fills out even when the confirmation fails, so out counts only on true.
    if (at >= end || end - at < 4 || !ReadMpegAudioFrame(block + at, out)) return false;
    size_t next = at + out.length;
    MpegAudioFrame following;
    return next <= end && end - next >= 4 && ReadMpegAudioFrame(block + next, following) &&
           following.SameStream(out);
}

std::string MpegAudioFormatText(uint32_t version, uint32_t layer) {
    char text[24];
    std::snprintf(text, sizeof text, "MPG%u-L%u", version == 3 ? 1u : 2u, layer);
    return text;
}
