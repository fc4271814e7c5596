#pragma once
// MPEG audio frame headers (MPEG-1 and MPEG-2, layers I to III), shared by the MP3 parser and the
// audio packets of program streams. MPEG 2.5 is not recognised.
#include <cstddef>
#include <cstdint>
#include <string>

struct MpegAudioFrame {
    uint32_t version = 0;     // 3 MPEG-1, 2 MPEG-2
    uint32_t layer = 0;       // 1 to 3
    uint32_t sampleRate = 0;  // hertz
    uint32_t kbps = 0;
    uint32_t channelMode = 0;  // 3 mono
    uint32_t length = 0;       // bytes of the whole frame, header included
    uint32_t samples = 0;      // per frame

    bool SameStream(const MpegAudioFrame& o) const {
        return version == o.version && layer == o.layer && sampleRate == o.sampleRate;
    }
};

// The header at p (4 bytes must be there); false when the bytes are no header.
bool ReadMpegAudioFrame(const uint8_t* p, MpegAudioFrame& out);

// A header at `at` counts only when another header of the same stream starts right where its
// frame ends: a single 0xFFF sync inside picture or packet data is mostly chance. Reads nothing
// at or beyond `end`.
bool ReadConfirmedMpegAudioFrame(const uint8_t* block, size_t at, size_t end, MpegAudioFrame& out);

// "MPG1-L3", "MPG2-L2", ...: version bits 3 or 2, layer 1 to 3.
std::string MpegAudioFormatText(uint32_t version, uint32_t layer);
