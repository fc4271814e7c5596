#include "net/TransferRequest.h"

#include "core/ByteReader.h"

namespace {
constexpr int kFirstGetReason = 382;
constexpr int kFirstSendReason = 386;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

TransferRequestParse ParseTransferRequest(TransferRequestKind kind, std::string_view text,
                                          bool complete) {
    TransferRequestParse result;
    int first = kind == TransferRequestKind::kGet ? kFirstGetReason : kFirstSendReason;
    // Step 1..5 of the form; missing bytes wait for more while more can come.
    auto fail = [&](int step, bool missing) {
        if (missing && !complete) {
            result.outcome = TransferRequestParse::kNeedMore;
        } else {
            result.outcome = TransferRequestParse::kFailed;
            result.reason = first + step - 1;
        }
        return result;
    };
    ByteReader r(text);
    TransferRequest& request = result.request;
    size_t blank = r.Find(' ');
    if (blank == ByteReader::npos) return fail(1, true);
    std::string_view user = r.Text(blank);
    r.Skip(1);
    if (r.AtEnd()) return fail(2, true);
    if (r.U8() != '"') return fail(2, false);
    // The name runs to the last double quote; without one after the opening quote it is not
    // complete yet.
    size_t close = r.FindLast('"');
    if (close == ByteReader::npos) return fail(3, true);
    std::string_view fileName = r.Text(close);
    r.Skip(1);
    if (r.AtEnd()) return fail(4, true);
    if (r.U8() != ' ') return fail(4, false);
    if (r.AtEnd()) return fail(5, true);
    char c = static_cast<char>(r.Peek());
    if (kind == TransferRequestKind::kGet && c == 'M') {
        request.multiRange = true;
    } else if (IsDigit(c)) {
        for (char d : r.TextWhile([](uint8_t b) { return IsDigit(static_cast<char>(b)); })) {
            uint64_t digit = static_cast<uint64_t>(d - '0');
            request.number = request.number > (UINT64_MAX - digit) / 10
                                 ? UINT64_MAX
                                 : request.number * 10 + digit;
        }
    } else {
        return fail(5, false);
    }
    request.user.assign(user);
    request.fileName.assign(fileName);
    result.outcome = TransferRequestParse::kDone;
    return result;
}
