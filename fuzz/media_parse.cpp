// The media parsers on hostile blocks: any bytes, any announced full size, blocks of any length
// and indices that jump as the sampling grid does. Each block lies in a buffer of exactly its
// valid length, so a read past it is caught; a parser may only set values or a status.
//
// Input: one byte choosing the parser (low two bits) and the index steps (high bits), eight
// bytes of full size (little-endian), two bytes of block length (0: a whole block), then the
// blocks' bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/MediaInfoReader.h"

namespace {

bool StatusKnown(uint32_t s) {
    return s == 0 || s == 33 || s == 34 || s == 35 || s == 40 || s == 43 || (s >= 48 && s <= 62);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 11) return 0;
    static CMediaInfoReader reader;  // reused file after file, as the worker's is
    reader.Reset();
    uint8_t kind = data[0] & 3;
    uint8_t jump = data[0] >> 2;
    uint64_t fullSize = 0;
    for (int i = 0; i < 8; ++i) fullSize |= uint64_t(data[1 + i]) << (8 * i);
    size_t blockLength = size_t(data[9]) | size_t(data[10]) << 8;
    if (blockLength == 0 || blockLength > CMediaInfoReader::kBlockSize)
        blockLength = CMediaInfoReader::kBlockSize;
    data += 11;
    size -= 11;
    reader.fullSize = fullSize;
    reader.sizeOnDisk = size;

    bool more = false;
    int index = 0;
    for (int read = 0; size > 0 && read < 64; ++read) {
        size_t n = size < blockLength ? size : blockLength;
        std::vector<uint8_t> block(data, data + n);
        switch (kind) {
            case 0:
            case 3:
                more = reader.ParseMp3(read, index, block.data(), n);
                break;
            case 1:
                more = reader.ParseAvi(read, index, block.data(), n);
                break;
            case 2:
                more = reader.ParseMpeg(read, index, block.data(), n);
                break;
        }
        data += n;
        size -= n;
        index += more ? 1 : 1 + jump;
    }
    if (!StatusKnown(reader.status)) abort();
    if (reader.audioKbps > 0 && kind != 1 && (reader.audioKbps < 8 || reader.audioKbps > 448))
        abort();
    if (reader.audioFormat.size() > 8 || reader.videoFormat.size() > 4) abort();
    return 0;
}
