// The proxy exchange fed a hostile proxy's bytes: it takes no byte past the replies, and the
// pieces the bytes arrive in never change what it sends, how it ends (the proxy's close behind
// them included) or how much it takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/ProxyHandshake.h"

namespace {

struct Run {
    ProxyHandshake::Outcome outcome = ProxyHandshake::Outcome::NeedMore;
    std::vector<uint8_t> sent;
    size_t used = 0;
    int slot = 0;
};

// Feeds the bytes in pieces of at most step bytes (0: as many as the handshake asks for).
Run Drive(const ProxySettings& proxy, const uint8_t* data, size_t size, size_t step) {
    ProxyHandshake h(proxy, 0x0100000A, 6667, "peer.example.org");
    Run run;
    auto take = [&](const ProxyHandshake::Result& r, size_t given) {
        if (r.used > given) abort();
        run.sent.insert(run.sent.end(), r.send.begin(), r.send.end());
        run.used += r.used;
        run.outcome = r.outcome;
        run.slot = r.slot;
        return r.outcome == ProxyHandshake::Outcome::NeedMore;
    };
    if (!take(h.Start(), 0)) return run;
    size_t at = 0;
    while (at < size) {
        size_t n = step != 0 ? step : h.Missing();
        if (n == 0) abort();  // needs more, asks for nothing
        n = std::min(n, size - at);
        bool more = take(h.Feed(data + at, n), n);
        at += n;
        if (!more) break;
    }
    if (run.outcome != ProxyHandshake::Outcome::NeedMore && h.Missing() != 0) abort();
    // The proxy closes behind its last byte: how it ends cannot depend on the pieces either.
    ProxyHandshake::Result closed = h.Closed();
    if (closed.outcome == ProxyHandshake::Outcome::NeedMore || h.Missing() != 0) abort();
    if (run.outcome == ProxyHandshake::Outcome::NeedMore) run.slot = closed.slot;
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    ProxySettings proxy;
    proxy.type = 1 + data[0] % 3;
    if (data[0] & 4) {
        proxy.login = "user";
        proxy.password = "secret";
    }
    size_t step = 1 + data[1] % 16;
    data += 2;
    size -= 2;
    Run whole = Drive(proxy, data, size, size == 0 ? 1 : size);
    for (size_t s : {step, size_t{0}}) {
        Run other = Drive(proxy, data, size, s);
        if (other.outcome != whole.outcome || other.sent != whole.sent || other.slot != whole.slot)
            abort();
        if (whole.outcome == ProxyHandshake::Outcome::Done && other.used != whole.used) abort();
    }
    return 0;
}
