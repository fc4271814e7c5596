#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/ContentHash.h"

// What the program-stream parser carries from one block of a file to the next. It belongs to
// one reader, so two readers never share it, and restarts on the first block of every file.
struct MpegStreamState {
    int run = 0;             // consecutive block indices seen so far
    int lastIndex = -1;      // index of the previous block
    uint64_t pictures = 0;   // picture start codes seen
    uint64_t bytesSeen = 0;  // block bytes searched
    bool mpeg2 = false;      // an extension start code was seen
    uint32_t videoKbps = 0;  // from the last valid sequence header
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameRate = 0;  // hundredths of a frame per second, 0 when unknown
    double meanKbps = 0;     // running mean of the sequence headers' bit rates
    uint64_t meanSamples = 0;
    uint64_t audioFrames = 0;
    uint64_t sampleRateSum = 0;
    uint64_t kbpsSum = 0;
    uint32_t audioVersion = 0;  // version bits of the last audio frame (3 MPEG-1, 2 MPEG-2)
    uint32_t audioLayer = 0;    // layer number of the last audio frame, 1 to 3
};

// What the MP3 parser carries while tags at the start push the first frame past block 0 (a
// cover picture often fills a block or more). Restarts on the first block of every file.
struct Mp3StreamState {
    static constexpr size_t kCarry = 2100;  // the bytes a frame search wants after a header
    uint64_t audioStart = 0;                // file offset just past the tags
    int nextIndex = -1;                     // the block asked for, -1 when none
    uint32_t carryLength = 0;               // bytes from audioStart kept from the block before
    uint8_t carry[kCarry];
};

// Reads what the library needs to know about one file: both sizes, the content hash and the
// media values. It reads only blocks on a sparse grid, so a large file costs about ten reads.
// Plain fields, no Qt and no locks: whoever owns a reader uses it from one thread at a time
// and reads the fields after Open returns.
class CMediaInfoReader {
  public:
    static constexpr size_t kBlockSize = kContentHashBlock;

    CMediaInfoReader();
    virtual ~CMediaInfoReader();
    CMediaInfoReader(const CMediaInfoReader&) = delete;
    CMediaInfoReader& operator=(const CMediaInfoReader&) = delete;

    // Empties the hash and both format texts and sets every number and flag to 0; the path stays.
    void Reset();
    // Takes the sizes and what the name announces, without touching the file. Always true.
    bool OpenNameOnly(const std::string& path, uint64_t size);
    // Reset, then read the file. False when it could not be opened as a regular file: then both
    // sizes are the given size and nothing else is known.
    bool Open(const std::string& path, uint64_t size);
    // 0: an incomplete-file name whose tail gave the hash and full size (and, for MP3 and Ogg,
    // the audio values); 1: an ordinary name; 2: an incomplete name with a broken tail, or a
    // fragment name.
    int ParseIncompleteTail();
    // Reads the sampled blocks of the file at path; false when it could not be opened.
    bool Scan();
    // Folds one block into the content hash.
    void HashBlock(const uint8_t* block, size_t length);

    // Chooses a parser by the extension's first letters. length is the block's valid bytes
    // (at most kBlockSize); a parser reads nothing beyond them. True asks for the next block
    // even when it lies off the sampling grid.
    bool ParseMedia(int blocksBefore, int index, const uint8_t* block, size_t length);
    bool ParseMp3(int blocksBefore, int index, const uint8_t* block, size_t length);
    bool ParseAvi(int blocksBefore, int index, const uint8_t* block, size_t length);
    bool ParseMpeg(int blocksBefore, int index, const uint8_t* block, size_t length);

    std::string path;
    std::optional<ContentHash> contentHash;  // empty until known
    std::string videoFormat;
    std::string audioFormat;
    uint64_t fullSize = 0;  // the size an incomplete name announces, else the size on disk
    uint64_t sizeOnDisk = 0;
    uint32_t status = 0;      // 0, or the code of the parser that found a problem
    uint32_t duration = 0;    // seconds
    uint32_t sampleRate = 0;  // hertz
    uint16_t audioKbps = 0;
    uint16_t videoKbps = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t videoValid = 0;
    uint8_t audioValid = 0;
    int tail = 1;  // what ParseIncompleteTail gave on the last open (1 after Reset)

    MpegStreamState mpeg;
    Mp3StreamState mp3;

  private:
    std::unique_ptr<uint8_t[]> block_;  // one block buffer per reader, allocated once
};
