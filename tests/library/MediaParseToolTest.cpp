// Heads the encoders really write: short files made here with lame, sox and ffmpeg, fed to the
// parsers block by block as the scan feeds them, against what ffprobe reads from the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/MediaBlocks.h"
#include "library/MediaInfoReader.h"
#include "support/TempDir.h"

using namespace mediatest;

namespace {

using Parser = bool (CMediaInfoReader::*)(int, int, const uint8_t*, size_t);

// Runs the command through the shell and returns its standard output with the trailing line ends
// cut off, so that a probe's answer can be compared with a plain number as text. If popen fails
// the result is empty, which atof later reads as 0.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Success means exit status 0 and nothing else, as the output is thrown away. The shell is needed
// here: "command -v" is built into it.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveTools() {
    return Shell("command -v lame") && Shell("command -v sox") && Shell("command -v ffmpeg") &&
           Shell("command -v ffprobe");
}

std::string Probe(const std::string& file, const std::string& entry) {
    return Capture("ffprobe -v error -select_streams a:0 -show_entries " + entry +
                   " -of default=nw=1:nk=1 '" + file + "'");
}

// The blocks of the sampling grid, and the ones after a block the parser asked for more.
void Feed(CMediaInfoReader& r, const std::string& file, Parser parse) {
    std::string bytes = testsupport::TempDir::ReadFile(file);
    // Set before the first block goes in, because the parser works out a duration from the file's
    // size.
    r.fullSize = r.sizeOnDisk = bytes.size();
    const size_t kBlock = CMediaInfoReader::kBlockSize;
    // One block in every so many is read, and never closer than every fifth: a file of 3 blocks
    // gives 3 / 10 = 0, raised to 5, so only block 0 is on the grid; 80 blocks give every eighth.
    size_t every = std::max<size_t>(5, bytes.size() / kBlock / 10);
    bool more = false;
    int read = 0;
    for (size_t i = 0; i * kBlock < bytes.size(); ++i) {
        // A block off the grid is read only when the parser returned true for the one before it.
        if (!more && i % every != 0) continue;
        size_t at = i * kBlock;
        Bytes part(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + kBlock));
        Block block(part);
        // The two numbers part as soon as blocks are skipped: block 5, read straight after block
        // 0, is passed as (1, 5).
        more = (r.*parse)(read++, int(i), block.Data(), block.Length());
    }
}

class MediaParseTool : public ::testing::Test {
  protected:
    // A skip in SetUp also keeps the test's body from running, so a machine without the tools
    // reports no failure.
    void SetUp() override {
        if (!HaveTools()) GTEST_SKIP() << "lame, sox and ffmpeg are needed";
        m_tone = m_dir.File("tone.wav");
        ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 '" + m_tone + "' synth 12 sine 440 sine 660"));
    }
    // Feeds the file to a fresh reader and sets each value beside ffprobe's. The reader gives
    // whole seconds, hence the tolerance of 1.0; ffprobe gives bits per second, hence the division
    // by 1000.
    void ExpectLikeProbe(const std::string& file, const char* format) {
        CMediaInfoReader r;
        Feed(r, file, &CMediaInfoReader::ParseMp3);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.audioFormat, format);
        EXPECT_EQ(std::to_string(r.sampleRate), Probe(file, "stream=sample_rate"));
        double seconds = std::atof(Probe(file, "format=duration").c_str());
        EXPECT_NEAR(double(r.duration), seconds, 1.0);
        double kbps = std::atof(Probe(file, "stream=bit_rate").c_str()) / 1000;
        EXPECT_NEAR(double(r.audioKbps), kbps, 2.0);
        EXPECT_EQ(r.audioValid, 1);
    }

    testsupport::TempDir m_dir;
    std::string m_tone;
};

TEST_F(MediaParseTool, Mpeg2LayerThreeVariableRate) {
    // A Xing header in an MPEG-2 layer III stream: 576 samples per frame.
    for (const char* mode : {"", "-m m"}) {
        SCOPED_TRACE(mode);
        // Stereo and mono get files of their own, v5.mp3 and v5m.mp3. The Xing header lies at a
        // different offset in each, as the side information before it is shorter in mono.
        std::string file = m_dir.File(std::string("v5") + (*mode ? "m" : "") + ".mp3");
        ASSERT_TRUE(Shell("lame --quiet --resample 22.05 -V 5 " + std::string(mode) + " '" +
                          m_tone + "' '" + file + "'"));
        ExpectLikeProbe(file, "MPG2-L3");
    }
}

TEST_F(MediaParseTool, CoverPictureBeforeTheFrames) {
    // Noise compresses badly: a picture of a few hundred KB, past the first block.
    std::string png = m_dir.File("cover.png");
    std::string file = m_dir.File("cover.mp3");
    ASSERT_TRUE(
        Shell("ffmpeg -v error -y -f lavfi -i "
              "'nullsrc=s=360x300,geq=random(1)*255:random(1)*255:random(1)*255' "
              "-frames:v 1 '" +
              png + "'"));
    // The picture goes into an ID3v2 tag ahead of the audio. Blocks 1 to 4 are off the grid in a
    // file this short, so the frames are reached only if the parser asks for the next block.
    ASSERT_TRUE(Shell("ffmpeg -v error -y -i '" + m_tone + "' -i '" + png +
                      "' -map 0 -map 1 -c:a libmp3lame -q:a 2 -c:v copy -id3v2_version 3 "
                      "-disposition:v attached_pic '" +
                      file + "'"));
    ExpectLikeProbe(file, "MPG1-L3");
}

TEST_F(MediaParseTool, LayerTwoInAnMp3File) {
    std::string file = m_dir.File("layer2.mp3");
    // The format is forced with -f, since ffmpeg would otherwise choose its MP3 muxer from the
    // file's extension.
    ASSERT_TRUE(
        Shell("ffmpeg -v error -y -i '" + m_tone + "' -c:a mp2 -b:a 192k -f mp2 '" + file + "'"));
    ExpectLikeProbe(file, "MPG1-L2");
}

}  // namespace
