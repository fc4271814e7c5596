/*
 * Checks the peer frame format from both ends: what the writer appends must come back unchanged
 * from the reader, however the bytes are cut on the way. A frame is a 4-byte header, type then
 * payload length, both low byte first, followed by the payload. Most reading goes through
 * ReadPieces and Feed; one loop drives Wanted, Space and Advance instead, the path a socket read
 * uses. Enciphered frames also need sender and receiver to keep their key state in step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/SocketManager.h"
#include "net/StreamFilter.h"
#include "peernet/PeerFrame.h"

namespace {

struct Frame {
    uint16_t type;
    std::string payload;
    bool operator==(const Frame&) const = default;
};

// Since 37 is odd, the values repeat only after 256 positions: index 0 gives 11, index 7 gives
// 270, stored as 14. A payload shifted by a few bytes therefore compares unequal.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 37 + 11);
    return s;
}

// Includes the edge payloads: none, the longest allowed, a lone NUL that a C-string copy would
// lose, and 300 bytes, which need both length bytes.
std::vector<Frame> SampleFrames() {
    return {{1, "hello"},
            {kKeepaliveFrameType, ""},
            {0x1234, Pattern(kMaxPeerFramePayload)},
            {7, std::string(1, '\0')},
            {0xFFFF, Pattern(300)}};
}

std::vector<uint8_t> Wire(const std::vector<Frame>& frames) {
    std::vector<uint8_t> out;
    for (const Frame& f : frames)
        EXPECT_TRUE(WritePeerFrame(out, f.type, reinterpret_cast<const uint8_t*>(f.payload.data()),
                                   f.payload.size()));
    return out;
}

// Feeds the pieces through Feed, handing out each frame; stops at an error.
std::vector<Frame> ReadPieces(PeerFrameReader& reader,
                              const std::vector<std::vector<uint8_t>>& pieces,
                              bool* failed = nullptr) {
    std::vector<Frame> frames;
    for (const auto& piece : pieces) {
        size_t at = 0;
        // An empty piece skips this loop, so cuts at either end of the stream work. A piece may
        // hold several frames, so Feed resumes where it stopped; used must advance for the loop to
        // end.
        while (at < piece.size()) {
            size_t used = 0;
            PeerFrameReader::Status s = reader.Feed(piece.data() + at, piece.size() - at, used);
            at += used;
            if (s == PeerFrameReader::Status::Error) {
                if (failed) *failed = true;
                return frames;
            }
            if (s == PeerFrameReader::Status::Frame) {
                // The payload is followed by a NUL for readers of text fields.
                EXPECT_EQ(reader.Payload()[reader.Length()], 0);
                frames.push_back(
                    {reader.Type(), std::string(reinterpret_cast<const char*>(reader.Payload()),
                                                reader.Length())});
            }
        }
    }
    return frames;
}

TEST(PeerFrame, AStreamSplitAtEveryByteBoundaryGivesTheSameFrames) {
    std::vector<Frame> expected = SampleFrames();
    std::vector<uint8_t> wire = Wire(expected);
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        PeerFrameReader reader;
        std::vector<uint8_t> a(wire.begin(), wire.begin() + static_cast<long>(cut));
        std::vector<uint8_t> b(wire.begin() + static_cast<long>(cut), wire.end());
        ASSERT_EQ(ReadPieces(reader, {a, b}), expected) << "cut at " << cut;
    }
    // Byte by byte through the receive-step path: each step asks for no more than the rest of
    // the header or of the payload, so it never reads into the next frame.
    PeerFrameReader reader;
    std::vector<Frame> frames;
    size_t at = 0;
    while (at < wire.size()) {
        size_t want = reader.Wanted();
        // Zero here would make take zero and the loop would spin without end.
        ASSERT_GE(want, 1u);
        size_t left = wire.size() - at;
        // If Wanted gives the full rest, the first header arrives as 1, 2 and 1 bytes, and hello
        // as 2, 1 and 2.
        size_t take = want < 3 ? want : (at % 3) + 1;  // short reads too
        take = std::min({take, want, left});
        std::memcpy(reader.Space(), wire.data() + at, take);
        at += take;
        // An empty payload has no bytes to wait for, so the Advance that completes a keepalive's
        // header has to report the frame.
        if (reader.Advance(take) == PeerFrameReader::Status::Frame)
            frames.push_back(
                {reader.Type(),
                 std::string(reinterpret_cast<const char*>(reader.Payload()), reader.Length())});
    }
    EXPECT_EQ(frames, expected);
}

TEST(PeerFrame, ALengthFieldOf3999IsReadAnd4000OrMoreFails) {
    struct Case {
        uint16_t length;
        bool read;
    };
    for (Case c : {Case{3999, true}, Case{4000, false}, Case{4001, false}, Case{0xFFFF, false}}) {
        // 3999 is 0x0F9F and goes out as 9F 0F; 4000 is 0x0FA0, the first length refused.
        std::vector<uint8_t> wire = {9, 0, static_cast<uint8_t>(c.length),
                                     static_cast<uint8_t>(c.length >> 8)};
        wire.resize(4 + c.length, 'x');
        PeerFrameReader reader;
        bool failed = false;
        std::vector<Frame> frames = ReadPieces(reader, {wire}, &failed);
        EXPECT_EQ(frames.size(), c.read ? 1u : 0u) << c.length;
        EXPECT_EQ(failed, !c.read) << c.length;
        EXPECT_EQ(reader.Failed(), !c.read);
        if (!c.read) {
            // It fails on the header alone and takes nothing more.
            size_t used = 99;
            EXPECT_EQ(reader.Feed(wire.data(), wire.size(), used), PeerFrameReader::Status::Error);
            EXPECT_EQ(used, 0u);
            EXPECT_EQ(reader.Wanted(), 0u);
        }
    }
    EXPECT_STREQ(kFrameLengthErrorText, "Message Tag Error (998)");
}

TEST(PeerFrame, TheWriterRefusesWhatEveryReaderWouldCloseOn) {
    std::string big = Pattern(4000);
    // The byte already there shows that a refused frame leaves the buffer alone and an accepted
    // one is appended behind it.
    std::vector<uint8_t> out = {0xAA};
    EXPECT_FALSE(WritePeerFrame(out, 3, reinterpret_cast<const uint8_t*>(big.data()), 4000));
    EXPECT_EQ(out, std::vector<uint8_t>{0xAA});
    ASSERT_TRUE(WritePeerFrame(out, 0x0102, reinterpret_cast<const uint8_t*>(big.data()), 3999));
    ASSERT_EQ(out.size(), 1u + 4 + 3999);
    EXPECT_EQ((std::vector<uint8_t>(out.begin(), out.begin() + 5)),
              (std::vector<uint8_t>{0xAA, 0x02, 0x01, 0x9F, 0x0F}));
    EXPECT_EQ(0, std::memcmp(out.data() + 5, big.data(), 3999));
}

TEST(PeerFrame, FramesWrittenThroughTheTransformReadBackUnderTheSameKey) {
    // Both filters share the tables but hold their own key state; one's send key must match the
    // other's receive key.
    TransformTables tables;
    CSocketManager::BuildSubstitutionTables(tables);
    StreamFilter sender(tables), receiver(tables);
    const uint8_t key[4] = {0x12, 0x9A, 0x05, 0xE3};
    sender.SetSendKey(key);
    receiver.SetReceiveKey(key);
    std::vector<Frame> expected = SampleFrames();
    std::vector<uint8_t> wire;
    std::string big = Pattern(4000);
    for (size_t i = 0; i < expected.size(); ++i) {
        const Frame& f = expected[i];
        ASSERT_TRUE(WritePeerFrame(wire, sender, f.type,
                                   reinterpret_cast<const uint8_t*>(f.payload.data()),
                                   f.payload.size()));
        // Had the refusal advanced the sender's key state, the three frames written after it would
        // not decipher to the expected ones.
        if (i == 1) {
            // A refused frame leaves the stream as it was, its key state included.
            size_t before = wire.size();
            EXPECT_FALSE(WritePeerFrame(wire, sender, 1,
                                        reinterpret_cast<const uint8_t*>(big.data()), 4000));
            EXPECT_EQ(wire.size(), before);
        }
    }
    // Without this check, a transform that changed nothing would pass too.
    EXPECT_NE(wire, Wire(expected));
    // The stream is deciphered in one run, headers included, although it was enciphered frame by
    // frame, so key state must carry across frame borders.
    receiver.Decipher(wire.data(), wire.size());
    PeerFrameReader reader;
    EXPECT_EQ(ReadPieces(reader, {wire}), expected);
}

}  // namespace
