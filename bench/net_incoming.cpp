// Callers on the listener, each greeted, sending a "GET" request and handed over to a transfer
// receiver that closes the socket: callers negotiated and handed over per second. The callers
// run on a thread of their own with plain sockets, the listener on the loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/NetBench.h"
#include "net/IncomingConnections.h"
#include "tests/support/Loopback.h"

namespace {

class ClosingTransfers : public ITransferReceiver {
  public:
    size_t handed = 0;
    void OfferGetConnection(platform::SocketHandle s, const TransferRequest&) override { Take(s); }
    void OfferSendConnection(platform::SocketHandle s, const TransferRequest&) override { Take(s); }

  private:
    void Take(platform::SocketHandle s) {
        ++handed;
        platform::CloseSocket(s);
    }
};

// n callers, at most `window` of them not yet greeted at any time (n for all at once); each reads
// the greeting, sends its request and waits for the end of the stream. Returns the callers done.
size_t RunCallers(uint16_t port, size_t n, size_t window, std::atomic<bool>& stop) {
    int ep = epoll_create1(0);
    struct Caller {
        int fd = -1;
        int stage = 0;  // 0 waiting for the greeting, 1 waiting for the end
    };
    std::vector<Caller> callers(n);
    size_t started = 0, greetedOrDone = 0, done = 0;
    const std::string request = "GETbench_user \"Library\\Music\\some file.mp3\" 0";
    auto start = [&](size_t i) {
        int fd = testsupport::StartLoopbackCaller(port);
        callers[i].fd = fd;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    };
    std::vector<epoll_event> events(256);
    while (done < n && !stop) {
        while (started < n && started - greetedOrDone < window) start(started++);
        int k = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
        for (int e = 0; e < k; ++e) {
            Caller& c = callers[events[e].data.u64];
            char buf[64];
            ssize_t got = recv(c.fd, buf, sizeof buf, 0);
            if (c.stage == 0 && got > 0) {
                send(c.fd, request.data(), request.size(), MSG_NOSIGNAL);
                c.stage = 1;
                ++greetedOrDone;
            } else if (got == 0 || (got < 0 && errno != EAGAIN)) {
                if (c.stage == 0) ++greetedOrDone;
                close(c.fd);
                c.fd = -1;
                ++done;
            }
        }
    }
    for (Caller& c : callers)
        if (c.fd >= 0) close(c.fd);
    close(ep);
    return done;
}

void BM_CallersHandedOver(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const size_t window = state.range(1) == 0 ? n : static_cast<size_t>(state.range(1));
    if (netbench::RaiseFileLimit(2 * n + 256) < 2 * n + 64) {
        state.SkipWithError("open-file limit too low");
        return;
    }
    netbench::Wiring w;
    CIncomingConnections incoming;
    ClosingTransfers transfers;
    incoming.SetTransferReceiver(&transfers);
    incoming.SetListenPort(testsupport::FreeLoopbackPort());
    if (incoming.ListeningPort() == 0) {
        state.SkipWithError("no listening port");
        return;
    }
    for (auto _ : state) {
        size_t before = transfers.handed;
        std::atomic<bool> stop{false};
        size_t done = 0;
        auto t0 = std::chrono::steady_clock::now();
        std::thread callers([&] { done = RunCallers(incoming.ListeningPort(), n, window, stop); });
        bool ok = w.RunUntil([&] { return transfers.handed - before == n; }, 120000);
        stop = !ok;
        callers.join();
        auto t1 = std::chrono::steady_clock::now();
        if (!ok || done != n) {
            fprintf(stderr, "handed %zu done %zu ok %d pending %zu\n", transfers.handed - before,
                    done, ok, incoming.Pending().size());
            state.SkipWithError("callers were not all handed over");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
// All 1000 at once, and in waves of 4.
BENCHMARK(BM_CallersHandedOver)
    ->Args({1000, 0})
    ->Args({1000, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
