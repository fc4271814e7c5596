// The cache host's datagrams from a few sources, as they arrive (scrambled) or as payloads, with
// confirmations and reports built on what the service last sent to that source (so the exchanges
// are reached past their tokens) and steps of the clock. Every datagram is answered at most once,
// only to its own source; a first answer is at most ten bytes longer than its request; no answer
// passes the longest there is; every table stays within its bound.
//
// Input: byte 0 bit 0 keeps loopback records; then pieces (FuzzPieces, clock steps of 100 ms),
// each: an operation byte, a source byte, the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzPieces.h"
#include "platform/Clock.h"
#include "servers/cachehost/CacheHostService.h"

namespace {

struct Sink : IDatagramSink {
    uint32_t ip = 0;
    uint16_t port = 0;
    size_t sends = 0;
    std::vector<uint8_t> last[16];  // the last answer to each source
    size_t source = 0;
    void SendDatagram(uint32_t to, uint16_t toPort, const uint8_t* data, size_t n) override {
        if (to != ip || toPort != port || n == 0 || n > CCacheHostService::kMaxAnswerSize) abort();
        ++sends;
        last[source].assign(data, data + n);
    }
};

void CheckBounds(const CCacheHostService& s) {
    if (s.PendingProbes() > CCacheHostService::kMaxPendingProbes ||
        s.PendingReports() > CCacheHostService::kMaxPendingReports ||
        s.Reporters() > CCacheHostService::kMaxReporters ||
        s.LimitedAddresses() > CCacheHostService::kMaxLimitedAddresses ||
        s.Primaries().Size() > CPrimaryTable::kCapacity)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    platform::ManualClock clock;
    Sink sink;
    const CServerLog log(false);
    CCacheHostService::Config config;
    config.allowLoopback = data[0] & 1;
    CCacheHostService service(sink, log, config);
    FuzzPieces pieces(data, size, 1);
    for (FuzzPiece piece; pieces.Next(piece);) {
        if (piece.size < 2) continue;
        const uint8_t op = piece.data[0] % 4;
        sink.source = piece.data[1] % 16;
        // Sixteen sources: four addresses (one of them loopback), four ports each.
        static constexpr uint32_t kAddresses[] = {0x0302010A, 0x0402010A, 0x0100007F, 0x0A0A0A0A};
        sink.ip = kAddresses[sink.source % 4];
        sink.port = static_cast<uint16_t>(1000 + sink.source / 4);
        std::vector<uint8_t> bytes(piece.data + 2, piece.data + piece.size);
        const std::vector<uint8_t>& last = sink.last[sink.source];
        if ((op == 2 || op == 3) && last.size() >= 13) {
            // A confirmation ('3') or a report ('T') with the tokens of the last answer.
            std::vector<uint8_t> reply = {static_cast<uint8_t>(op == 2 ? '3' : 'T')};
            reply.insert(reply.end(), last.begin() + 1, last.begin() + 13);
            reply.insert(reply.end(), bytes.begin(), bytes.end());
            bytes = reply;
        }
        const size_t before = sink.sends;
        if (op == 0) {
            service.OnDatagram(sink.ip, sink.port, bytes.data(), bytes.size());
        } else {
            service.OnPayload(sink.ip, sink.port, bytes.data(), bytes.size());
        }
        if (sink.sends > before + 1) abort();
        if (sink.sends > before && op != 0) {
            const std::vector<uint8_t>& answer = sink.last[sink.source];
            const uint8_t kind = answer[0];
            if (kind != '2' && kind != '4' && kind != 'R' && kind != 'S') abort();
            // First answers: never much larger than what asked for them.
            if (kind != '4' && answer.size() > bytes.size() + 10) abort();
            if (kind == '4' && (bytes.empty() || bytes[0] != '3')) abort();
        }
        CheckBounds(service);
        clock.Advance(piece.step * 100);
        service.Expire();
    }
    return 0;
}
