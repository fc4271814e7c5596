#pragma once
// The bytes of a file-transfer connection that both sides share: the texts of the negotiation
// and the 8-byte range records of segmented transfers. Texts travel without terminator: each
// ends where its one send ends. Offsets and sizes in texts are unsigned decimal, 64 bits wide;
// range records hold 32-bit little-endian offsets, so segmented transfers only serve files
// below kMaxSegmentedSize.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xfer {

inline constexpr std::string_view kGet = "GET";
inline constexpr std::string_view kSend = "SEND";
inline constexpr std::string_view kInvalidRequest = "INVALID REQUEST";
// The number field of a segmented request and the push reply of a segmented download.
inline constexpr char kRangesMark = 'M';

inline constexpr size_t kRequestLineMax = 2048;
inline constexpr size_t kGreetingReadMax = 1024;
inline constexpr size_t kDataBuffer = 4096;
inline constexpr size_t kRangeRecordSize = 8;
inline constexpr size_t kMaxOutstandingRanges = 512;
inline constexpr size_t kRangeIssueLimit = 500;
inline constexpr uint32_t kRangePiece = 2040;
inline constexpr uint32_t kRangeOverlap = 32;
// Ranges starting above this are moved back by the overlap.
inline constexpr uint32_t kOverlapFrom = 1024;
// Files of this size or more run as one plain stream.
inline constexpr uint64_t kMaxSegmentedSize = 0xFFFFFFFEull;

struct RangeRecord {
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const RangeRecord&) const = default;
};
// {0, 0}: forget every request queued so far.
inline constexpr RangeRecord kForgetRanges{0, 0};
// The downloader has nothing left to ask for.
inline constexpr RangeRecord kNothingLeft{0xFFFFFFFEu, 0xFFFFFFFEu};

void EncodeRange(const RangeRecord& record, uint8_t out[kRangeRecordSize]);
void AppendRange(std::string& out, const RangeRecord& record);
RangeRecord DecodeRange(const uint8_t in[kRangeRecordSize]);

// True for the first byte of a greeting: '0' to '9'.
bool IsGreetingByte(uint8_t byte);

// The request lines after "GET" and "SEND", each cut at kRequestLineMax (what the reader takes).
// "<own name> \"<file>\" <offset>" of a plain GET.
std::string FormatGetLine(std::string_view ownName, std::string_view file, uint64_t offset);
// "<own name> \"<file>\" M" of a segmented GET.
std::string FormatRangesGetLine(std::string_view ownName, std::string_view file);
// "<own name> \"<file>\" <size>" of a push.
std::string FormatSendLine(std::string_view ownName, std::string_view file, uint64_t size);
// A size or offset text: unsigned decimal.
std::string FormatNumber(uint64_t value);

}  // namespace xfer
