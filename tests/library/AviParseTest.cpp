#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "library/MediaBlocks.h"
#include "library/MediaInfoReader.h"

using namespace mediatest;

namespace {

struct Stream {
    bool video;
    uint32_t headerSize = 56;
    uint32_t listPadding = 0;  // bytes after the format block inside the list
    uint16_t formatTag = 0x55;
    uint32_t sampleRate = 44100;
    uint32_t bytesPerSecond = 16000;
    // Audio stream header: scale, rate, length, suggested buffer size, sample size.
    uint32_t scale = 0, rate = 0, length = 0, bufferSize = 0, sampleSize = 0;
};

void PutStreamList(Bytes& b, const Stream& s) {
    uint32_t formatSize = s.video ? 40 : 18;
    Put(b, "LIST");
    PutLe32(b, 4 + 8 + s.headerSize + 8 + formatSize + s.listPadding);
    Put(b, "strlstrh");
    PutLe32(b, s.headerSize);
    Put(b, s.video ? "vids" : "auds");
    size_t header = b.size() - 4;
    b.resize(header + s.headerSize, 0);
    auto at = [&](size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[header + offset + i] = uint8_t(v >> (8 * i));
    };
    at(20, s.scale);
    at(24, s.rate);
    at(32, s.length);
    at(36, s.bufferSize);
    at(44, s.sampleSize);
    Put(b, "strf");
    PutLe32(b, formatSize);
    size_t format = b.size();
    b.resize(format + formatSize, 0);
    if (s.video) {
        std::memcpy(b.data() + format + 16, "XVID", 4);
    } else {
        Bytes f;
        PutLe16(f, s.formatTag);
        PutLe16(f, 2);
        PutLe32(f, s.sampleRate);
        PutLe32(f, s.bytesPerSecond);
        std::copy(f.begin(), f.end(), b.begin() + format);
    }
    b.resize(b.size() + s.listPadding, 0);
}

// 250 frames of 40 ms (10 s) at 320 × 240, then the stream lists; 20000 bytes in all.
Bytes Head(const std::vector<Stream>& streams, uint32_t mainSize = 56) {
    Bytes b;
    Put(b, "RIFF");
    PutLe32(b, 1000000);
    Put(b, "AVI LIST");
    PutLe32(b, 4000);
    Put(b, "hdrlavih");
    PutLe32(b, mainSize);
    Bytes main(mainSize, 0);
    auto at = [&](size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) main[offset - 32 + i] = uint8_t(v >> (8 * i));
    };
    at(32, 40000);
    at(48, 250);
    at(64, 320);
    at(68, 240);
    b.insert(b.end(), main.begin(), main.end());
    for (const Stream& s : streams) PutStreamList(b, s);
    b.resize(20000, 0);
    return b;
}

const Stream kVideo{true};
const Stream kAudio{false};

std::unique_ptr<CMediaInfoReader> Parse(const Bytes& valid, const Bytes& stale = {}) {
    auto r = std::make_unique<CMediaInfoReader>();
    r->fullSize = 1000000;
    Block block(valid, stale);
    EXPECT_FALSE(r->ParseAvi(0, 0, block.Data(), block.Length()));
    return r;
}

TEST(AviParse, VideoAndAudioInEitherOrder) {
    for (bool audioFirst : {false, true}) {
        SCOPED_TRACE(audioFirst);
        auto r = Parse(audioFirst ? Head({kAudio, kVideo}) : Head({kVideo, kAudio}));
        EXPECT_EQ(r->status, 0u);
        EXPECT_EQ(r->duration, 10u);
        EXPECT_EQ(r->width, 320);
        EXPECT_EQ(r->height, 240);
        EXPECT_EQ(r->videoFormat, "XVID");
        // (1,000,000 − 11,111) ÷ 10 s − 16,000 audio bytes/s = 82,888 bytes/s.
        EXPECT_EQ(r->videoKbps, 663);
        EXPECT_EQ(r->audioFormat, "MPG1-L3");
        EXPECT_EQ(r->audioKbps, 128);
        EXPECT_EQ(r->sampleRate, 44100u);
        EXPECT_EQ(r->videoValid, 1);
        EXPECT_EQ(r->audioValid, 1);
    }
}

// The top-level chunks after the header list (which ends at 4020): a JUNK chunk of `junk`
// bytes, then the movi list of `movi` bytes; what lies past the head's 20000 bytes is cut off.
Bytes WithMovi(Bytes b, uint32_t junk, uint32_t movi) {
    Bytes chunks;
    Put(chunks, "JUNK");
    PutLe32(chunks, junk);
    chunks.resize(chunks.size() + junk + (junk & 1), 0);
    Put(chunks, "LIST");
    PutLe32(chunks, movi);
    Put(chunks, "movi");
    chunks.resize(std::min<size_t>(chunks.size(), b.size() - 4020));
    std::copy(chunks.begin(), chunks.end(), b.begin() + 4020);
    return b;
}

