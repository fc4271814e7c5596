// A peer's frame stream: the frames read never depend on the pieces the bytes arrive in, no read
// step asks for more than the rest of a header or payload, every frame's payload is followed by
// a NUL, and what the one writer makes of the frames read is the stream they came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "peernet/PeerFrame.h"

namespace {

struct Read {
    std::vector<uint8_t> rewritten;  // the frames read, written again
    size_t consumed = 0;             // bytes of whole frames
    bool failed = false;
};

Read Drive(const uint8_t* data, size_t size, size_t step) {
    PeerFrameReader reader;
    Read out;
    size_t at = 0;
    while (at < size) {
        size_t want = reader.Wanted();
        if (want == 0 || want > kPeerFrameHeaderSize + kMaxPeerFramePayload) abort();
        size_t n = want < step ? want : step;
        if (n > size - at) n = size - at;
        std::memcpy(reader.Space(), data + at, n);
        at += n;
        PeerFrameReader::Status s = reader.Advance(n);
        if (s == PeerFrameReader::Status::Error) {
            out.failed = true;
            break;
        }
        if (s == PeerFrameReader::Status::Frame) {
            if (reader.Length() > kMaxPeerFramePayload || reader.Payload()[reader.Length()] != 0)
                abort();
            if (!WritePeerFrame(out.rewritten, reader.Type(), reader.Payload(), reader.Length()))
                abort();
            out.consumed = at;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t step = 1 + data[0] % 64;
    ++data;
    --size;
    Read whole = Drive(data, size, size == 0 ? 1 : size);
    Read pieces = Drive(data, size, step);
    if (whole.failed != pieces.failed || whole.consumed != pieces.consumed ||
        whole.rewritten != pieces.rewritten)
        abort();
    if (whole.rewritten.size() != whole.consumed ||
        (whole.consumed != 0 && std::memcmp(whole.rewritten.data(), data, whole.consumed) != 0))
        abort();
    // Feed over whole buffers agrees with the receive steps.
    PeerFrameReader reader;
    std::vector<uint8_t> fed;
    size_t at = 0;
    while (at < size) {
        size_t used = 0;
        PeerFrameReader::Status s = reader.Feed(data + at, size - at, used);
        if (used > size - at) abort();
        at += used;
        if (s == PeerFrameReader::Status::Error) break;
        if (s == PeerFrameReader::Status::Frame)
            WritePeerFrame(fed, reader.Type(), reader.Payload(), reader.Length());
        else if (used == 0)
            abort();
    }
    if (fed != whole.rewritten) abort();
    return 0;
}
