// The test server's probes: datagrams and callers' probes from a few sources, with steps of the
// clock. A datagram is answered at most once, with its own bytes, at its sender's address and the
// port a genuine probe carries, and never larger than it came; a call back is asked for only for a
// genuine probe, at the port it carries; no address gets more than its allowance of either.
//
// Input: byte 0 bit 0 answers no datagram, bit 1 calls no one back; then pieces (FuzzPieces,
// clock steps of 100 ms), each: an operation byte (even: a datagram, odd: a caller's probe), a
// source byte, the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz/FuzzPieces.h"
#include "platform/Clock.h"
#include "servers/testserver/TestService.h"

namespace {

struct Sink : IDatagramSink {
    const uint8_t* request = nullptr;
    size_t requestSize = 0;
    uint32_t ip = 0;
    size_t sends = 0;
    void SendDatagram(uint32_t to, uint16_t port, const uint8_t* data, size_t n) override {
        uint16_t carried = 0;
        if (to != ip || n != requestSize || std::memcmp(data, request, n) != 0 ||
            !ReadTestProbe(request, requestSize, carried) || port != carried)
            abort();
        ++sends;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    platform::ManualClock clock;
    Sink sink;
    const CServerLog log(false);
    CTestService::Options options;
    options.answerUdp = !(data[0] & 1);
    options.connectBack = !(data[0] & 2);
    CTestService service(sink, log, options);
    // What each address has had since the start, and the allowance it may have had by now.
    std::map<uint32_t, uint64_t> answers, calls;
    uint64_t elapsed = 0;
    FuzzPieces pieces(data, size, 1);
    for (FuzzPiece piece; pieces.Next(piece);) {
        if (piece.size < 2) continue;
        const bool datagram = piece.data[0] % 2 == 0;
        const uint8_t source = piece.data[1];
        sink.ip = 0x0100000A + (static_cast<uint32_t>(source % 4) << 24);  // 10.0.0.1 .. 10.0.0.4
        const uint16_t port = static_cast<uint16_t>(2000 + source / 4);
        const std::vector<uint8_t> bytes(piece.data + 2, piece.data + piece.size);
        sink.request = bytes.data();
        sink.requestSize = bytes.size();
        const size_t before = sink.sends;
        const uint64_t allowance =
            CTestService::kAnswerBurst + elapsed / CTestService::kMsPerAnswer;
        if (datagram) {
            service.OnDatagram(sink.ip, port, bytes.data(), bytes.size());
            if (sink.sends > before + 1 || (sink.sends > before && !options.answerUdp)) abort();
            if ((answers[sink.ip] += sink.sends - before) > allowance) abort();
        } else if (bytes.size() >= kTestProbeSize) {
            const uint16_t call = service.OnCallerProbe(sink.ip, port, bytes.data());
            uint16_t carried = 0;
            const bool genuine = ReadTestProbe(bytes.data(), kTestProbeSize, carried);
            if (call != 0 && (!genuine || call != carried || !options.connectBack)) abort();
            if (call != 0 && ++calls[sink.ip] > allowance) abort();
            if (sink.sends != before) abort();
        }
        if (service.LimitedAddresses() > 2 * CTestService::kMaxLimitedAddresses) abort();
        clock.Advance(piece.step * 100);
        elapsed += piece.step * 100;
    }
    return 0;
}
