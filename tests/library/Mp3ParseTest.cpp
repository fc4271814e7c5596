#include <gtest/gtest.h>

#include <string>

#include "library/MediaBlocks.h"
#include "library/MediaInfoReader.h"

using namespace mediatest;

namespace {

// Frame lengths from the standards: 144000 × kbit/s ÷ rate (MPEG-1 layers II and III, MPEG-2
// layer II), 72000 × kbit/s ÷ rate (MPEG-2 layer III), 4 × 12000 × kbit/s ÷ rate (layer I).
const FrameKind kMpeg1L3{0xFB, 9, 1, 0, 384};      // 128 kbit/s, 48000 Hz, stereo
const FrameKind kMpeg1L3Mono{0xFB, 9, 1, 3, 384};  // the same, mono
const FrameKind kMpeg2L3{0xF3, 8, 1, 0, 192};      // 64 kbit/s, 24000 Hz
const FrameKind kMpeg2L3Mono{0xF3, 8, 1, 3, 192};
const FrameKind kMpeg2L2{0xF5, 8, 1, 0, 384};   // 64 kbit/s, 24000 Hz
const FrameKind kMpeg1L2{0xFD, 10, 1, 0, 576};  // 192 kbit/s, 48000 Hz
const FrameKind kMpeg1L1{0xFF, 4, 1, 0, 128};   // 128 kbit/s, 48000 Hz

void Parse(CMediaInfoReader& r, const Bytes& bytes, uint64_t fullSize, int index = 0) {
    r.fullSize = fullSize;
    Block block(bytes);
    EXPECT_FALSE(r.ParseMp3(index, index, block.Data(), block.Length()));
}

// A first frame holding a Xing header at `xingAt` after its start, then plain frames.
Bytes WithXing(const FrameKind& k, size_t xingAt, uint8_t flags, uint32_t frames, uint32_t bytes) {
    Bytes b;
    PutFrames(b, k, 1);
    std::memcpy(b.data() + xingAt, "Xing", 4);
    b[xingAt + 7] = flags;
    PutBe32At(b, xingAt + 8, frames);
    PutBe32At(b, xingAt + 12, bytes);
    PutFrames(b, k, 40);
    return b;
}

TEST(Mp3Parse, FrameScanGivesEachVersionAndLayer) {
    struct Case {
        FrameKind kind;
        const char* format;
        uint32_t rate;
        uint16_t kbps;
        uint32_t seconds;  // 1,000,000 bytes at that rate
    } cases[] = {
        {kMpeg1L3, "MPG1-L3", 48000, 128, 62}, {kMpeg2L3, "MPG2-L3", 24000, 64, 125},
        {kMpeg2L2, "MPG2-L2", 24000, 64, 125}, {kMpeg1L2, "MPG1-L2", 48000, 192, 41},
        {kMpeg1L1, "MPG1-L1", 48000, 128, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Bytes b;
        PutFrames(b, c.kind, 60);
        CMediaInfoReader r;
        Parse(r, b, 1000000);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.audioFormat, c.format);
        EXPECT_EQ(r.sampleRate, c.rate);
        EXPECT_EQ(r.audioKbps, c.kbps);
        EXPECT_EQ(r.duration, c.seconds);
        EXPECT_EQ(r.audioValid, 1);
        EXPECT_EQ(r.videoValid, 0);
    }
}

TEST(Mp3Parse, XingDurationCountsTheSamplesOfEachVersion) {
    // 48000 MPEG-1 frames of 1152 samples at 48000 Hz are 1152 s; 24000 MPEG-2 layer III frames
    // hold 576 samples each, 576 s at 24000 Hz; MPEG-2 layer II frames hold 1152.
    struct Case {
        FrameKind kind;
        size_t xingAt;
        uint32_t frames;
        uint32_t seconds;
    } cases[] = {
        {kMpeg1L3, 36, 48000, 1152},    {kMpeg1L3Mono, 21, 48000, 1152}, {kMpeg2L3, 21, 24000, 576},
        {kMpeg2L3Mono, 13, 24000, 576}, {kMpeg2L2, 21, 24000, 1152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const uint32_t bytes = 9216000;  // 64 kbit/s over 1152 s
        CMediaInfoReader r;
        Parse(r, WithXing(c.kind, c.xingAt, 0x0F, c.frames, bytes), bytes);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.duration, c.seconds);
        EXPECT_EQ(r.audioKbps, bytes / 125 / c.seconds);
        EXPECT_EQ(r.audioValid, 1);
    }
}

TEST(Mp3Parse, XingCountsAreUsedOnlyWhenBothArePresent) {
    // Both counts would give 100 s at 80 kbit/s; the frames themselves say 128 kbit/s, 62 s.
    for (uint8_t flags : {0x01, 0x02, 0x05, 0x0A}) {
        SCOPED_TRACE(int(flags));
        CMediaInfoReader r;
        Parse(r, WithXing(kMpeg1L3, 36, flags, 4170, 0), 1000000);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.duration, 62u);
        EXPECT_EQ(r.audioKbps, 128);
    }
    CMediaInfoReader both;
    Parse(both, WithXing(kMpeg1L3, 36, 0x03, 4170, 1000000), 1000000);
    EXPECT_EQ(both.duration, 100u);
    EXPECT_EQ(both.audioKbps, 79);  // 1,000,000 bytes in 100.08 s
}

