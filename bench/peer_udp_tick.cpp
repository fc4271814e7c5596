// The datagram service's once-a-second tick with every list at its cap: 65 messages each way, 129
// whois requests, 257 browses each paging with its full window of pages out, 65 browse answers,
// 1025 transfer messages out and 513 in, 1025 rename notices out and 1025 remembered. Nothing
// is due, so this is the cost of looking at everything, the tick's steady state.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/Network.h"
#include "peernet/PeerDatagramSocket.h"
#include "peernet/PeerNetEngine.h"
#include "peernet/ProtocolTables.h"
#include "peernet/UdpRequestService.h"
#include "platform/Clock.h"

namespace {

// Fills the datagram service's lists to their caps and times its tick over them. The engine
// subclass replaces the sending step, so nothing reaches the network and the latest datagram can
// be read back. Outgoing entries are made through the engine or the service directly, incoming
// ones by handing built datagrams to the service as if a peer had sent them. The service must be
// attached and the engine started before filling, and the lists must still be full after the loop
// for the figure to count.
class Engine : public CPeerNetEngine {
  public:
    Engine() : CPeerNetEngine(nullptr, false) {}
    uint16_t TcpListenPort() const override { return 6699; }
    // Holds only the newest datagram: each send overwrites it, so it must be read before the next
    // engine call.
    std::vector<uint8_t> last;

  protected:
    uint32_t CpuClockMhz() const override { return 1000; }
    uint16_t UdpBoundPort() const override { return 6257; }
    bool QueueDatagram(int, uint32_t, uint16_t, const uint8_t* data, size_t n) override {
        last.assign(data, data + n);
        return true;
    }
};

// Lays out the kind byte, the step byte, the first token and, if given, the second. The first
// token therefore starts at offset 2, where Fill also reads it from a sent request.
std::vector<uint8_t> Head(char kind, char step, const uint8_t* t1, const uint8_t* t2 = nullptr) {
    std::vector<uint8_t> d{static_cast<uint8_t>(kind), static_cast<uint8_t>(step)};
    d.insert(d.end(), t1, t1 + kDatagramTokenSize);
    if (t2) d.insert(d.end(), t2, t2 + kDatagramTokenSize);
    return d;
}

// Makes a token per call, so each datagram in Fill's loops carries its own.
std::vector<uint8_t> WithFreshToken(char kind, char step) {
    uint8_t t[kDatagramTokenSize];
    MakeDatagramToken(t);
    return Head(kind, step, t);
}

void Fill(Engine& engine, CUdpRequestService& s) {
    using S = CUdpRequestService;
    const uint32_t ip = 0x0302010A;
    const uint16_t port = 5001;
    const std::string net = FormatUserAddress(ip, port);
    const std::string own = engine.FormatUserId();
    for (size_t i = 0; i < S::kMaxOutgoingMessages; ++i)
        engine.SendPrivateMessage(net, "bob_1", "hello");
    for (size_t i = 0; i < S::kMaxWhois; ++i) engine.Whois(net, "bob_1");
    uint8_t t2[kDatagramTokenSize];
    MakeDatagramToken(t2);
    for (size_t i = 0; i < S::kMaxBrowseQueries; ++i) {
        engine.Browse(net, "bob_1");
        // Answers the request that Browse has just sent by echoing its token from offset 2. It has
        // to come straight after that call, while the request is still in last.
        std::vector<uint8_t> b = Head('L', 'B', engine.last.data() + 2, t2);
        // Low byte first: 0xE8, 0x03 is 0x03E8, or 1000.
        b.push_back(0xE8);  // 1000 files
        b.push_back(0x03);
        s.OnDatagram(ip, port, b.data(), b.size());
    }
    for (size_t i = 0; i < S::kMaxOutgoingTransfers; ++i)
        engine.RequestDownload(net, "bob_1", "C:\\share\\a.mp3", 1);
    for (size_t i = 0; i < S::kMaxOutgoingRenames; ++i)
        s.SendRenameNotice(ip, port, "bob_1", "walter_1", "walter_2");
    for (size_t i = 0; i < S::kMaxIncomingMessages; ++i) {
        std::vector<uint8_t> a = WithFreshToken('J', 'A');
        s.OnDatagram(ip, port, a.data(), a.size());
    }
    for (size_t i = 0; i < S::kMaxIncomingTransfers; ++i) {
        std::vector<uint8_t> a = WithFreshToken('M', 'A');
        s.OnDatagram(ip, port, a.data(), a.size());
    }
    for (size_t i = 0; i < S::kMaxBrowseAnswers; ++i) {
        std::vector<uint8_t> a = WithFreshToken('L', 'A');
        // The engine's own user id follows the token, closed by a zero byte.
        a.insert(a.end(), own.begin(), own.end());
        a.push_back(0);
        s.OnDatagram(ip, port, a.data(), a.size());
    }
    for (size_t i = 0; i < S::kMaxReceivedRenames; ++i) {
        std::vector<uint8_t> h = WithFreshToken('H', 'A');
        for (const char* text : {"a_1", "b_1"})
            h.insert(h.end(), text, text + std::strlen(text) + 1);
        h.insert(h.begin() + 8, {0x10, 0x27});
        s.OnDatagram(ip, port, h.data(), h.size());
    }
}

void BM_TickAtCaps(benchmark::State& state) {
    // Nothing here moves this clock on, so entries do not fall due during the loop.
    platform::ManualClock clock;
    Engine engine;
    CUdpRequestService service(engine.Context());
    engine.SetUdpRequests(&service);
    engine.Start();
    IndexedFile own;
    own.ownerId = engine.UserIdSuffix();
    own.name = "C:\\share\\a.mp3";
    own.size = own.available = 1000;
    own.ownLibrary = true;
    engine.SearchEngine().AddFile(own);
    Fill(engine, service);
    // Taken before the loop. With the list sizes given at the top of the file, the records counter
    // comes to 4,169.
    const CUdpRequestService::Counts c = service.GetCounts();
    for (auto _ : state) service.Tick();
    state.counters["records"] = static_cast<double>(
        c.outgoingMessages + c.incomingMessages + c.whois + c.browseQueries + c.browseAnswers +
        c.outgoingTransfers + c.incomingTransfers + c.outgoingRenames + c.receivedRenames);
    // Had entries expired, the later ticks would have walked shorter lists and the average would
    // be too low, so the run is marked as failed.
    const CUdpRequestService::Counts after = service.GetCounts();
    if (after.browseQueries != CUdpRequestService::kMaxBrowseQueries ||
        after.receivedRenames != CUdpRequestService::kMaxReceivedRenames)
        state.SkipWithError("the lists did not stay full");
    // Detaches the service before the locals go: it was declared after the engine, so it is
    // destroyed first and would leave the engine with a dangling pointer.
    engine.SetUdpRequests(nullptr);
}
BENCHMARK(BM_TickAtCaps);

}  // namespace
