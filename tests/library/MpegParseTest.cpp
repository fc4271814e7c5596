#include <gtest/gtest.h>

#include "library/MediaBlocks.h"
#include "library/MediaInfoReader.h"

using namespace mediatest;

namespace {

constexpr size_t kBlock = CMediaInfoReader::kBlockSize;

void PutSequenceHeader(Bytes& b, uint32_t width, uint32_t height, uint8_t rateCode,
                       uint32_t rateValue) {
    b.insert(b.end(), {0, 0, 1, 0xB3});
    b.push_back(uint8_t(width >> 4));
    b.push_back(uint8_t((width & 15) << 4 | height >> 8));
    b.push_back(uint8_t(height));
    b.push_back(uint8_t(0x10 | rateCode));
    b.push_back(uint8_t(rateValue >> 10));
    b.push_back(uint8_t(rateValue >> 2));
    b.push_back(uint8_t((rateValue & 3) << 6 | 0x20));
    b.resize(b.size() + 20, 0);
}

void PutPictures(Bytes& b, int count) {
    for (int i = 0; i < count; ++i) {
        b.insert(b.end(), {0, 0, 1, 0x00});
        b.resize(b.size() + 200, 0);
    }
}

// An audio packet whose payload starts with a lone header of another stream (44100 Hz), then
// whole layer II frames at 48000 Hz, 192 kbit/s.
void PutAudioPacket(Bytes& b, int frames) {
    Bytes payload(8, 0);
    payload.insert(payload.end(), {0xFF, 0xFD, 0x80, 0x00});
    payload.resize(payload.size() + 30, 0);
    PutFrames(payload, FrameKind{0xFD, 10, 1, 0, 576}, frames);
    b.insert(b.end(), {0, 0, 1, 0xC0, uint8_t(payload.size() >> 8), uint8_t(payload.size())});
    b.insert(b.end(), payload.begin(), payload.end());
}

// One block of a stream: a sequence header (352 × 288, 25 frames/s), 50 pictures, padding.
Bytes VideoBlock(uint32_t rateValue) {
    Bytes b;
    PutSequenceHeader(b, 352, 288, 3, rateValue);
    PutPictures(b, 50);
    b.resize(kBlock, 0);
    return b;
}

bool Parse(CMediaInfoReader& r, const Bytes& bytes, int blocksBefore, int index) {
    Block block(bytes);
    return r.ParseMpeg(blocksBefore, index, block.Data(), block.Length());
}

TEST(MpegParse, SequenceHeaderGivesPictureAndRate) {
    CMediaInfoReader r;
    r.fullSize = kBlock * 10;
    EXPECT_TRUE(Parse(r, VideoBlock(2875), 0, 0));  // 2875 × 400 bit/s
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.width, 352);
    EXPECT_EQ(r.height, 288);
    EXPECT_EQ(r.videoKbps, 1150);
    EXPECT_EQ(r.videoFormat, "MPG1");
    // Ten blocks of 50 pictures at 25 per second, with the parser's factor 131000 ÷ 127500.
    EXPECT_EQ(r.duration, 20u);
    EXPECT_EQ(r.videoValid, 1);
    EXPECT_EQ(r.audioValid, 0);
}

TEST(MpegParse, VariableRateMarkerIsNoRate) {
    CMediaInfoReader r;
    r.fullSize = kBlock * 10;
    Parse(r, VideoBlock(0x3FFFF), 0, 0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.videoKbps, 0);
    EXPECT_EQ(r.width, 352);
    EXPECT_EQ(r.duration, 20u);
    EXPECT_EQ(r.videoValid, 1);
    // A later header with a rate gives the mean of the rates known, not of the marker.
    Parse(r, VideoBlock(2875), 1, 1);
    EXPECT_EQ(r.videoKbps, 1150);
}

TEST(MpegParse, DurationOfAHugeFileDoesNotOverflow) {
    CMediaInfoReader r;
    r.fullSize = uint64_t(kBlock) << 27;  // file size × pictures × 131000 leaves 64 bits
    Parse(r, VideoBlock(2875), 0, 0);
    EXPECT_EQ(r.duration, 275804272u);
}

TEST(MpegParse, AudioPacketsCountOnlyConfirmedFrames) {
    Bytes b;
    for (int i = 0; i < 20; ++i) PutAudioPacket(b, 4);
    b.resize(kBlock, 0);
    CMediaInfoReader r;
    r.fullSize = kBlock * 10;
    Parse(r, b, 0, 0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.sampleRate, 48000u);
    EXPECT_EQ(r.audioKbps, 192);
    EXPECT_EQ(r.audioFormat, "MPG1-L2");
    EXPECT_EQ(r.audioValid, 1);
    EXPECT_EQ(r.videoValid, 0);
}

TEST(MpegParse, NothingRecognisedKeepsStatus43) {
    CMediaInfoReader r;
    r.fullSize = kBlock * 10;
    Bytes few;
    PutSequenceHeader(few, 352, 288, 3, 2875);
    PutPictures(few, 1);
    few.resize(kBlock, 0);
    Parse(r, few, 0, 0);
    EXPECT_EQ(r.status, 43u);
    EXPECT_EQ(r.videoValid, 0);
    // Later blocks fill the values; the status stays.
    Parse(r, VideoBlock(2875), 1, 1);
    EXPECT_EQ(r.status, 43u);
    EXPECT_EQ(r.videoValid, 1);
}

TEST(MpegParse, RunsOfTwentyBlocksFollowEachGridBlock) {
    CMediaInfoReader r;
    r.fullSize = kBlock * 100;
    Bytes b = VideoBlock(2875);
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(Parse(r, b, i, i), i < 20) << i;
    EXPECT_TRUE(Parse(r, b, 21, 40));  // a grid block starts the next run
}

TEST(MpegParse, OtherStatusStopsTheParser) {
    CMediaInfoReader r;
    r.status = 40;
    EXPECT_FALSE(Parse(r, VideoBlock(2875), 0, 0));
    EXPECT_EQ(r.videoValid, 0);
}

}  // namespace