TEST(Mp3Parse, XingCountsAreUnsigned) {
    // Both counts have their top bit set; the frame count times 1152 leaves 32 bits.
    const uint32_t frames = 0x40000000, bytes = 0xC0000000;
    CMediaInfoReader r;
    Parse(r, WithXing(kMpeg1L3, 36, 0x03, frames, bytes), bytes);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.duration, uint64_t(frames) * 1152 / 48000);
    EXPECT_EQ(r.audioKbps, 8);  // about 1 kbit/s, raised to the table's least
}

TEST(Mp3Parse, XingProblemsGiveTheirStatus) {
    struct Case {
        uint32_t frames, bytes;
        uint64_t fullSize;
        uint32_t status;
    } cases[] = {
        {417, 0, 1000000, 33},      // no byte count, although the frames would do
        {0, 1000000, 1000000, 34},  // no duration
        {4800, 1000, 1000, 35},     // 1000 bytes in 115 s: no bitrate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        CMediaInfoReader r;
        Parse(r, WithXing(kMpeg1L3, 36, 0x03, c.frames, c.bytes), c.fullSize);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.audioValid, 0);
        EXPECT_TRUE(r.audioFormat.empty());
    }
}

TEST(Mp3Parse, NoFrameGivesStatus40) {
    Bytes zeros(131072, 0);
    Bytes lone;  // one header with nothing of its stream after it
    PutFrames(lone, kMpeg1L3, 1);
    lone.resize(5000, 0);
    Bytes shortRun;  // frames, but none with 2100 bytes after it
    PutFrames(shortRun, kMpeg1L3, 5);
    for (const Bytes* b : {&zeros, &lone, &shortRun}) {
        CMediaInfoReader r;
        Parse(r, *b, 1000000);
        EXPECT_EQ(r.status, 40u);
        EXPECT_EQ(r.audioValid, 0);
    }
}

TEST(Mp3Parse, LoneSyncsBeforeTheStreamAreNotFrames) {
    // Every 100 bytes a header of another stream (layer II, 44100 Hz) that no frame follows.
    Bytes b(3000, 0);
    for (size_t at = 0; at < b.size(); at += 100) {
        b[at] = 0xFF;
        b[at + 1] = 0xFD;
        b[at + 2] = 0x80;
    }
    PutFrames(b, kMpeg1L3, 60);
    CMediaInfoReader r;
    Parse(r, b, 3000 + 1600000);
    EXPECT_EQ(r.sampleRate, 48000u);
    EXPECT_EQ(r.audioFormat, "MPG1-L3");
    EXPECT_EQ(r.duration, 100u);  // from the first real frame: 1,600,000 bytes at 128 kbit/s
}

