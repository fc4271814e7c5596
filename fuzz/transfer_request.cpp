// The request line of an incoming "GET" or "SEND": every verdict stays inside the text, agrees
// with itself as bytes arrive, and a parsed request written out again parses the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/TransferRequest.h"

namespace {

void Check(TransferRequestKind kind, std::string_view text, bool complete) {
    TransferRequestParse p = ParseTransferRequest(kind, text, complete);
    int first = kind == TransferRequestKind::kGet ? 382 : 386;
    switch (p.outcome) {
        case TransferRequestParse::kNeedMore:
            if (complete) abort();
            // An answer that waits only for the caller's silence is there when it falls silent.
            if (p.answersWhenComplete &&
                ParseTransferRequest(kind, text, true).outcome == TransferRequestParse::kNeedMore)
                abort();
            break;
        case TransferRequestParse::kFailed:
            if (p.reason < first || p.reason > first + 4) abort();
            break;
        case TransferRequestParse::kDone: {
            const TransferRequest& r = p.request;
            if (r.user.find(' ') != std::string::npos) abort();
            if (r.user.size() + r.fileName.size() + 5 > text.size()) abort();
            if (r.multiRange && (kind != TransferRequestKind::kGet || r.number != 0)) abort();
            std::string again = r.user + " \"" + r.fileName + "\" " +
                                (r.multiRange ? "M" : std::to_string(r.number));
            TransferRequestParse q = ParseTransferRequest(kind, again, true);
            if (q.outcome != TransferRequestParse::kDone || q.request.user != r.user ||
                q.request.fileName != r.fileName || q.request.number != r.number ||
                q.request.multiRange != r.multiRange)
                abort();
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    TransferRequestKind kind =
        (data[0] & 1) ? TransferRequestKind::kSend : TransferRequestKind::kGet;
    bool complete = (data[0] & 2) != 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    Check(kind, text, complete);
    // The user name and the quote after it are decided by the first bytes: once they fail, no
    // later byte mends them.
    TransferRequestParse whole = ParseTransferRequest(kind, text, false);
    int first = kind == TransferRequestKind::kGet ? 382 : 386;
    size_t step = text.size() <= 256 ? 1 : text.size() / 64;
    for (size_t n = 0; n <= text.size(); n += step) {
        std::string_view prefix = text.substr(0, n);
        Check(kind, prefix, false);
        TransferRequestParse p = ParseTransferRequest(kind, prefix, false);
        if (p.outcome == TransferRequestParse::kFailed && p.reason <= first + 1 &&
            (whole.outcome != TransferRequestParse::kFailed || whole.reason != p.reason))
            abort();
    }
    return 0;
}
