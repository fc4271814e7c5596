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
    // Missing: the step's byte has not come yet. Undoable: the byte is there, but a later double
    // quote would end the name further on and give the step other bytes. Final: nothing that
    // follows changes the step. Only a complete text fails on the first two.
    enum How { kMissing, kUndoable, kFinal };
    auto fail = [&](int step, How how) {
        if (how != kFinal && !complete) {
            result.outcome = TransferRequestParse::kNeedMore;
            result.answersWhenComplete = how == kUndoable;
        } else {
            result.outcome = TransferRequestParse::kFailed;
            result.reason = first + step - 1;
        }
        return result;
    };
    ByteReader r(text);
    TransferRequest& request = result.request;
    size_t blank = r.Find(' ');
    if (blank == ByteReader::npos) return fail(1, kMissing);
    std::string_view user = r.Text(blank);
    r.Skip(1);
    if (r.AtEnd()) return fail(2, kMissing);
    if (r.U8() != '"') return fail(2, kFinal);
    size_t close = r.FindLast('"');
    if (close == ByteReader::npos) return fail(3, kMissing);
    std::string_view fileName = r.Text(close);
    r.Skip(1);
    if (r.AtEnd()) return fail(4, kMissing);
    if (r.U8() != ' ') return fail(4, kUndoable);
    if (r.AtEnd()) return fail(5, kMissing);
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
        return fail(5, kUndoable);
    }
    request.user.assign(user);
    request.fileName.assign(fileName);
    // Digits up to the end: the next read may bring more of the number.
    bool numberMayGrow = !request.multiRange && r.AtEnd() && !complete;
    result.outcome = numberMayGrow ? TransferRequestParse::kNeedMore : TransferRequestParse::kDone;
    result.answersWhenComplete = numberMayGrow;
    return result;
}
