// Many connections at once: the cost per connection of registering, connecting, dispatching one
// event each and unregistering should not grow with their number.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/NetBench.h"

namespace {

class Peer : public CAsyncConnection {
  public:
    int bytes = 0;
    void OnReceive() override {
        char b[16];
        int n;
        while ((n = Receive(b, sizeof b)) > 0) bytes += n;
    }
};

class Client : public CAsyncConnection {
  public:
    bool connected = false;
    void OnConnect() override {
        connected = true;
        Send("x", 1);
    }
};

// N connections at once (N/2 callers and the N/2 peers they are accepted into): each caller sends
// one byte that its peer reads, then all go away. Callers come in small groups, since the
// listening backlog is 5.
void BM_OpenDispatchClose(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const size_t callers = n / 2;
    if (netbench::RaiseFileLimit(n + 256) < n + 64) {
        state.SkipWithError("open-file limit too low");
        return;
    }
    netbench::Wiring w;
    for (auto _ : state) {
        netbench::Acceptor<Peer> acceptor;
        uint16_t port = acceptor.Open();
        std::vector<std::unique_ptr<Client>> clients;
        clients.reserve(callers);
        bool ok = true;
        while (ok && clients.size() < callers) {
            for (int k = 0; k < 4 && clients.size() < callers; ++k) {
                clients.push_back(std::make_unique<Client>());
                clients.back()->ConnectToAddress(inet_addr("127.0.0.1"), port);
            }
            ok = w.RunUntil([&] { return acceptor.peers.size() == clients.size(); });
        }
        ok = ok && w.RunUntil([&] {
            for (auto& p : acceptor.peers)
                if (p->bytes == 0) return false;
            return true;
        });
        if (!ok) state.SkipWithError("connections did not complete");
        benchmark::DoNotOptimize(w.manager.ConnectionCount());
        clients.clear();
        acceptor.peers.clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_OpenDispatchClose)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The registry alone: with N connections registered, one more registers, becomes active, finds
// its socket's events, becomes inactive and unregisters.
class Bare : public CAsyncConnection {};

void BM_RegistryStepWithN(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    netbench::Wiring w;
    std::vector<std::unique_ptr<Bare>> crowd;
    for (size_t i = 0; i < n; ++i) crowd.push_back(std::make_unique<Bare>());
    for (auto _ : state) {
        Bare b;
        w.manager.MoveToActive(&b);
        w.manager.DeliverSocketEvent(12345, platform::MakeEventWord(platform::kFdRead, 0));
        w.manager.MoveToInactive(&b);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RegistryStepWithN)->Arg(100)->Arg(10000)->Arg(100000);

}  // namespace
