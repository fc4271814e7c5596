// A redirect answer from a hostile primary: the records it yields never depend on the pieces
// the bytes arrive in, are whole records only, never more than twenty, and a second read of the
// same answer through the caller's opening gives the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "peernet/PeerHandshake.h"
#include "peernet/Redirect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t step = 1 + data[0] % 29;
    ++data;
    --size;

    RedirectDecoder whole;
    std::vector<HostRecord> wholeRecords;
    bool ok = whole.Feed(data, size, wholeRecords);
    if (wholeRecords.size() > kMaxRedirectRecords) abort();
    if (ok) {
        size_t expected =
            size < kRedirectHeadSize ? 0 : (size - kRedirectHeadSize) / kHostRecordSize;
        if (expected > kMaxRedirectRecords) expected = kMaxRedirectRecords;
        if (wholeRecords.size() != expected) abort();
    } else if (!wholeRecords.empty() || whole.Missing() != 0) {
        abort();
    }

    RedirectDecoder pieces;
    std::vector<HostRecord> pieceRecords;
    bool piecesOk = true;
    for (size_t at = 0; at < size; at += step) {
        size_t n = step < size - at ? step : size - at;
        piecesOk = pieces.Feed(data + at, n, pieceRecords) && piecesOk;
    }
    if (piecesOk != ok || pieceRecords != wholeRecords) abort();

    // The same bytes behind a greeting, through an uplink's opening.
    PeerHandshake h(PeerConnectionFamily::Uplink);
    const uint8_t greeting = '1';
    h.Feed(&greeting, 1);
    std::vector<HostRecord> opened;
    for (size_t at = 0; at < size && h.Missing() != 0; at += step) {
        size_t n = step < size - at ? step : size - at;
        PeerHandshake::Result r = h.Feed(data + at, n);
        if (r.used > n) abort();
        opened.insert(opened.end(), r.records.begin(), r.records.end());
    }
    if (h.State() == PeerHandshake::Outcome::Redirect && opened != wholeRecords) abort();
    return 0;
}
