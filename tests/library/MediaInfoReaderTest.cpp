#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "library/MediaInfoReader.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

constexpr size_t kBlock = CMediaInfoReader::kBlockSize;
const char kForty[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
const std::string kExampleName =
    "__INCOMPLETE___song03020100070605040b0a09080f0e0d0c"
    "002dc6c000800000ac44000000b4.mp3";

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 7;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Bytes this process has read through read-like calls so far; nullopt without /proc.
std::optional<uint64_t> BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

TEST(MediaInfoReader, FoldsTheFortyByteExample) {
    TempDir dir;
    const std::string path = dir.File("letters.txt");
    TempDir::WriteFile(path, kForty);
    CMediaInfoReader reader;
    ASSERT_TRUE(reader.Open(path, 0));
    ASSERT_TRUE(reader.contentHash);
    EXPECT_EQ(reader.contentHash->WordsText(','), "cb8a96aa,8bb292d6,b94f96aa,49479a63");
    EXPECT_EQ(reader.sizeOnDisk, 40u);
    EXPECT_EQ(reader.fullSize, 40u);
    EXPECT_EQ(reader.tail, 1);

    // The fold carries on from the hash it holds: folding the block again changes it.
    CMediaInfoReader direct;
    direct.HashBlock(reinterpret_cast<const uint8_t*>(kForty), 40);
    EXPECT_EQ(direct.contentHash->WordsText(','), reader.contentHash->WordsText(','));
    direct.HashBlock(reinterpret_cast<const uint8_t*>(kForty), 40);
    EXPECT_NE(direct.contentHash->WordsText(','), reader.contentHash->WordsText(','));
}

TEST(MediaInfoReader, ChunkEndingAtTheBlockEndIsNotFolded) {
    // 32 bytes fold chunk 0 only, so the second chunk's bytes do not matter; at 33 they do.
    std::string a = Pattern(33), b = a;
    b[20] ^= 1;
    struct Case {
        size_t length;
        bool differs;
    };
    for (Case c : {Case{32, false}, Case{33, true}}) {
        CMediaInfoReader x, y;
        x.HashBlock(reinterpret_cast<const uint8_t*>(a.data()), c.length);
        y.HashBlock(reinterpret_cast<const uint8_t*>(b.data()), c.length);
        EXPECT_EQ(x.contentHash->WordsText(',') != y.contentHash->WordsText(','), c.differs)
            << c.length;
    }
    CMediaInfoReader tiny;
    tiny.HashBlock(reinterpret_cast<const uint8_t*>(a.data()), 16);
    EXPECT_EQ(tiny.contentHash->WordsText(','), "00000000,00000000,00000000,00000000");
}

TEST(MediaInfoReader, ReadsOnlyTheGridBlocks) {
    const auto before = BytesRead();
    if (!before) GTEST_SKIP() << "no /proc/self/io";
    TempDir dir;
    struct Case {
        size_t size;
        uint64_t bytesRead;  // what the scan itself reads
    };
    // One block: block 0, then the read of block 5 finds the end. 60 blocks: blocks 0, 6 .. 54.
    // 5 blocks and 100 bytes: blocks 0 and the partial block 5.
    const Case cases[] = {
        {kBlock, kBlock}, {kBlock * 60, kBlock * 10}, {kBlock * 5 + 100, kBlock + 100}};
    for (const Case& c : cases) {
        const std::string path = dir.File("grid.bin");
        TempDir::WriteFile(path, Pattern(c.size));
        CMediaInfoReader reader;
        const uint64_t start = *BytesRead();
        ASSERT_TRUE(reader.Open(path, 0));
        const uint64_t read = *BytesRead() - start;
        // The second look at /proc/self/io reads a little itself.
        EXPECT_GE(read, c.bytesRead) << c.size;
        EXPECT_LT(read, c.bytesRead + 4096) << c.size;
        EXPECT_EQ(reader.sizeOnDisk, c.size);
    }
}

// The library's scan and the check of a finished download must name one file alike: the same
// hash from the reader's own read and from any other read of the same bytes.
TEST(MediaInfoReader, TheFileHashFromAnyReadIsTheReadersHash) {
    TempDir dir;
    for (size_t size : {size_t{17}, size_t{40}, kBlock, kBlock + 17, kBlock * 5 + 100,
                        kBlock * 60 + 5, kBlock * 123}) {
        const std::string bytes = Pattern(size);
        const std::string path = dir.File("same.bin");
        TempDir::WriteFile(path, bytes);
        CMediaInfoReader reader;
        ASSERT_TRUE(reader.Open(path, 0));
        ASSERT_TRUE(reader.contentHash) << size;
        // Reads of odd lengths, as a file split between a disk and memory gives them.
        const std::optional<ContentHash> hash =
            ComputeContentHash(size, [&](uint64_t offset, uint8_t* buffer, size_t length) {
                const size_t n = std::min<size_t>({length, 1000, bytes.size() - offset});
                std::memcpy(buffer, bytes.data() + offset, n);
                return static_cast<long>(n);
            });
        ASSERT_TRUE(hash) << size;
        EXPECT_EQ(hash->WordsText(','), reader.contentHash->WordsText(',')) << size;
    }
    const auto fails = [](uint64_t, uint8_t*, size_t) { return -1L; };
    EXPECT_FALSE(ComputeContentHash(100, fails));
    EXPECT_FALSE(ComputeContentHash(0, fails));
}

TEST(MediaInfoReader, IncompleteNameGivesHashSizeAndAudioValues) {
    TempDir dir;
    const std::string path = dir.File(kExampleName);
    TempDir::WriteFile(path, "");
    CMediaInfoReader reader;
    ASSERT_TRUE(reader.Open(path, 0));
    EXPECT_EQ(reader.tail, 0);
    ASSERT_TRUE(reader.contentHash);
    EXPECT_EQ(reader.contentHash->WordsText(','), "03020100,07060504,0b0a0908,0f0e0d0c");
    EXPECT_EQ(reader.sizeOnDisk, 0u);
    EXPECT_EQ(reader.fullSize, 3000000u);
    EXPECT_EQ(reader.audioKbps, 128);
    EXPECT_EQ(reader.sampleRate, 44100u);
    EXPECT_EQ(reader.duration, 180u);
    EXPECT_EQ(reader.status, 0u);

    // The same without touching the file, and with the size the caller knows.
    CMediaInfoReader quick;
    EXPECT_TRUE(quick.OpenNameOnly("/nowhere/" + kExampleName, 1234));
    EXPECT_EQ(quick.sizeOnDisk, 1234u);
    EXPECT_EQ(quick.fullSize, 3000000u);
    EXPECT_EQ(quick.duration, 180u);
}

TEST(MediaInfoReader, BrokenTailIsNotHashedAndKeepsTheSizeOnDisk) {
    TempDir dir;
    // An MP3 name with only the 40 digits of other files.
    const std::string path =
        dir.File("__INCOMPLETE___song03020100070605040b0a09080f0e0d0c002dc6c0.mp3");
    TempDir::WriteFile(path, Pattern(5000));
    CMediaInfoReader reader;
    ASSERT_TRUE(reader.Open(path, 0));
    EXPECT_EQ(reader.tail, 2);
    EXPECT_FALSE(reader.contentHash);
    EXPECT_EQ(reader.fullSize, 5000u);
    EXPECT_EQ(reader.sizeOnDisk, 5000u);
    EXPECT_EQ(reader.duration, 0u);
}

TEST(MediaInfoReader, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string target = dir.File("real.txt");
    TempDir::WriteFile(target, kForty);
    const std::string fifo = dir.File("pipe.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.File("link.txt");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (const std::string& path : {fifo, link, dir.Path(), dir.File("missing")}) {
        CMediaInfoReader reader;
        // Refused at once: a FIFO without a writer would otherwise block here for ever.
        EXPECT_FALSE(reader.Open(path, 99)) << path;
        EXPECT_EQ(reader.sizeOnDisk, 99u);
        EXPECT_EQ(reader.fullSize, 99u);
        EXPECT_FALSE(reader.contentHash);
        EXPECT_EQ(reader.status, 0u);
    }
}

TEST(MediaInfoReader, EveryOpenStartsFromNothing) {
    TempDir dir;
    const std::string song = dir.File(kExampleName);
    TempDir::WriteFile(song, "");
    const std::string empty = dir.File("empty.bin");
    TempDir::WriteFile(empty, "");
    CMediaInfoReader reader;
    ASSERT_TRUE(reader.Open(song, 0));
    reader.audioFormat = "MPG1-L3";
    reader.status = 40;
    ASSERT_TRUE(reader.Open(empty, 0));
    EXPECT_FALSE(reader.contentHash);
    EXPECT_EQ(reader.fullSize, 0u);
    EXPECT_EQ(reader.duration, 0u);
    EXPECT_EQ(reader.audioKbps, 0);
    EXPECT_EQ(reader.status, 0u);
    EXPECT_EQ(reader.audioFormat, "");
    EXPECT_EQ(reader.tail, 1);

    reader.Reset();
    EXPECT_EQ(reader.path, empty);
}

// Which parser a path's extension chooses: ParseMedia must act exactly as that parser called
// directly, and leave the reader alone when none fits.
TEST(MediaInfoReader, ExtensionPrefixChoosesTheParser) {
    using Parser = bool (CMediaInfoReader::*)(int, int, const uint8_t*, size_t);
    struct Case {
        const char* path;
        Parser parser;  // nullptr: none
    };
    const Case cases[] = {
        {"a.mp3", &CMediaInfoReader::ParseMp3},
        {"a.MP3x", &CMediaInfoReader::ParseMp3},
        {"a.avi", &CMediaInfoReader::ParseAvi},
        {"a.Avix", &CMediaInfoReader::ParseAvi},
        {"a.mpg", &CMediaInfoReader::ParseMpeg},
        {"a.MPEG", &CMediaInfoReader::ParseMpeg},
        {"a.mpgx", &CMediaInfoReader::ParseMpeg},
        {"a.mpex", nullptr},
        {"a.mp", nullptr},
        {"a.txt", nullptr},
        {"a", nullptr},
        {"dir.mp3/a", nullptr},
        {"dir.avi\\a", nullptr},
        {"a.ogg", nullptr},
    };
    // Zeros: each parser finds something to report in them.
    const std::vector<uint8_t> block(kBlock, 0);
    for (const Case& c : cases) {
        CMediaInfoReader chosen, expected;
        chosen.path = expected.path = c.path;
        const bool answer = chosen.ParseMedia(0, 0, block.data(), block.size());
        const bool direct =
            c.parser ? (expected.*c.parser)(0, 0, block.data(), block.size()) : false;
        EXPECT_EQ(answer, direct) << c.path;
        EXPECT_EQ(chosen.status, expected.status) << c.path;
        EXPECT_EQ(chosen.audioFormat, expected.audioFormat) << c.path;
        EXPECT_EQ(chosen.videoFormat, expected.videoFormat) << c.path;
        EXPECT_EQ(chosen.duration, expected.duration) << c.path;
        if (!c.parser) {
            EXPECT_EQ(chosen.status, 0u) << c.path;
        }
    }
}

}  // namespace
