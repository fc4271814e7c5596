#include "net/TransferRequest.h"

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
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return fail(1, true);
    if (blank + 1 >= text.size()) return fail(2, true);
    if (text[blank + 1] != '"') return fail(2, false);
    size_t close = text.rfind('"');
    if (close == blank + 1) return fail(3, true);
    if (close + 1 >= text.size()) return fail(4, true);
    if (text[close + 1] != ' ') return fail(4, false);
    if (close + 2 >= text.size()) return fail(5, true);
    char c = text[close + 2];
    TransferRequest& r = result.request;
    if (kind == TransferRequestKind::kGet && c == 'M') {
        r.multiRange = true;
    } else if (IsDigit(c)) {
        for (size_t i = close + 2; i < text.size() && IsDigit(text[i]); ++i) {
            uint64_t digit = static_cast<uint64_t>(text[i] - '0');
            r.number = r.number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : r.number * 10 + digit;
        }
    } else {
        return fail(5, false);
    }
    r.user.assign(text.substr(0, blank));
    r.fileName.assign(text.substr(blank + 2, close - blank - 2));
    result.outcome = TransferRequestParse::kDone;
    return result;
}
