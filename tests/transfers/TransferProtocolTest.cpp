/*
 * Checks the text and binary forms that two peers exchange when a file transfer starts: request
 * lines, eight-byte range records and the greeting digit. Request lines are built by the
 * formatters and then handed to ParseTransferRequest, so the writing and the reading side are held
 * to one format. Range records make the same round trip, out through EncodeRange or AppendRange
 * and back through DecodeRange. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/TransferRequest.h"
#include "transfers/TransferProtocol.h"

namespace {

using xfer::RangeRecord;

// Built from an iterator pair rather than a C string, so zero bytes are kept: Bytes({0, 0}) has
// length 2.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(TransferProtocol, NumbersAreUnsignedDecimal) {
    // The values sit where a narrower or signed type would go wrong: 2147483648 is one past the
    // signed 32-bit maximum, 4294967296 one past the unsigned one, and the last is the largest
    // 64-bit value.
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "0"},
        {9, "9"},
        {10, "10"},
        {2147483648u, "2147483648"},
        {3000000000u, "3000000000"},
        {0xFFFFFFFFu, "4294967295"},
        {0x100000000u, "4294967296"},
        {5ULL << 30, "5368709120"},
        {UINT64_MAX, "18446744073709551615"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(xfer::FormatNumber(value), text) << value;
}

// Each line as bytes, and as the accepting side's reader takes it back.
TEST(TransferProtocol, RequestLinesReadBackByTheNegotiator) {
    enum class Kind { kGet, kRanges, kSend };
    struct Case {
        Kind kind;
        std::string name, file;
        uint64_t number;
        std::string line;
    };
    // The number is 0 for a ranges request because its line carries M where the offset would
    // stand. Quotes inside a file name are not escaped, so the reader has to treat the last quote
    // as the closing one.
    const Case cases[] = {
        {Kind::kGet, "me", "song.mp3", 0, "me \"song.mp3\" 0"},
        {Kind::kGet, "me", "Music\\A Band\\tune.mp3", 4096, "me \"Music\\A Band\\tune.mp3\" 4096"},
        {Kind::kGet, "me", "big.iso", 3000000000u, "me \"big.iso\" 3000000000"},
        {Kind::kGet, "me", "big.iso", (5ULL << 30) - 4096, "me \"big.iso\" 5368705024"},
        {Kind::kGet, "me", "say \"hi\".txt", 7, "me \"say \"hi\".txt\" 7"},  // to the last quote
        {Kind::kRanges, "me", "song.mp3", 0, "me \"song.mp3\" M"},
        {Kind::kRanges, "Tulgo-x", "a b", 0, "Tulgo-x \"a b\" M"},
        {Kind::kSend, "up", "song.mp3", 3000000, "up \"song.mp3\" 3000000"},
        {Kind::kSend, "up", "big.iso", 5ULL << 30, "up \"big.iso\" 5368709120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line =
            c.kind == Kind::kGet      ? xfer::FormatGetLine(c.name, c.file, c.number)
            : c.kind == Kind::kRanges ? xfer::FormatRangesGetLine(c.name, c.file)
                                      : xfer::FormatSendLine(c.name, c.file, c.number);
        EXPECT_EQ(line, c.line);
        const TransferRequestParse parsed = ParseTransferRequest(
            c.kind == Kind::kSend ? TransferRequestKind::kSend : TransferRequestKind::kGet, line,
            true);
        ASSERT_EQ(parsed.outcome, TransferRequestParse::kDone);
        EXPECT_EQ(parsed.request.user, c.name);
        EXPECT_EQ(parsed.request.fileName, c.file);
        EXPECT_EQ(parsed.request.multiRange, c.kind == Kind::kRanges);
        // A ranges line has no number to read back.
        if (c.kind != Kind::kRanges) {
            EXPECT_EQ(parsed.request.number, c.number);
        }
    }
}

TEST(TransferProtocol, RequestLinesStopAtTheReadersLimit) {
    // Long enough to push all three lines past the limit, so each formatter has to cut its line to
    // exactly kRequestLineMax and keep the front.
    const std::string file(3000, 'f');
    for (const std::string& line :
         {xfer::FormatGetLine("me", file, 12), xfer::FormatRangesGetLine("me", file),
          xfer::FormatSendLine("me", file, 12)}) {
        EXPECT_EQ(line.size(), xfer::kRequestLineMax);
        EXPECT_EQ(line.substr(0, 5), "me \"f");
    }
    // One that just fits stays whole.
    const std::string fits(xfer::kRequestLineMax - 7, 'f');
    // The 7 characters left for the rest of the line are "me", two spaces, two quotes and the
    // digit 9.
    EXPECT_EQ(xfer::FormatGetLine("me", fits, 9), "me \"" + fits + "\" 9");
}

TEST(TransferProtocol, RangeRecordsAreLittleEndianPairs) {
    struct Case {
        RangeRecord record;
        std::string bytes;
    };
    // The lowest byte comes first: 2040 is 0x7F8 and becomes F8 07 00 00, 3088 is 0xC10 and
    // becomes 10 0C 00 00.
    const Case cases[] = {
        {xfer::kForgetRanges, Bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        {xfer::kNothingLeft, Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF})},
        {{0, 2040}, Bytes({0, 0, 0, 0, 0xF8, 0x07, 0, 0})},
        {{1016, 3088}, Bytes({0xF8, 0x03, 0, 0, 0x10, 0x0C, 0, 0})},
        {{0x12345678, 0x9ABCDEF0}, Bytes({0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A})},
        {{0xFFFFFFFF, 0}, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})},
    };
    EXPECT_EQ(xfer::kForgetRanges, (RangeRecord{0, 0}));
    EXPECT_EQ(xfer::kNothingLeft, (RangeRecord{0xFFFFFFFE, 0xFFFFFFFE}));
    // Starts non-empty, so an AppendRange that replaced the string instead of adding to it would
    // be noticed.
    std::string stream = "x";
    std::string expectedStream = "x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.start);
        uint8_t encoded[xfer::kRangeRecordSize];
        xfer::EncodeRange(c.record, encoded);
        EXPECT_EQ(std::string(encoded, encoded + sizeof(encoded)), c.bytes);
        EXPECT_EQ(xfer::DecodeRange(encoded), c.record);
        xfer::AppendRange(stream, c.record);
        expectedStream += c.bytes;
    }
    EXPECT_EQ(stream, expectedStream) << "records follow one another behind what was there";
}

// The reader judges nothing: any 8 bytes are a start and an end, and encode back to themselves.
TEST(TransferProtocol, AnyEightBytesDecode) {
    const std::vector<std::string> inputs = {
        Bytes({1, 2, 3, 4, 5, 6, 7, 8}),
        Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        Bytes({0x80, 0, 0, 0, 0, 0, 0, 0x80}),
        Bytes({0x10, 0, 0, 0, 0x08, 0, 0, 0}),  // end below start
        std::string("GET me \"", 8),            // text where a header was due
    };
    for (const std::string& in : inputs) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
        const RangeRecord record = xfer::DecodeRange(bytes);
        // Each byte is widened to uint32_t before its shift. Left as uint8_t it would be promoted
        // to int, where 0x80 << 24 does not fit.
        EXPECT_EQ(record.start, uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                    uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
        EXPECT_EQ(record.end, uint32_t{bytes[4]} | uint32_t{bytes[5]} << 8 |
                                  uint32_t{bytes[6]} << 16 | uint32_t{bytes[7]} << 24);
        std::string back;
        xfer::AppendRange(back, record);
        EXPECT_EQ(back, in);
    }
}

TEST(TransferProtocol, GreetingIsOneDigit) {
    // Counts in int because a uint8_t counter would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(xfer::IsGreetingByte(static_cast<uint8_t>(b)), b >= '0' && b <= '9') << b;
}

}  // namespace
