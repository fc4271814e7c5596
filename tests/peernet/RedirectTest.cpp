/*
 * Encodes host records for a redirect answer and decodes them again, under a key that both sides
 * advance record by record. The tests pin the bytes and the final key, run both keys in step, feed
 * the decoder cut and split input, and check its limits. Record order matters throughout, since
 * each record is coded under the key its predecessor left.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "peernet/Redirect.h"

namespace {

std::vector<HostRecord> SampleRecords(size_t n) {
    std::vector<HostRecord> v;
    for (size_t i = 0; i < n; ++i) {
        HostRecord r;
        // Spreads the addresses over several bytes and stores them in network order: i = 2 gives
        // 15839 = 0x3DDF, so 10.0.61.223.
        r.ip = htonl(0x0A000000u + static_cast<uint32_t>(i * 7919 + 1));
        r.udpPort = static_cast<uint16_t>(7000 + i);
        r.tcpPort = static_cast<uint16_t>(0xFF00 + i);
        r.linkCapacity = static_cast<uint8_t>(i % 5);
        r.secondaryCapacity = static_cast<uint8_t>(255 - i);
        r.ageSeconds = static_cast<uint16_t>(i * 1000);
        v.push_back(r);
    }
    return v;
}

constexpr uint8_t kKey[kRedirectKeySize] = {0x5A, 0x13, 0xC7, 0x00, 0xFF, 0x81,
                                            0x2E, 0x9B, 0x44, 0xD0, 0x7F, 0x36};

// The golden vector is the protocol: a change here is a break with every earlier build.
TEST(Redirect, GoldenRecordsUnderAFixedKey) {
    HostRecord a;
    a.ip = inet_addr("127.0.1.9");
    a.udpPort = 7940;
    a.tcpPort = 7950;
    a.linkCapacity = 3;
    a.secondaryCapacity = 2;
    a.ageSeconds = 0x0102;
    HostRecord b = a;
    b.ip = inet_addr("192.168.200.1");
    b.udpPort = 1;
    b.tcpPort = 65535;
    // Encoding a record changes the key it is given, so the constant is copied first.
    uint8_t key[kRedirectKeySize];
    std::memcpy(key, kKey, sizeof key);
    uint8_t sent[2][kHostRecordSize];
    EncodeRedirectRecord(key, a, sent[0]);
    EncodeRedirectRecord(key, b, sent[1]);
    const uint8_t golden[2][kHostRecordSize] = {
        {0xD9, 0x13, 0xC6, 0x09, 0xFB, 0x9E, 0x20, 0xBA, 0x47, 0xD2, 0x81, 0x37},
        {0x7A, 0xBE, 0x47, 0x24, 0x89, 0xF4, 0x4A, 0xCB, 0xAD, 0xD2, 0x70, 0x76},
    };
    const uint8_t goldenKey[kRedirectKeySize] = {0xB0, 0x22, 0xC5, 0xAC, 0x0F, 0xAF,
                                                 0xC2, 0xEF, 0x01, 0xD0, 0xF9, 0xB5};
    EXPECT_EQ(0, std::memcmp(sent, golden, sizeof golden));
    // The key after two records is pinned too: a wrong advance after the last record would not
    // show in the bytes sent.
    EXPECT_EQ(0, std::memcmp(key, goldenKey, sizeof key));
}

TEST(Redirect, DecodingWithTheSameStartingKeyRestoresRecordsAndEndsOnTheSameKey) {
    uint8_t sendKey[kRedirectKeySize], receiveKey[kRedirectKeySize];
    std::memcpy(sendKey, kKey, sizeof sendKey);
    std::memcpy(receiveKey, kKey, sizeof receiveKey);
    std::vector<HostRecord> records = SampleRecords(20);
    for (const HostRecord& r : records) {
        uint8_t wire[kHostRecordSize];
        EncodeRedirectRecord(sendKey, r, wire);
        EXPECT_EQ(DecodeRedirectRecord(receiveKey, wire), r);
        // Compared after each record, so a key that drifts is caught where it starts rather than
        // at a later garbled record.
        EXPECT_EQ(0, std::memcmp(sendKey, receiveKey, sizeof sendKey));
    }
    // The key moves on from the bytes sent: the same record twice goes out differently.
    uint8_t first[kHostRecordSize], second[kHostRecordSize];
    EncodeRedirectRecord(sendKey, records[0], first);
    EncodeRedirectRecord(sendKey, records[0], second);
    EXPECT_NE(0, std::memcmp(first, second, sizeof first));
}

TEST(Redirect, AnAnswerCutAnywhereYieldsOnlyItsWholeRecords) {
    std::vector<HostRecord> records = SampleRecords(3);
    std::vector<uint8_t> wire = EncodeRedirect(kKey, records);
    ASSERT_EQ(wire.size(), kRedirectHeadSize + 3 * kHostRecordSize);
    ASSERT_TRUE(CheckHandshakeBlock(HandshakeKind::UplinkRedirect, wire.data()));
    // The starting key travels in the answer itself, right after the handshake block, so the
    // decoder needs nothing else to begin.
    EXPECT_EQ(0, std::memcmp(wire.data() + kHandshakeBlockSize, kKey, kRedirectKeySize));
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        // The cut stands for the primary's close; the bytes come in two pieces split at every
        // point before it.
        for (size_t split : {size_t{0}, cut / 2, cut}) {
            RedirectDecoder d;
            std::vector<HostRecord> got;
            EXPECT_TRUE(d.Feed(wire.data(), split, got));
            EXPECT_TRUE(d.Feed(wire.data() + split, cut - split, got));
            // A cut inside the head gives nothing; 13 bytes past it give 13 / 12 = 1 record, and
            // the odd byte yields none.
            size_t whole =
                cut < kRedirectHeadSize ? 0 : (cut - kRedirectHeadSize) / kHostRecordSize;
            // Must stop here on a mismatch, because std::equal below walks records for as many
            // steps as got is long.
            ASSERT_EQ(got.size(), whole) << "cut at " << cut;
            EXPECT_EQ(d.RecordCount(), whole);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), records.begin()));
        }
    }
}

TEST(Redirect, OnlyARedirectBlockStartsItAndTwentyRecordsEndIt) {
    std::vector<uint8_t> wire = EncodeRedirect(kKey, SampleRecords(25));
    ASSERT_EQ(wire.size(), kRedirectHeadSize + kMaxRedirectRecords * kHostRecordSize);

    // A primary that sends more is not believed beyond the twentieth.
    wire.resize(wire.size() + 5 * kHostRecordSize, 0x41);
    RedirectDecoder d;
    std::vector<HostRecord> got;
    // Surplus bytes are ignored, not treated as an error: Feed still returns true.
    EXPECT_TRUE(d.Feed(wire.data(), wire.size(), got));
    EXPECT_EQ(got.size(), kMaxRedirectRecords);
    EXPECT_EQ(d.Missing(), 0u);

    for (HandshakeKind kind :
         {HandshakeKind::UplinkAccept, HandshakeKind::UplinkRequest, HandshakeKind::LinkAccept}) {
        std::vector<uint8_t> other = wire;
        // Only the block at the front is replaced; key and records stay as they were, so the kind
        // alone decides the refusal.
        BuildHandshakeBlock(other.data(), kind);
        RedirectDecoder bad;
        std::vector<HostRecord> none;
        EXPECT_FALSE(bad.Feed(other.data(), other.size(), none));
        EXPECT_TRUE(bad.Failed());
        EXPECT_TRUE(none.empty());
        // Missing is 0 both when the answer is complete and after a refusal, so it cannot tell the
        // two apart; Failed does.
        EXPECT_EQ(bad.Missing(), 0u);
    }
}

}  // namespace
