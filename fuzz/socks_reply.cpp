// Proxy replies: every check must stay inside the bytes given and agree with itself as bytes
// arrive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/SocksMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using socks::ReplyCheck;
    if (size == 0) return 0;
    uint8_t which = data[0] % 5;
    const uint8_t* reply = data + 1;
    size_t len = size - 1;
    ReplyCheck previous;
    // Tries each prefix of the reply, from no bytes up to all len of them, as if the rest had not
    // arrived yet.
    for (size_t n = 0; n <= len; ++n) {
        ReplyCheck c;
        switch (which) {
            case 0:
                c = socks::CheckSocks4Reply(reply, n);
                break;
            case 1:
                c = socks::CheckSocks5MethodReply(reply, n, false);
                break;
            case 2:
                c = socks::CheckSocks5MethodReply(reply, n, true);
                break;
            case 3:
                c = socks::CheckSocks5LoginReply(reply, n);
                break;
            default:
                c = socks::CheckSocks5ConnectReply(reply, n);
                break;
        }
        // The meaning of length depends on the kind. When done it lies within the n bytes given;
        // when more is needed it is a total above n, so a caller waiting for it always makes
        // progress. A failure must carry a nonzero slot.
        if (c.kind == ReplyCheck::kDone && c.length > n) abort();
        if (c.kind == ReplyCheck::kNeedMore && c.length <= n) abort();
        if (c.kind == ReplyCheck::kFailed && c.slot == 0) abort();
        // Once decided, more bytes never change the decision.
        if (n > 0 && previous.kind != ReplyCheck::kNeedMore &&
            (c.kind != previous.kind || c.length != previous.length || c.slot != previous.slot))
            abort();
        // Kept for the next, one byte longer prefix: a check done at n = 8 with length 8 must
        // still report 8 at n = 9.
        previous = c;
    }
    return 0;
}
