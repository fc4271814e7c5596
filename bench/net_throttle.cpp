// The throttle's 50 ms step with many connections registered: the budget step shares out every
// class in both directions and replays the deferred lists; the other ticks only count. Then the
// rate the throttle really holds over loopback, one connection and 1,000 sharing a class, beside
// pv -L at the same rate.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/NetBench.h"
#include "net/BandwidthThrottle.h"
#include "net/NetworkManager.h"
#include "tests/support/NullNetwork.h"

namespace {

class Bare : public CAsyncConnection {
  public:
    void OnReceive() override {}
    void OnSend() override {}
};

class PrimaryPeerNet : public NullNetwork, public IPeerBandwidth {
  public:
    PrimaryPeerNet() : NullNetwork("ZOLP") {}
    bool IsPrimary() const override { return true; }
    uint32_t PrimaryBandwidthLimit() const override { return 65536; }
    uint32_t SecondaryRate() const override { return 16384; }
};

// n connected connections on socket handles of their own, in the throttled classes of a
// primary's traffic; about a third have spent their allowance and wait on the deferred lists.
struct Crowd {
    netbench::Wiring w;
    CBandwidthThrottle throttle;
    std::unique_ptr<CNetworkManager> networks;
    std::vector<std::unique_ptr<Bare>> conns;
    std::vector<std::unique_ptr<Bare>> bystanders;
    bool defer = true;

