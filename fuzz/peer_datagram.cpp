// A datagram as it arrives: unscrambled and handed to a running primary's dispatch, and the same
// bytes handed over as an unscrambled payload. Answers go only to the sender, fit a datagram and
// the pending probes stay within their cap.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "fuzz/FuzzFolder.h"
#include "peernet/PeerNetEngine.h"

namespace {

// The first octet is the lowest byte: 7F, 00, 01, 02 read from the low end upwards.
constexpr uint32_t kSender = 0x0201007F;  // 127.0.1.2
constexpr size_t kMaxWire = 2048;

// Replaces the clock, the ports and the sending of the real engine, so no datagram leaves the
// process and each answer is checked where it would be queued.
class FuzzEngine : public CPeerNetEngine {
  public:
    FuzzEngine() : CPeerNetEngine(nullptr) {}
    uint16_t port = 0;

  protected:
    uint32_t CpuClockMhz() const override { return 1000; }
    uint16_t TcpListenPort() const override { return 6699; }
    uint16_t UdpBoundPort() const override { return 6257; }
    bool QueueDatagram(int, uint32_t ip, uint16_t to, const uint8_t*, size_t n) override {
        // The port is that of the current input, so an answer has to go back to both the address
        // and the port the datagram came from.
        if (ip != kSender || to != port || n == 0 || n > kMaxDatagramPayload) abort();
        return true;
    }
};

FuzzEngine& Engine() {
    static FuzzEngine* engine = [] {
        g_programDir = FuzzFolder();
        auto* settings = new CSettingsStore;
        services().settings = settings;
        settings->SetInt("LocalConnectionType", 8);
        // kSender is a loopback address.
        settings->SetInt("!AllowLoopbackTargets", 1);
        settings->SetString("ZOLProtocol_ScreenName", "fuzzer123");
        auto* e = new FuzzEngine;
        e->LoadSettings();
        e->Start();
        // Without a running primary the inputs would reach little code and still seem to pass.
        if (!e->IsRunning() || !e->IsPrimary()) abort();
        return e;
    }();
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEngine& engine = Engine();
    if (size < 2) return 0;
    // Little-endian: bytes 84 1C give port 7300.
    engine.port = static_cast<uint16_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    // Strictly more than the head, so at least one payload byte is left. Unscrambling works in
    // place on the copy, which leaves data as it was for the second pass below.
    if (size > kDatagramHeadSize && size <= kMaxWire) {
        std::vector<uint8_t> wire(data, data + size);
        if (UnscrambleDatagram(wire.data(), wire.size()))
            engine.OnDatagram(kSender, engine.port, wire.data() + kDatagramHeadSize,
                              wire.size() - kDatagramHeadSize);
    }
    if (size > 0 && size <= kMaxWire - kDatagramHeadSize) {
        std::vector<uint8_t> payload(data, data + size);
        engine.OnDatagram(kSender, engine.port, payload.data(), payload.size());
    }
    // The engine lives across inputs, so pending probes can add up from one to the next.
    if (engine.Probes().PendingCount() > CProbeTable::kMaxPending) abort();
    return 0;
}
