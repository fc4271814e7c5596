/*
 * Pins the protocol's byte transforms with fixed vectors and checks that sealed or scrambled bytes
 * pass their counterpart. Blocks, tokens and datagrams are changed in place, so the tests compare
 * against a separate plain or golden copy. The vectors catch a change shared by both directions,
 * which a round trip alone would let through. The random loops use fixed seeds, so a failure
 * repeats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "net/SocketManager.h"
#include "net/StreamTransform.h"
#include "peernet/ProtocolTables.h"

namespace {

// Serves both as the kinds under test and as the wrong kinds to check them against, 7 x 7 = 49
// pairs. A kind missing here is never tried as a wrong answer.
constexpr HandshakeKind kKinds[] = {
    HandshakeKind::LinkRequest,  HandshakeKind::LinkAccept,     HandshakeKind::UplinkRequest,
    HandshakeKind::UplinkAccept, HandshakeKind::UplinkRedirect, HandshakeKind::MemberRequest,
    HandshakeKind::MemberAccept,
};

// The golden vectors below are the protocol: a change here is a break with every earlier build.
struct GoldenBlock {
    HandshakeKind kind;
    uint8_t bytes[16];
};
// The session key test takes entry 3, the UplinkAccept block, by index, so an entry inserted
// before it changes that test's input.
constexpr GoldenBlock kGoldenBlocks[] = {
    {HandshakeKind::LinkRequest,
     {0x4B, 0x64, 0x4E, 0xE7, 0x19, 0x17, 0x35, 0x72, 0x30, 0x6C, 0xC4, 0x8B, 0xD5, 0x01, 0x18,
      0xC7}},
    {HandshakeKind::LinkAccept,
     {0x86, 0x13, 0x77, 0xB4, 0x7D, 0x96, 0x14, 0x7D, 0x7F, 0x45, 0xBB, 0x0A, 0xD0, 0x66, 0x68,
      0x77}},
    {HandshakeKind::UplinkRequest,
     {0x61, 0x7E, 0xF8, 0x0C, 0xEA, 0xE5, 0xA9, 0x7C, 0xC4, 0x5D, 0x87, 0x1A, 0x15, 0xB0, 0x08,
      0x9C}},
    {HandshakeKind::UplinkAccept,
     {0x69, 0xDB, 0x78, 0x17, 0x52, 0xCA, 0x09, 0x7F, 0x08, 0xFC, 0x1B, 0xBC, 0x68, 0x99, 0xE1,
      0xF1}},
    {HandshakeKind::UplinkRedirect,
     {0xF8, 0x34, 0x20, 0xA1, 0x26, 0xCD, 0xB5, 0x7E, 0xDA, 0x95, 0xB4, 0xD7, 0x34, 0x84, 0xA1,
      0x32}},
    {HandshakeKind::MemberRequest,
     {0x3A, 0x5E, 0xD9, 0x2B, 0x2D, 0x44, 0x88, 0x7B, 0x8B, 0x39, 0x37, 0x4A, 0x1B, 0xC9, 0xBF,
      0xFD}},
    {HandshakeKind::MemberAccept,
     {0xC0, 0x3A, 0x61, 0x81, 0x48, 0xE7, 0x54, 0x7A, 0xCE, 0x16, 0x44, 0xB2, 0x02, 0x94, 0x86,
      0x88}},
};

TEST(HandshakeBlock, GoldenBlocksAreSealedFromFixedBytesAndPassOnlyTheirOwnKind) {
    for (const GoldenBlock& g : kGoldenBlocks) {
        uint8_t b[16];
        // The enum's number goes into each input byte, so renumbering a kind breaks its vector.
        // The cast keeps the low 8 bits: i = 15 with kind value 2 gives 257, stored as 1.
        for (int i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(i * 17 + static_cast<int>(g.kind));
        SealHandshakeBlock(b, g.kind);
        EXPECT_EQ(0, std::memcmp(b, g.bytes, 16)) << static_cast<int>(g.kind);
        for (HandshakeKind other : kKinds) {
            EXPECT_EQ(other == g.kind, CheckHandshakeBlock(other, g.bytes))
                << static_cast<int>(g.kind) << " checked as " << static_cast<int>(other);
        }
    }
}

TEST(HandshakeBlock, FreshBlocksDifferAndPassOnlyTheirKindAndAnyFlippedByteFails) {
    for (HandshakeKind kind : kKinds) {
        uint8_t a[16], b[16];
        BuildHandshakeBlock(a, kind);
        BuildHandshakeBlock(b, kind);
        EXPECT_NE(0, std::memcmp(a, b, 16));
        for (HandshakeKind other : kKinds) EXPECT_EQ(other == kind, CheckHandshakeBlock(other, a));
        for (int i = 0; i < 16; ++i) {
            // A new copy each round keeps the damage to one bit in one byte. Since each of the 16
            // positions must fail, no byte lies outside the check.
            uint8_t c[16];
            std::memcpy(c, a, 16);
            c[i] ^= 0x01;
            EXPECT_FALSE(CheckHandshakeBlock(kind, c)) << "byte " << i;
        }
    }
}

TEST(DatagramToken, GoldenTokenAndFreshTokensPassAndRandomBytesRarelyDo) {
    uint8_t t[6] = {1, 2, 3, 4, 5, 6};
    SealDatagramToken(t);
    const uint8_t golden[6] = {0x0E, 0xE5, 0x8E, 0x4F, 0x59, 0x07};
    EXPECT_EQ(0, std::memcmp(t, golden, 6));
    EXPECT_TRUE(CheckDatagramToken(golden));
    for (int i = 0; i < 6; ++i) {
        uint8_t c[6];
        std::memcpy(c, golden, 6);
        c[i] ^= 0x80;
        EXPECT_FALSE(CheckDatagramToken(c)) << "byte " << i;
    }
    uint8_t fresh[6];
    MakeDatagramToken(fresh);
    EXPECT_TRUE(CheckDatagramToken(fresh));
    // Two check bytes: about one random token in 65536 passes.
    std::mt19937 gen(7);
    int passed = 0;
    for (int n = 0; n < 20000; ++n) {
        uint8_t r[6];
        for (uint8_t& x : r) x = static_cast<uint8_t>(gen());
        passed += CheckDatagramToken(r) ? 1 : 0;
    }
    // 20000 / 65536 is about 0.3 expected hits. The bound of 3 leaves room for chance, and the
    // fixed seed gives the same count on each run.
    EXPECT_LE(passed, 3);
}

TEST(DatagramScramble, GoldenDatagramAndEveryLengthRestoresAllButTheFirstByte) {
    uint8_t d[12] = {0x11, 0x22, 0x33, 0x44, 'A', 'h', 'e', 'l', 'l', 'o', '!', '!'};
    ScrambleDatagram(d, sizeof d);
    const uint8_t golden[12] = {0x15, 0xE7, 0xD8, 0xE6, 0x25, 0xEE,
                                0x5C, 0x9F, 0xAB, 0xEB, 0x25, 0x37};
    EXPECT_EQ(0, std::memcmp(d, golden, sizeof d));
    ASSERT_TRUE(UnscrambleDatagram(d, sizeof d));
    const uint8_t plain[12] = {0x11, 0x22, 0x33, 0x44, 'A', 'h', 'e', 'l', 'l', 'o', '!', '!'};
    // The first byte is left out because unscrambling does not bring it back: it was 0x11 at first
    // and 0x15 once scrambled.
    EXPECT_EQ(0, std::memcmp(d + 1, plain + 1, sizeof d - 1));

    std::mt19937 gen(11);
    for (size_t payload = 1; payload <= 2044; ++payload) {
        std::vector<uint8_t> in(payload + kDatagramHeadSize);
        for (uint8_t& x : in) x = static_cast<uint8_t>(gen());
        std::vector<uint8_t> b = in;
        ScrambleDatagram(b.data(), b.size());
        ASSERT_TRUE(UnscrambleDatagram(b.data(), b.size()));
        ASSERT_EQ(0, std::memcmp(b.data() + 1, in.data() + 1, b.size() - 1)) << payload;
    }
}

TEST(DatagramScramble, DatagramsWithoutPayloadAreNotUnscrambled) {
    uint8_t d[4] = {1, 2, 3, 4};
    EXPECT_FALSE(UnscrambleDatagram(d, 4));
    // A refusal must leave the buffer as it came, so the caller still holds the original bytes.
    EXPECT_EQ(1, d[0]);
    EXPECT_EQ(4, d[3]);
}

TEST(ProtocolTables, PermutationsAreFixedAndTheStreamTransformIsPinned) {
    const uint8_t p0[4] = {0x73, 0x6E, 0xF4, 0x9B};
    const uint8_t p11[4] = {0x85, 0x5F, 0x60, 0x3F};
    EXPECT_EQ(0, std::memcmp(HandshakePermutation(0), p0, 4));
    EXPECT_EQ(0, std::memcmp(HandshakePermutation(11), p11, 4));
    // Index 11 has a table and 12 has none: an index past the end yields null rather than a
    // neighbouring table's bytes.
    EXPECT_EQ(nullptr, HandshakePermutation(12));
    for (int k = 0; k < kHandshakePermutationCount; ++k) {
        // 256 entries can mark 256 slots only if no value occurs twice, so a full array proves
        // that the table is a permutation.
        bool seen[256] = {};
        for (int i = 0; i < 256; ++i) seen[HandshakePermutation(k)[i]] = true;
        for (bool s : seen) ASSERT_TRUE(s) << "table " << k << " is not a permutation";
    }

    TransformTables tables;
    CSocketManager::BuildSubstitutionTables(tables);
    StreamTransform st;
    const uint8_t key[4] = {1, 2, 3, 4};
    st.SetKey(key);
    // The result depends on both key and tables, so a change in either breaks the vector. 0 and
    // 0xFF cover the ends of the byte range.
    uint8_t m[8] = {'T', 'u', 'l', 'g', 'o', 0, 0xFF, 7};
    st.Encipher(m, sizeof m, tables);
    const uint8_t golden[8] = {0x4F, 0x8B, 0x38, 0x72, 0x9C, 0x23, 0x42, 0xB4};
    EXPECT_EQ(0, std::memcmp(m, golden, sizeof m));
}

// One side's receive key is the other's send key, so both can derive their pair from the same
// block.
TEST(SessionKeys, TheAcceptorTakesTheCallersKeysCrosswiseAndFamiliesDiffer) {
    const uint8_t* block = kGoldenBlocks[3].bytes;
    PeerSessionKeys uplink = CallerSessionKeys(PeerConnectionFamily::Uplink, block);
    PeerSessionKeys acceptor = AcceptorSessionKeys(PeerConnectionFamily::Uplink, block);
    EXPECT_EQ(0, std::memcmp(uplink.receive, acceptor.send, 4));
    EXPECT_EQ(0, std::memcmp(uplink.send, acceptor.receive, 4));
    // A pair with equal keys would pass the crosswise checks above even if nothing were crossed,
    // so the two directions must differ.
    EXPECT_NE(0, std::memcmp(uplink.receive, uplink.send, 4));
    PeerSessionKeys link = CallerSessionKeys(PeerConnectionFamily::Link, block);
    PeerSessionKeys member = CallerSessionKeys(PeerConnectionFamily::ChannelMember, block);
    EXPECT_NE(0, std::memcmp(uplink.receive, link.receive, 4));
    EXPECT_NE(0, std::memcmp(link.receive, member.receive, 4));
    // Pinned: receive key of an uplink caller = bytes 13, 1, 4, 10 with 0x17 added to the first.
    const uint8_t expected[4] = {static_cast<uint8_t>(block[13] + 0x17), block[1], block[4],
                                 block[10]};
    // For this block that is 0x99 + 0x17 = 0xB0, then 0xDB, 0x52 and 0x1B.
    EXPECT_EQ(0, std::memcmp(uplink.receive, expected, 4));
}

}  // namespace