    // `unthrottled` more connected connections of the class that is never throttled.
    Crowd(size_t n, bool primary, size_t unthrottled = 0) {
        services().bandwidthThrottle = &throttle;
        if (primary) {
            networks = std::make_unique<CNetworkManager>(std::vector<NetworkFactory>{
                [] { return std::unique_ptr<CNetwork>(new PrimaryPeerNet); }});
            services().networkManager = networks.get();
            services().peerBandwidth = static_cast<PrimaryPeerNet*>(networks->FindPeerNet());
        }
        w.settings.SetInt("BandwidthThrottle_IncomingEnabled", 1, true);
        w.settings.SetInt("BandwidthThrottle_OutgoingEnabled", 1, true);
        w.settings.SetInt("BandwidthThrottle_IncomingLimit", 10'000'000, true);
        w.settings.SetInt("BandwidthThrottle_OutgoingLimit", 10'000'000, true);
        const QuotaClass classes[] = {QuotaClass::Downloads,   QuotaClass::Uploads,
                                      QuotaClass::OpenNap,     QuotaClass::Uplink,
                                      QuotaClass::Secondaries, QuotaClass::PrimaryLinks};
        for (size_t i = 0; i < n; ++i) {
            auto c = std::make_unique<Bare>();
            c->AttachConnectedSocket((uint64_t{1} << 40) + i);
            for (ConnectionQuota* q : {&c->SendQuota(), &c->ReceiveQuota()}) {
                q->quotaClass = classes[i % (primary ? 6 : 4)];
                q->weight = 100 + static_cast<uint32_t>(i % 3) * 100;
            }
            conns.push_back(std::move(c));
        }
        for (size_t i = 0; i < unthrottled; ++i) {
            bystanders.push_back(std::make_unique<Bare>());
            bystanders.back()->AttachConnectedSocket((uint64_t{1} << 41) + i);
            for (ConnectionQuota* q :
                 {&bystanders.back()->SendQuota(), &bystanders.back()->ReceiveQuota()})
                q->quotaClass = QuotaClass::None;
        }
        throttle.LoadSettings();
    }
    ~Crowd() {
        bystanders.clear();
        conns.clear();
        services().peerBandwidth = nullptr;
        services().networkManager = nullptr;
        services().bandwidthThrottle = nullptr;
    }
    // Spends the allowances of every third connection and puts it on the deferred lists.
    void Spend() {
        for (size_t i = 0; i < conns.size(); i += 3) {
            conns[i]->ReceiveQuota().allowance = 0;
            conns[i]->SendQuota().allowance = 0;
            if (defer) w.manager.DeferRead(conns[i]->Socket());
            if (defer) w.manager.DeferWrite(conns[i]->Socket());
        }
    }
};

void BM_BudgetStep(benchmark::State& state) {
    Crowd crowd(static_cast<size_t>(state.range(0)), state.range(1) != 0);
    crowd.defer = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        crowd.Spend();
        state.ResumeTiming();
        crowd.throttle.ComputeBudgets(200);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BudgetStep)
    ->ArgsProduct({{1000, 10000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A few throttled connections among many that are not: the step should cost what the few do.
void BM_BudgetStepAmongUnthrottled(benchmark::State& state) {
    Crowd crowd(1000, false, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        crowd.Spend();
        state.ResumeTiming();
        crowd.throttle.ComputeBudgets(200);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_BudgetStepAmongUnthrottled)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// The 50 ms timer as it runs: with the default counter limit every fourth call is a budget step.
void BM_TimerStep(benchmark::State& state) {
    Crowd crowd(static_cast<size_t>(state.range(0)), state.range(1) != 0);
    int tick = 0;
    for (auto _ : state) {
        if (++tick % 4 == 0) {
            state.PauseTiming();
            crowd.Spend();
            state.ResumeTiming();
        }
        crowd.throttle.OnTimer();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TimerStep)->ArgsProduct({{10000}, {0, 1}})->Unit(benchmark::kMicrosecond);

// --- accuracy at a set rate, against pv -L in the same run --------------------------------------

// Feeds (or drains) plain sockets from a thread of its own as fast as they go, so the throttled
// side on the loop is the only limit.
class RawPump {
  public:
    RawPump(std::vector<int> fds, bool feed) : m_fds(std::move(fds)), m_feed(feed) {
        m_thread = std::thread([this] { Run(); });
    }
    ~RawPump() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds) close(fd);
    }

  private:
    void Run() {
        int ep = epoll_create1(0);
        for (size_t i = 0; i < m_fds.size(); ++i) {
            fcntl(m_fds[i], F_SETFL, fcntl(m_fds[i], F_GETFL) | O_NONBLOCK);
            epoll_event ev{};
            ev.events = m_feed ? EPOLLOUT : EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(ep, EPOLL_CTL_ADD, m_fds[i], &ev);
        }
        std::vector<char> buffer(1 << 16, 'x');
        epoll_event ready[256];
        while (!m_stop) {
            int n = epoll_wait(ep, ready, 256, 20);
            for (int i = 0; i < n; ++i) {
                int fd = m_fds[ready[i].data.u64];
                if (m_feed)
                    (void)!write(fd, buffer.data(), buffer.size());
                else
                    (void)!read(fd, buffer.data(), buffer.size());
            }
        }
        close(ep);
    }
    std::vector<int> m_fds;
    bool m_feed;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

constexpr int kWarmupMs = 1000;
constexpr int kWindowMs = 5000;
constexpr int kSampleMs = 5;

// The rate is the slope of a least-squares line through the byte count sampled every 5 ms over
// the window: a throttle grants in steps, and a count read at the two ends alone would be off by
// up to a step's grant depending on where the ends fall.
class RateLine {
  public:
    void Add(double seconds, double bytes) {
        ++m_n;
        m_t += seconds;
        m_b += bytes;
        m_tt += seconds * seconds;
        m_tb += seconds * bytes;
    }
    double Slope() const {
        const double d = m_n * m_tt - m_t * m_t;
        return d > 0 ? (m_n * m_tb - m_t * m_b) / d : 0;
    }

  private:
    double m_n = 0, m_t = 0, m_b = 0, m_tt = 0, m_tb = 0;
};

// Samples count() on a 5 ms grid for the window after the warm-up; wait(ms) lets time pass.
template <class Count, class Wait>
double SampledRate(Count count, Wait wait) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now() + std::chrono::milliseconds(kWarmupMs);
    const auto end = start + std::chrono::milliseconds(kWindowMs);
    while (Clock::now() < start) wait(kSampleMs);
    RateLine line;
    for (auto next = start; next < end; next += std::chrono::milliseconds(kSampleMs)) {
        while (Clock::now() < next) wait(1);
        line.Add(std::chrono::duration<double>(Clock::now() - start).count(),
                 static_cast<double>(count()));
    }
    return line.Slope();
}

// A connection that moves as much as its allowance lets it, in one class for both directions.
class Mover : public CAsyncConnection {
  public:
    static inline QuotaClass quotaClass = QuotaClass::Downloads;
    // Bytes of the one read per read event; 0 reads all it may.
    static inline int readChunk = 0;
    uint64_t moved = 0;
    std::vector<char> buffer = std::vector<char>(1 << 18, 'y');
    Mover() {
        for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) q->quotaClass = quotaClass;
    }
    void OnReceive() override {
        const int size = readChunk != 0 ? readChunk : static_cast<int>(buffer.size());
        for (int n; (n = Receive(buffer.data(), size)) > 0;) {
            moved += static_cast<uint64_t>(n);
            if (readChunk != 0) break;
        }
    }
    void OnSend() override {
        for (int n; (n = Send(buffer.data(), static_cast<int>(buffer.size()))) > 0;)
            moved += static_cast<uint64_t>(n);
    }
};

// Bytes per second that n throttled connections of one class reach at the set rate: receiving
// from a feeder or sending to a drain.
double ThrottledRate(uint64_t rate, size_t n, bool receiving) {
    netbench::RaiseFileLimit(4 * n + 256);
    netbench::Wiring w;
    CBandwidthThrottle throttle;
    services().bandwidthThrottle = &throttle;
    w.settings.SetInt("BandwidthThrottle_IncomingEnabled", receiving ? 1 : 0, true);
    w.settings.SetInt("BandwidthThrottle_OutgoingEnabled", receiving ? 0 : 1, true);
    w.settings.SetInt("BandwidthThrottle_IncomingLimit", static_cast<int>(rate), true);
    w.settings.SetInt("BandwidthThrottle_OutgoingLimit", static_cast<int>(rate), true);
    throttle.LoadSettings();
    Mover::quotaClass = receiving ? QuotaClass::Downloads : QuotaClass::Uploads;
    double result = 0;
    {
        netbench::Acceptor<Mover> acceptor;
        const uint16_t port = acceptor.Open();
        std::vector<int> fds;
        for (size_t i = 0; i < n; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = inet_addr("127.0.0.1");
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(fd);
                break;
            }
            fds.push_back(fd);
            if (i % 64 == 63) w.RunUntil([&] { return acceptor.peers.size() > i; });
        }
        if (fds.size() == n && w.RunUntil([&] { return acceptor.peers.size() == n; })) {
            for (auto& p : acceptor.peers) throttle.SetThrottleFlags(*p);
            throttle.StartTimer(w.runner.Loop());
            RawPump pump(std::move(fds), receiving);
            for (auto& p : acceptor.peers) p->OnSend();
            auto total = [&] {
                uint64_t sum = 0;
                for (auto& p : acceptor.peers) sum += p->moved;
                return sum;
            };
            result = SampledRate(total, [&](int ms) { w.runner.Loop().RunOnce(ms); });
        }
        acceptor.peers.clear();
    }
    services().bandwidthThrottle = nullptr;
    return result;
}

// Bytes per second pv -L reaches at the same rate, from /dev/zero into a pipe this process drains.
double PvRate(uint64_t rate) {
    static std::map<uint64_t, double> measured;
    if (auto it = measured.find(rate); it != measured.end()) return it->second;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/zero", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string limit = std::to_string(rate);
    std::vector<char*> argv{const_cast<char*>("pv"), const_cast<char*>("-q"),
                            const_cast<char*>("-L"), limit.data(), nullptr};
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "pv", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (!started) {
        close(pipeFds[0]);
        return 0;
    }
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        std::vector<char> buffer(1 << 16);
        pollfd p{pipeFds[0], POLLIN, 0};
        while (!stop) {
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t got = read(pipeFds[0], buffer.data(), buffer.size());
            if (got <= 0) break;
            bytes += static_cast<uint64_t>(got);
        }
    });
    const double reached =
        SampledRate([&] { return bytes.load(); },
                    [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    stop = true;
    kill(pid, SIGTERM);
    drain.join();
    close(pipeFds[0]);
    int status;
    waitpid(pid, &status, 0);
    return measured[rate] = reached;
}

// Arguments: the set rate in bytes per second, the number of connections sharing the class, and
// the direction (1 receiving, 0 sending). Deviations in percent of the set rate.
void BM_RateAccuracy(benchmark::State& state) {
    const auto rate = static_cast<uint64_t>(state.range(0));
    const auto n = static_cast<size_t>(state.range(1));
    double ours = 0;
    for (auto _ : state) ours = ThrottledRate(rate, n, state.range(2) != 0);
    const double pv = PvRate(rate);
    const double set = static_cast<double>(rate);
    state.counters["ours_B_s"] = ours;
    state.counters["pv_B_s"] = pv;
    state.counters["ours_dev_pct"] = 100 * (ours - set) / set;
    state.counters["pv_dev_pct"] = 100 * (pv - set) / set;
}
BENCHMARK(BM_RateAccuracy)
    ->ArgsProduct({{50'000, 1'000'000, 10'000'000, 50'000'000, 100'000'000}, {1, 1000}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One receiving connection that reads 4 KiB per read event, so that it cannot always spend a
// step's allowance before the next step: what it could not spend must not cut what it gets.
void BM_RateAccuracySmallReads(benchmark::State& state) {
    Mover::readChunk = 4096;
    BM_RateAccuracy(state);
    Mover::readChunk = 0;
}
BENCHMARK(BM_RateAccuracySmallReads)
    ->ArgsProduct({{10'000'000, 50'000'000, 100'000'000, 200'000'000}, {1}, {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