TEST(Mp3Parse, TagAtTheStartIsSkippedBySize) {
    // The tag's body looks like a steady layer II stream at 32000 Hz.
    Bytes fill;
    PutFrames(fill, FrameKind{0xFD, 8, 2, 0, 576}, 1);
    Bytes b;
    PutId3(b, 20000, fill);
    PutFrames(b, kMpeg1L3, 100);
    CMediaInfoReader r;
    Parse(r, b, 20010 + 1600000);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.sampleRate, 48000u);
    EXPECT_EQ(r.audioFormat, "MPG1-L3");
    EXPECT_EQ(r.audioKbps, 128);
    EXPECT_EQ(r.duration, 100u);
}

// The file cut into blocks as the scan reads them; true when the parser asked for each next one.
void ParseBlocks(CMediaInfoReader& r, const Bytes& file, int blocks) {
    r.fullSize = file.size();
    for (int i = 0; i < blocks; ++i) {
        size_t at = size_t(i) * CMediaInfoReader::kBlockSize;
        Bytes part(file.begin() + at,
                   file.begin() + std::min(file.size(), at + CMediaInfoReader::kBlockSize));
        Block block(part);
        bool more = r.ParseMp3(i, i, block.Data(), block.Length());
        EXPECT_EQ(more, i + 1 < blocks) << "block " << i;
    }
}

TEST(Mp3Parse, TagLongerThanABlockIsReadPast) {
    Bytes b;
    PutId3(b, 200000, Bytes{0xFF, 0xFB, 0x90, 0x00, 0x55});
    PutFrames(b, kMpeg1L3, 400);
    CMediaInfoReader r;
    ParseBlocks(r, b, 2);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.sampleRate, 48000u);
    EXPECT_EQ(r.audioFormat, "MPG1-L3");
    EXPECT_EQ(r.duration, 400u * 384 / 16000);
}

TEST(Mp3Parse, FirstFrameAcrossABlockEdgeStillGivesItsXing) {
    // The tag ends 1000 bytes before block 0 does; the Xing frame straddles the edge.
    const uint32_t tagSize = 131072 - 10 - 1000;
    Bytes b;
    PutId3(b, tagSize, Bytes{0});
    Bytes frames = WithXing(kMpeg1L3, 36, 0x03, 4800, 0);
    PutFrames(frames, kMpeg1L3, 400);
    PutBe32At(frames, 36 + 12, uint32_t(frames.size()));
    b.insert(b.end(), frames.begin(), frames.end());
    CMediaInfoReader r;
    ParseBlocks(r, b, 2);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.duration, 4800u * 1152 / 48000);
    EXPECT_EQ(r.sampleRate, 48000u);
}

TEST(Mp3Parse, TagCoveringTheWholeFileGivesStatus40) {
    Bytes b;
    PutId3(b, 300000, Bytes{0});
    b.resize(200000);
    CMediaInfoReader r;
    ParseBlocks(r, b, 2);
    EXPECT_EQ(r.status, 40u);
}

TEST(Mp3Parse, OnlyTheFirstBlockOrOneAskedForIsRead) {
    Bytes b;
    PutFrames(b, kMpeg1L3, 60);
    Block block(b);
    CMediaInfoReader r;
    r.fullSize = 1000000;
    EXPECT_FALSE(r.ParseMp3(0, 5, block.Data(), block.Length()));
    EXPECT_FALSE(r.ParseMp3(1, 1, block.Data(), block.Length()));
    EXPECT_EQ(r.audioValid, 0);
    EXPECT_EQ(r.status, 0u);
}

TEST(Mp3Parse, NameAnnouncingLessThanTheStreamStartGivesNoDuration) {
    Bytes b(5000, 0);
    PutFrames(b, kMpeg1L3, 60);
    CMediaInfoReader r;
    Parse(r, b, 100);
    EXPECT_EQ(r.duration, 0u);
    EXPECT_EQ(r.sampleRate, 48000u);
}

}  // namespace
