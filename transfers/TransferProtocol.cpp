/*
 * Turns request lines, numbers and range records into wire bytes and reads range records back,
 * without keeping state; the three line formatters share one builder and differ only in the last
 * field.
 */
#include "transfers/TransferProtocol.h"

#include <charconv>
#include <cstring>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"

namespace xfer {
namespace {

// "<own name> \"<file>\" <number field>", cut to what a reader takes in one read.
std::string RequestLine(std::string_view ownName, std::string_view file, std::string_view field) {
    std::string line;
    // The 4 covers two spaces and two quotes.
    line.reserve(ownName.size() + file.size() + field.size() + 4);
    line.append(ownName).append(" \"").append(file).append("\" ").append(field);
    // The cut drops bytes from the end, so an overlong name costs the number field first.
    if (line.size() > kRequestLineMax) line.resize(kRequestLineMax);
    return line;
}

}  // namespace

void AppendRange(std::string& out, const RangeRecord& record) {
    TextWriter writer(out);
    writer.U32Le(record.start);
    writer.U32Le(record.end);
}

void EncodeRange(const RangeRecord& record, uint8_t out[kRangeRecordSize]) {
    std::string bytes;
    AppendRange(bytes, record);
    // Relies on AppendRange writing exactly two 4-byte fields; a start of 1024 becomes 00 04 00
    // 00.
    memcpy(out, bytes.data(), kRangeRecordSize);
}

RangeRecord DecodeRange(const uint8_t in[kRangeRecordSize]) {
    ByteReader reader(in, kRangeRecordSize);
    RangeRecord record;
    // Reads advance the reader, so start must come before end, as AppendRange writes them.
    record.start = reader.U32Le();
    record.end = reader.U32Le();
    return record;
}

bool IsGreetingByte(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

std::string FormatNumber(uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion always fits; no terminator is
    // written, hence the length from result.ptr.
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    return std::string(digits, result.ptr);
}

std::string FormatGetLine(std::string_view ownName, std::string_view file, uint64_t offset) {
    return RequestLine(ownName, file, FormatNumber(offset));
}

std::string FormatRangesGetLine(std::string_view ownName, std::string_view file) {
    // A single char has no terminator, so the view needs its length of 1.
    return RequestLine(ownName, file, std::string_view(&kRangesMark, 1));
}

std::string FormatSendLine(std::string_view ownName, std::string_view file, uint64_t size) {
    return RequestLine(ownName, file, FormatNumber(size));
}

}  // namespace xfer
