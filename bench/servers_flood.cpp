// tulgo-cachehost and tulgo-testserver (processes of their own, built beside this benchmark)
// under a flood of genuine-looking probes from 10,000 addresses of 127/8 for three seconds: the
// datagrams the server handled per second (its summary's count; what the kernel dropped on a full
// socket is not handled), the answers a genuine client on an address of its own got meanwhile at
// the rate the server allows it and how long it waited for them, and the server's VmHWM. The
// flood is sent as fast as one thread can, or at the given rate (datagrams a second).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "peernet/ProtocolTables.h"
#include "settings/TestProbe.h"
#include "support/ChildProcess.h"
#include "support/PlainSockets.h"
#include "support/ServerWatch.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using testsupport::FloodAddress;
using testsupport::StatusKb;
using testsupport::SummaryField;

constexpr int kAddresses = 10000;
constexpr auto kFloodTime = std::chrono::seconds(3);

Bytes Token() {
    Bytes t(kDatagramTokenSize);
    MakeDatagramToken(t.data());
    return t;
}

Bytes CacheHostProbe() {
    Bytes p = {'5'};
    const Bytes t = Token();
    p.insert(p.end(), t.begin(), t.end());
    p.insert(p.end(), {4, 4, 0x10, 0x27, 0});
    Bytes wire(kDatagramHeadSize + p.size());
    WrapDatagram(p.data(), p.size(), wire.data());
    return wire;
}

// What one server is asked: how to start it, what floods it, and one genuine exchange.
struct Target {
    std::vector<std::string> argv;
    bool udpSecond;  // "ready TCP UDP" rather than "ready UDP TCP"
    std::function<Bytes(int fd)> floodDatagram;
    // Sends from fd and waits for what answers it; true when answered.
    std::function<bool(int fd, const sockaddr_in& to)> exchange;
    std::chrono::milliseconds genuineEvery;
};

bool WaitDatagram(int fd, int ms, Bytes* out = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    uint8_t b[4096];
    const long n = recv(fd, b, sizeof b, 0);
    if (n < 0) return false;
    if (out) out->assign(b, b + n);
    return true;
}

void RunFlood(benchmark::State& state, const Target& target) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, kAddresses + 1024);
    setrlimit(RLIMIT_NOFILE, &limit);
    const long rate = state.range(0);
    for (auto _ : state) {
        testsupport::TempDir dir;
        testsupport::ChildProcess server(target.argv, dir.File("server.log"));
        std::string ports;
        if (!server.WaitForLog("ready ", 20000, &ports)) {
            state.SkipWithError("the server did not start");
            return;
        }
        const auto udp = static_cast<uint16_t>(
            std::stoi(target.udpSecond ? ports.substr(ports.find(' ') + 1) : ports));
        const sockaddr_in to = testsupport::SocketAddress(htonl(INADDR_LOOPBACK), udp);
        std::vector<int> sockets;
        std::vector<Bytes> datagrams;
        for (int i = 0; i < kAddresses; ++i) {
            sockets.push_back(testsupport::BoundSocket(SOCK_DGRAM, FloodAddress(160, i), 0));
            if (sockets.back() < 0) {
                state.SkipWithError("too few open files for the flood's sockets");
                return;
            }
            datagrams.push_back(target.floodDatagram(sockets.back()));
        }
        const long before = StatusKb(server.Pid(), "VmHWM");

        std::atomic<bool> flooding{true};
        int served = 0, asked = 0;
        std::vector<double> waits;
        std::thread genuine([&] {
            const int fd = testsupport::BoundSocket(SOCK_DGRAM, FloodAddress(161, 0), 0);
            while (flooding) {
                const auto start = Clock::now();
                ++asked;
                if (target.exchange(fd, to)) {
                    ++served;
                    waits.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
                std::this_thread::sleep_until(start + target.genuineEvery);
            }
            close(fd);
        });
        long sent = 0;
        const auto start = Clock::now();
        for (auto now = start; now - start < kFloodTime; now = Clock::now()) {
            for (int i = 0;
                 i < kAddresses && (rate == 0 || sent < rate * (now - start).count() / 1e9);
                 ++i, ++sent) {
                sendto(sockets[i], datagrams[i].data(), datagrams[i].size(), MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        flooding = false;
        genuine.join();
        const long after = StatusKb(server.Pid(), "VmHWM");
        kill(server.Pid(), SIGTERM);
        server.WaitForExit(20000);
        const std::string log = server.Log();
        for (int fd : sockets) close(fd);

        std::sort(waits.begin(), waits.end());
        state.counters["sent_per_s"] = static_cast<double>(sent) / seconds;
        state.counters["handled_per_s"] =
            static_cast<double>(SummaryField(log, "datagrams")) / seconds;
        state.counters["genuine_served"] = asked ? 100.0 * served / asked : 0;
        state.counters["genuine_asked"] = asked;
        state.counters["genuine_wait_ms_median"] = waits.empty() ? -1 : waits[waits.size() / 2];
        state.counters["vmhwm_kb_before"] = static_cast<double>(before);
        state.counters["vmhwm_kb_after"] = static_cast<double>(after);
    }
}

std::string Program(const std::string& name) {
    return std::string(TULGO_BIN_DIR) + "/" + name;
}

void CacheHost(benchmark::State& state) {
    Target t;
    t.argv = {Program("tulgo-cachehost"),
              "serve",
              "--bind",
              "127.0.0.1",
              "--udp",
              "0",
              "--tcp",
              "0",
              "--primary",
              "127.0.1.2:5001:6001"};
    t.udpSecond = false;
    t.floodDatagram = [](int) { return CacheHostProbe(); };
    // The '5' and its '3': the whole exchange a primary makes, each step asked once.
    t.exchange = [](int fd, const sockaddr_in& to) {
        const Bytes probe = CacheHostProbe();
        sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
        Bytes answer;
        if (!WaitDatagram(fd, 1000, &answer) || !UnscrambleDatagram(answer.data(), answer.size()) ||
            answer.size() != kDatagramHeadSize + 13)
            return false;
        Bytes confirm(answer.begin() + kDatagramHeadSize, answer.end());
        confirm[0] = '3';
        Bytes wire(kDatagramHeadSize + confirm.size());
        WrapDatagram(confirm.data(), confirm.size(), wire.data());
        sendto(fd, wire.data(), wire.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return WaitDatagram(fd, 1000, &answer) && answer.size() > kDatagramHeadSize + 20;
    };
    // Two datagrams every 250 ms: within the ten a second an address is handled.
    t.genuineEvery = std::chrono::milliseconds(250);
    RunFlood(state, t);
}

void TestServer(benchmark::State& state) {
    Target t;
    t.argv = {Program("tulgo-testserver"), "--bind", "127.0.0.1", "--tcp", "0", "--udp", "0"};
    t.udpSecond = true;
    // Genuine probes whose answers go back to their own sockets, which never read them.
    t.floodDatagram = [](int fd) {
        const TestProbe p = BuildTestProbe(testsupport::LocalPort(fd), {1, 2, 3, 4, 5});
        return Bytes(p.begin(), p.end());
    };
    t.exchange = [](int fd, const sockaddr_in& to) {
        const TestProbe p = BuildTestProbe(testsupport::LocalPort(fd), {5, 4, 3, 2, 1});
        sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return WaitDatagram(fd, 1000);
    };
    // One every 2 s: the answers an address gets after its first five.
    t.genuineEvery = std::chrono::milliseconds(2000);
    RunFlood(state, t);
}

BENCHMARK(CacheHost)->Arg(0)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(TestServer)->Arg(0)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
