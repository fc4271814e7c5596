/*
 * Writes search results and browse pages into their wire layout and parses them back. One
 * hand-written datagram is the reference: the writer must produce it, the parser must read it, and
 * slices of it serve as browse entries and as truncated input. The slices use fixed offsets, so a
 * change to the sample file or its owner text has to be carried through them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ByteWriter.h"
#include "core/IncompleteName.h"
#include "net/BrowseEntry.h"
#include "net/SearchResult.h"
#include "peernet/PeerNetEngine.h"
#include "peernet/ResultDatagram.h"

namespace {

// Sixteen different bytes, so a hash read or written one place off does not compare equal.
ContentHash SampleHash() {
    ContentHash h{};
    for (int i = 0; i < 16; ++i) h.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    return h;
}

ResultFile Mp3File() {
    ResultFile f;
    f.name = "Music\\Song.mp3";
    f.hash = SampleHash();
    f.size = 0x00112233;
    f.available = 0x00112233;
    f.hasMedia = true;
    f.bitrate = 192;
    f.sampleRate = 44100;
    f.duration = 245;
    return f;
}

// IP 192.168.1.9 as it lies in memory, user "alice_7", availability text.
std::vector<uint8_t> OwnerInfo() {
    // Four raw address bytes come first, then two texts that each end in a NUL, 4 + 8 + 17 = 29
    // bytes in all.
    std::vector<uint8_t> info{192, 168, 1, 9};
    ByteWriter w(info);
    w.CText("alice_7");
    w.CText("2 of 3 available");
    return info;
}

// Numbers are little-endian: 44100 = 0xAC44 goes out as 44 AC 00 00. The media block's first byte,
// 11, counts what follows it: the tag, 2 bytes of bitrate and 4 each of sample rate and duration.
// In all 5 + 15 + 16 + 8 + 12 + 1 + 29 = 86 bytes.
const std::vector<uint8_t> kMp3Datagram = {
    'N',  0x78, 0x56, 0x34, 0x12,  // routed id
    'M',  'u',  's',  'i',  'c',  '\\', 'S',  'o',  'n',  'g',  '.',  'm',  'p',  '3',  0,  // name
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE,
    0xAF,                    // hash
    0x33, 0x22, 0x11, 0x00,  // size
    0x33, 0x22, 0x11, 0x00,  // available
    11,   'M',  192,  0,     // media block: bitrate,
    0x44, 0xAC, 0,    0,     // sample rate,
    245,  0,    0,    0,     // duration
    0x03,                    // connection type, low byte
    192,  168,  1,    9,     // owner IP
    'a',  'l',  'i',  'c',  'e',  '_',  '7',  0,    '2',  ' ',  'o',  'f',  ' ',  '3',  ' ',
    'a',  'v',  'a',  'i',  'l',  'a',  'b',  'l',  'e',  0,
};

TEST(ResultDatagram, WritesTheFixedLayout) {
    std::vector<uint8_t> out{9, 9, 9};  // whatever was there goes
    const std::vector<uint8_t> info = OwnerInfo();
    // 0x0103 has a high byte to show that only the low one, 0x03, is sent.
    WriteResultDatagram(out, 0x12345678, Mp3File(), 0x0103, info.data(), info.size());
    EXPECT_EQ(out, kMp3Datagram);

    // A file without media numbers has the one-byte block.
    ResultFile txt = Mp3File();
    txt.name = "a.txt";
    txt.hasMedia = false;
    // A null owner pointer with length 0 adds nothing, so the datagram ends with the connection
    // type.
    WriteResultDatagram(out, 1, txt, 8, nullptr, 0);
    const std::vector<uint8_t> expected = {
        'N',  1,    0,    0,    0,    'a',  '.',  't',  'x',  't',  0,    0xA0, 0xA1,
        0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE,
        0xAF, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0,    8};
    EXPECT_EQ(out, expected);
}

TEST(ResultDatagram, BrowsePageIsHeadNumberAndFile) {
    std::vector<uint8_t> out;
    const uint8_t head[3] = {'L', 'D', 7};
    WriteBrowsePage(out, head, sizeof head, 0x0102, Mp3File());
    std::vector<uint8_t> expected{'L', 'D', 7, 0x02, 0x01};
    // The file part is that of the result datagram, without the owner.
    expected.insert(expected.end(), kMp3Datagram.begin() + 5, kMp3Datagram.end() - 1 - 4 - 25);
    // The slice drops 5 bytes in front and 1 + 4 + 25 behind: connection type, address and the two
    // texts. 86 - 35 leaves 51.
    EXPECT_EQ(out, expected);

    std::unique_ptr<BrowseEntry> e = ParseBrowseEntry(out.data() + 5, out.size() - 5);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->path, "Music\\Song.mp3");
    EXPECT_EQ(std::memcmp(e->contentHash.bytes, SampleHash().bytes, 16), 0);
    EXPECT_EQ(e->size, 0x00112233u);
    EXPECT_EQ(e->available, 0x00112233u);
    EXPECT_EQ(e->bitrate, 192);
    EXPECT_EQ(e->sampleRate, 44100u);
    EXPECT_EQ(e->duration, 245u);
}

TEST(ResultDatagram, ParsedBackEqualsWhatWasWritten) {
    // Differs from the address inside the datagram, so the checks below can tell which fields come
    // from the payload and which from the sender.
    constexpr uint32_t kSender = 0x0100007F;
    const std::unique_ptr<SearchResult> r =
        ParseResultDatagram(kMp3Datagram.data(), kMp3Datagram.size(), kSender, 6257);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "Music\\Song.mp3");  // complete: the path itself
    EXPECT_EQ(r->Name(), "Song.mp3");
    EXPECT_EQ(std::memcmp(r->contentHash.bytes, SampleHash().bytes, 16), 0);
    EXPECT_EQ(r->size, 0x00112233u);
    EXPECT_EQ(r->availableSize, 0x00112233u);
    EXPECT_EQ(r->bitrate, 192);
    EXPECT_EQ(r->frequency, 44100u);
    EXPECT_EQ(r->duration, 245u);
    EXPECT_EQ(r->connectionClass, 3);
    const uint8_t ip[4] = {192, 168, 1, 9};
    uint32_t ipNet;
    // Copied as bytes so that the comparison is in memory order, whatever the host's byte order.
    std::memcpy(&ipNet, ip, 4);
    EXPECT_EQ(r->address, ipNet);
    EXPECT_EQ(r->user, "alice_7");
    EXPECT_EQ(r->availabilityText, "2 of 3 available");
    EXPECT_EQ(r->network, FormatUserAddress(kSender, 6257));
    EXPECT_EQ(ResultRoutedId(kMp3Datagram.data(), kMp3Datagram.size()), 0x12345678u);
    // The id ends with the fifth byte, so 4 bytes are too few and the answer is 0.
    EXPECT_EQ(ResultRoutedId(kMp3Datagram.data(), 4), 0u);
}

TEST(ResultDatagram, PartialFileGetsItsIncompleteName) {
    ResultFile f = Mp3File();
    f.available = 1000;
    std::vector<uint8_t> out;
    const std::vector<uint8_t> info = OwnerInfo();
    WriteResultDatagram(out, 1, f, 3, info.data(), info.size());
    std::unique_ptr<SearchResult> r = ParseResultDatagram(out.data(), out.size(), 1, 2);
    ASSERT_TRUE(r);
    // The parser makes this name itself from the received fields; the datagram carries the plain
    // path.
    EXPECT_EQ(r->path,
              MakeIncompleteName("Music\\Song.mp3", f.hash, f.size, 1000, 192, 44100, 245));
    EXPECT_NE(r->path, "Music\\Song.mp3");
    EXPECT_EQ(r->availableSize, 1000u);
}

// Every part must lie inside the bytes given: each shorter prefix is refused, and so is a text
// whose NUL lies just past the end.
TEST(ResultDatagram, CutOffDatagramsAndEntriesAreRefused) {
    for (size_t n = 0; n < kMp3Datagram.size(); ++n) {
        std::vector<uint8_t> cut(kMp3Datagram.begin(), kMp3Datagram.begin() + n);
        cut.push_back(0);  // a NUL past the end is no licence to read on
        EXPECT_FALSE(ParseResultDatagram(cut.data(), n, 1, 2)) << n;
    }
    const std::vector<uint8_t> entry(kMp3Datagram.begin() + 5, kMp3Datagram.end() - 1 - 4 - 25);
    for (size_t n = 0; n < entry.size(); ++n) {
        std::vector<uint8_t> cut(entry.begin(), entry.begin() + n);
        cut.push_back(0);
        EXPECT_FALSE(ParseBrowseEntry(cut.data(), n)) << n;
    }
    // The uncut entry parses, so the refusals above came from the cut alone.
    EXPECT_TRUE(ParseBrowseEntry(entry.data(), entry.size()));
}

TEST(ResultDatagram, OtherExtensionBlocksAreSkippedWithDefaults) {
    struct Case {
        std::vector<uint8_t> block;
        bool ok;
        uint16_t bitrate;
    };
    // Media numbers are taken only from a block of length 11 tagged 'M'; one with a different tag
    // or length is stepped over by its length byte. The 200 case has just 10 bytes after that
    // byte, so the whole datagram is refused.
    const Case cases[] = {
        {{0}, true, kDefaultResultBitrate},
        {{3, 'X', 1, 2}, true, kDefaultResultBitrate},
        {{11, 'Q', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, kDefaultResultBitrate},
        {{11, 'M', 64, 0, 1, 2, 3, 4, 5, 6, 7, 8}, true, 64},
        {{12, 'M', 64, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true, kDefaultResultBitrate},
        {{200, 'M'}, false, 0},  // runs past the end
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> d{'N', 1, 0, 0, 0, 'a', '.', 'x', 0};
        d.insert(d.end(), 24, 0x11);  // hash, size, available
        d.insert(d.end(), c.block.begin(), c.block.end());
        d.push_back(0xF7);  // only the low 4 bits are the connection type
        d.insert(d.end(), {1, 2, 3, 4, 'u', 0, 'a', 0});
        std::unique_ptr<SearchResult> r = ParseResultDatagram(d.data(), d.size(), 1, 2);
        ASSERT_EQ(r != nullptr, c.ok) << int{c.block[0]};
        if (!r) continue;
        EXPECT_EQ(r->bitrate, c.bitrate);
        EXPECT_EQ(r->connectionClass, 7);
        // Read from behind the block, so it comes out right only if the parser moved on by exactly
        // the block's length.
        EXPECT_EQ(r->user, "u");
        if (c.bitrate == kDefaultResultBitrate) {
            EXPECT_EQ(r->frequency, kDefaultResultSampleRate);
            EXPECT_EQ(r->duration, kDefaultResultDuration);
        }
    }
}

}  // namespace
