// 1 GiB between two connections over loopback, unthrottled, against socat moving the same bytes
// (one process reading /dev/zero and sending, one receiving into /dev/null) in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/NetBench.h"

namespace {

// Times the same transfer twice and compares the results. OurSeconds connects a Sender to an
// accepted Receiver and runs the loop until the last byte has been counted, while SocatSeconds
// starts two child processes and waits for them to exit. Both return seconds, and BM_LoopbackGiB
// turns these into MiB/s and a ratio, reporting 0 where a time is 0. Both sides use blocks of
// kChunk bytes, so block size favours neither.
constexpr uint64_t kTotal = 1ull << 30;
constexpr int kChunk = 256 * 1024;

class Sender : public CAsyncConnection {
  public:
    uint64_t sent = 0;
    std::vector<char> buffer = std::vector<char>(kChunk, 'x');
    // Sends until the total is reached or Send takes nothing more; OnSend then resumes from the
    // count in sent. Every byte of the buffer is the same, so a partial send can start again at
    // its beginning.
    void Pump() {
        while (sent < kTotal) {
            // The total is exactly 4096 chunks, but partial sends can leave a shorter remainder,
            // and this keeps sent from passing kTotal.
            int want = static_cast<int>(std::min<uint64_t>(kChunk, kTotal - sent));
            int n = Send(buffer.data(), want);
            if (n <= 0) return;
            sent += static_cast<uint64_t>(n);
        }
    }
    void OnConnect() override { Pump(); }
    void OnSend() override { Pump(); }
};

class Receiver : public CAsyncConnection {
  public:
    uint64_t received = 0;
    bool closed = false;
    std::vector<char> buffer = std::vector<char>(kChunk);
    void OnReceive() override {
        for (;;) {
            int n = Receive(buffer.data(), kChunk);
            if (n <= 0) return;
            received += static_cast<uint64_t>(n);
        }
    }
    void OnClose() override { closed = true; }
};

double OurSeconds() {
    netbench::Wiring w;
    netbench::Acceptor<Receiver> acceptor;
    uint16_t port = acceptor.Open();
    Sender sender;
    auto start = std::chrono::steady_clock::now();
    sender.ConnectToAddress(inet_addr("127.0.0.1"), port);
    // The list of peers is empty until the connection is accepted, so that test must come before
    // peers[0]. The clock already runs, so connecting is part of the time.
    bool ok = w.RunUntil(
        [&] { return !acceptor.peers.empty() && acceptor.peers[0]->received >= kTotal; });
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? s : 0;
}

// Binding to port 0 lets the kernel pick a port, getsockname reads it back, and closing the socket
// frees it for socat to listen on.
uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

double SocatSeconds() {
    std::string port = std::to_string(FreePort());
    std::string block = std::to_string(kChunk);
    pid_t rx =
        netbench::Spawn({"socat", "-u", "-b", block,
                         "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr", "OPEN:/dev/null"});
    if (rx == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // until it listens
    auto start = std::chrono::steady_clock::now();
    pid_t tx = netbench::Spawn({"socat", "-u", "-b", block,
                                "OPEN:/dev/zero,readbytes=" + std::to_string(kTotal),
                                "TCP:127.0.0.1:" + port});
    int status;
    if (tx) waitpid(tx, &status, 0);
    // The receiver ends after the sender's stream does, so the time runs until the last byte is
    // drained.
    waitpid(rx, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoopbackGiB(benchmark::State& state) {
    double ours = 0, socat = 0;
    for (auto _ : state) {
        socat = SocatSeconds();
        ours = OurSeconds();
    }
    const double mib = static_cast<double>(kTotal) / (1 << 20);
    state.counters["ours_MiB_s"] = ours > 0 ? mib / ours : 0;
    state.counters["socat_MiB_s"] = socat > 0 ? mib / socat : 0;
    // Above 1 means ours is faster: socat at 2 s against ours at 1 s gives 2.
    state.counters["ratio"] = (ours > 0 && socat > 0) ? socat / ours : 0;
}
BENCHMARK(BM_LoopbackGiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