TEST(AviParse, VideoRateFromTheMoviList) {
    // 250 frames in 10 s; each case leaves 500,000 bytes of video (400 kbit/s) once the chunk
    // headers and the audio the stream header counts are taken off.
    Stream mp3 = kAudio;  // one frame a chunk: 431 frames of 1152 samples at 16,000 bytes/s
    mp3.scale = 1152;
    mp3.rate = 44100;
    mp3.length = 431;
    Stream pcm = kAudio;  // 441,000 samples of 4 bytes in chunks of 17,640 bytes
    pcm.formatTag = 1;
    pcm.bytesPerSecond = 1000;  // wrong in the format block; the stream header's counts hold
    pcm.length = 441000;
    pcm.bufferSize = 17640;
    pcm.sampleSize = 4;
    struct Case {
        const char* name;
        std::vector<Stream> streams;
        uint32_t junk;
        uint32_t movi;
        uint16_t kbps;
    } cases[] = {
        {"mp3", {kVideo, mp3}, 2000, 685592, 400},
        {"mp3 first, odd junk", {mp3, kVideo}, 2001, 685592, 400},
        {"pcm", {kVideo, pcm}, 0, 2266804, 400},
        {"video only", {kVideo, kVideo}, 100, 502004, 400},
        {"less than its headers", {kVideo, pcm}, 0, 2000, 0},
        {"movi beyond the block", {kVideo, mp3}, 20000, 685592, 663},  // the size estimate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Parse(WithMovi(Head(c.streams), c.junk, c.movi));
        EXPECT_EQ(r->status, 0u);
        EXPECT_EQ(r->videoKbps, c.kbps);
        EXPECT_EQ(r->duration, 10u);
    }
}

TEST(AviParse, AudioTagTexts) {
    struct Case {
        uint16_t tag;
        const char* text;
    } cases[] = {{0x0001, "PCM"}, {0x0002, "ADPCM"}, {0x0241, "AC3s"}, {0x2000, "AC3"},
                 {0x00FF, "ff"},  {0x1234, "1234"},  {0x0000, "Unk"}};
    for (const Case& c : cases) {
        Stream audio = kAudio;
        audio.formatTag = c.tag;
        EXPECT_EQ(Parse(Head({kVideo, audio}))->audioFormat, c.text);
    }
}

TEST(AviParse, AudioRateAboveTheFilesGivesNoVideoRate) {
    Stream loud = kAudio;
    loud.bytesPerSecond = 200000;  // more than the whole file's 98,888 bytes/s
    auto r = Parse(Head({kVideo, loud}));
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->videoKbps, 0);
    EXPECT_EQ(r->audioKbps, 1600);
}

TEST(AviParse, BrokenHeadsGiveTheirStatus) {
    using Edit = std::function<void(Bytes&)>;
    auto le32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    // Stream list 1 begins at 88, its header at 108, its type at 108, "strf" at 164.
    struct Case {
        uint32_t status;
        Edit edit;
    } cases[] = {
        {48, [](Bytes& b) { b.resize(16383); }},     {49, [](Bytes& b) { b[3] = 'X'; }},
        {50, [&](Bytes& b) { le32(b, 4, 16383); }},  {51, [](Bytes& b) { b[11] = 'X'; }},
        {52, [](Bytes& b) { b[12] = 'X'; }},         {53, [&](Bytes& b) { le32(b, 16, 67); }},
        {53, [&](Bytes& b) { le32(b, 16, 12001); }}, {54, [](Bytes& b) { b[27] = 'X'; }},
        {55, [&](Bytes& b) { le32(b, 28, 55); }},    {55, [&](Bytes& b) { le32(b, 28, 255); }},
        {56, [](Bytes& b) { b[88] = 'X'; }},         {57, [&](Bytes& b) { le32(b, 92, 55); }},
        {57, [&](Bytes& b) { le32(b, 92, 12001); }}, {58, [](Bytes& b) { b[103] = 'X'; }},
        {59, [&](Bytes& b) { le32(b, 104, 47); }},   {59, [&](Bytes& b) { le32(b, 104, 4097); }},
        {60, [](Bytes& b) { b[108] = 'X'; }},        {61, [](Bytes& b) { b[164] = 'X'; }},
        {62, [&](Bytes& b) { le32(b, 168, 31); }},   {62, [&](Bytes& b) { le32(b, 168, 513); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Bytes b = Head({kVideo, kAudio});
        c.edit(b);
        auto r = Parse(b);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->videoValid, 0);
        EXPECT_EQ(r->audioValid, 0);
    }
    auto single = Parse(Head({kVideo}));
    EXPECT_EQ(single->status, 56u);
}

TEST(AviParse, StreamListPastTheValidBytesIsMissing) {
    // The largest main header and a first list of 12000 bytes put the second list at 12294;
    // its parts then reach past a block of 16384 valid bytes. The bytes beyond are a perfect
    // head, left in the buffer by an earlier block: they must not count.
    struct Case {
        uint32_t headerSize;
        uint32_t status;
    } cases[] = {
        {4096, 61},  // "strf" beyond the valid bytes
        {4067, 61},  // "strf" across their end
        {4066, 62},  // the format size beyond them
        {4056, 62},  // the format block across their end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerSize);
        Stream first = kVideo;
        first.listPadding = 12000 - (4 + 8 + 56 + 8 + 40);
        Stream second = kAudio;
        second.headerSize = c.headerSize;
        Bytes whole = Head({first, second}, 254);
        ASSERT_EQ(whole.size(), 20000u);
        EXPECT_EQ(Parse(whole)->status, 0u);
        Bytes valid(whole.begin(), whole.begin() + 16384);
        Bytes stale(whole.begin() + 16384, whole.end());
        auto r = Parse(valid, stale);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->videoValid, 0);
    }
}

TEST(AviParse, OnlyTheFirstBlockReadCounts) {
    Bytes b = Head({kVideo, kAudio});
    Block block(b);
    CMediaInfoReader r;
    EXPECT_FALSE(r.ParseAvi(1, 0, block.Data(), block.Length()));
    EXPECT_EQ(r.videoValid, 0);
    EXPECT_EQ(r.status, 0u);
}

}  // namespace
