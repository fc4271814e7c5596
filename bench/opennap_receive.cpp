// 1,000,000 search results (message 201) from a server over loopback, written in 64 KiB
// pieces, through the session's framing (one packet per read event) and its dispatcher into
// the main window's delivery. Packets per second; the aim is 500,000 or more.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/NetBench.h"
#include "opennap/OpenNapFixture.h"

namespace {

constexpr size_t kPackets = 1000000;
constexpr size_t kPiece = 64 * 1024;

// The server's side: once connected it writes the login answer and then the results.
class Feeder : public CAsyncConnection {
  public:
    std::string bytes;
    size_t sent = 0;
    void Pump() {
        while (sent < bytes.size()) {
            const int n =
                Send(bytes.data() + sent, static_cast<int>(std::min(kPiece, bytes.size() - sent)));
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    void OnConnect() override { Pump(); }
    void OnSend() override { Pump(); }
};

class Results : public NullMasterDelivery {
  public:
    size_t results = 0;
    void DeliverSearchResult(uint32_t, std::unique_ptr<SearchResult> r) override {
        if (r) ++results;
    }
};

// One search result as a server sends it.
std::string Result(size_t i) {
    return "\"C:\\Music\\Some Artist - Track " + std::to_string(i) +
           ".mp3\" 0123456789abcdef0123456789abcdef 4812345 192 44100 245 sharer" +
           std::to_string(i % 977) + " 16777343 8";
}

void BM_Receive201(benchmark::State& state) {
    std::string feed = naptest::WireBytes(3, "bench@example.org");
    for (size_t i = 0; i < kPackets; ++i) feed += naptest::WireBytes(201, Result(i));
    double seconds = 0;
    size_t delivered = 0;
    for (auto _ : state) {
        netbench::Wiring w;
        Results results;
        w.serviceScope->masterDelivery = &results;
        netbench::Acceptor<Feeder> server;
        const uint16_t port = server.Open();
        naptest::FakeGroupLink group;
        COpenNapServer nap(group);
        nap.SetRecord(naptest::NapFixture::Record("127.0.0.1:" + std::to_string(port)));
        const auto start = std::chrono::steady_clock::now();
        nap.StartConnect();
        // The feeder is adopted by the listener; it writes as soon as it is connected.
        w.RunUntil([&] { return !server.peers.empty(); });
        server.peers[0]->bytes = feed;
        server.peers[0]->Pump();
        w.RunUntil([&] { return results.results >= kPackets; }, 120000);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        delivered = results.results;
    }
    state.counters["packets"] = static_cast<double>(delivered);
    state.counters["packets_per_s"] = seconds > 0 ? static_cast<double>(delivered) / seconds : 0;
}
BENCHMARK(BM_Receive201)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same packets handed to the dispatcher of a logged-in session without a connection, each
// copied into the receive buffer first as the socket does: what the session itself costs.
void BM_Dispatch201(benchmark::State& state) {
    std::vector<std::string> payloads;
    payloads.reserve(kPackets);
    for (size_t i = 0; i < kPackets; ++i) payloads.push_back(Result(i));
    double seconds = 0;
    size_t delivered = 0;
    for (auto _ : state) {
        netbench::Wiring w;
        Results results;
        w.serviceScope->masterDelivery = &results;
        naptest::FakeGroupLink group;
        COpenNapServer nap(group);
        nap.SetRecord(naptest::NapFixture::Record("host:8888"));
        char buffer[COpenNapSocket::kMaxPayloadIn + 1];
        nap.Session().OnMessage(3, buffer, 0);
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& p : payloads) {
            std::memcpy(buffer, p.data(), p.size());
            buffer[p.size()] = '\0';
            nap.Session().OnMessage(201, buffer, p.size());
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        delivered = results.results;
    }
    state.counters["packets_per_s"] = seconds > 0 ? static_cast<double>(delivered) / seconds : 0;
}
BENCHMARK(BM_Dispatch201)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
