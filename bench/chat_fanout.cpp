// A hosted channel of 250 joined members over real loopback sockets: the host's own user (a
// joined channel of this client, on the same loop) and 249 members whose ends are plain sockets
// read and thrown away on a thread of their own, so the loop's thread is the host alone.
//
// BM_FanOutOneLine: one chat line of the own user fanned out to every member; time per line and
// the bytes the host sends per line. BM_SustainedLines: 1,000 lines a second handed to the
// fan-out for a second of real time; the host's processor time per second of it as a share of
// one core. (The flood rules keep an ordinary member far below that rate, so the lines are
// handed over as a member's typed line would be, not sent by one.)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/NetBench.h"
#include "chat/ChannelFrames.h"
#include "chat/ChannelManager.h"
#include "chat/ChannelMemberConnection.h"
#include "chat/HostedMemberConnection.h"
#include "net/Network.h"
#include "net/StreamFilter.h"
#include "net/Throttle.h"
#include "peernet/ProtocolTables.h"
#include "platform/Socket.h"
#include "support/FakeChannelEngine.h"

namespace {

constexpr size_t kMembers = 250;  // the own user among them
constexpr char kName[] = "bench";
constexpr std::string_view kLine = "a chat line of an ordinary length, as people type them";

struct Engine : testsupport::FakeChannelEngine {
    Engine() {
        own.userId = "host001_12345";
        own.files = 42;
    }
};

// The bytes the host's sockets wrote to its members.
class SentBytes : public IBandwidthMonitor {
  public:
    void AddIncoming(int, uint32_t) override {}
    void AddOutgoing(int category, uint32_t bytes) override {
        if (category == CHostedMemberConnection::kMonitorCategory) sent += bytes;
    }
    void ClearAhead() override {}
    void SetAverageDuration(int32_t) override {}
    uint32_t IncomingCount(size_t, int) const override { return 0; }
    uint32_t OutgoingCount(size_t, int) const override { return 0; }
    uint64_t sent = 0;
};

// The member ends: every byte that comes is read and dropped.
class Drain {
  public:
    Drain() : m_epoll(epoll_create1(EPOLL_CLOEXEC)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~Drain() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds) close(fd);
        close(m_epoll);
    }
    void Add(int fd) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        m_fds.push_back(fd);
    }

  private:
    void Run() {
        std::vector<char> buf(1 << 16);
        epoll_event events[64];
        while (!m_stop) {
            const int n = epoll_wait(m_epoll, events, 64, 10);
            for (int i = 0; i < n; ++i)
                while (recv(events[i].data.fd, buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
                }
        }
    }
    int m_epoll;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct HostedChannel {
    HostedChannel() {
        netbench::RaiseFileLimit(4 * kMembers + 256);
        net.serviceScope->bandwidthMonitor = &sentBytes;
        int error = 0;
        listener = platform::CreateTcpSocket(error);
        uint32_t ip = 0;
        if (!platform::BindSocket(listener, htonl(INADDR_LOOPBACK), 0, error) ||
            !platform::ListenSocket(listener, 512, error) ||
            !platform::LocalAddress(listener, ip, engine.port))
            Fail("cannot listen");
        channels.HostChannel(kName);
        channels.SetUserLimit(kMembers);
        JoinOwnUser();
        for (size_t i = 1; i < kMembers; ++i) JoinMember(i);
        if (!net.RunUntil([&] { return JoinedCount() == kMembers; })) Fail("members missing");
        own = channels.Members().front();
        Settle();
    }
    ~HostedChannel() {
        channels.Reset();
        platform::CloseSocket(listener);
        net.serviceScope->bandwidthMonitor = nullptr;
    }

    // Until every member's queue is written out.
    void Settle() {
        net.RunUntil([&] {
            for (CHostedMemberConnection* m : channels.Members())
                if (m->QueuedFrames() != 0) return false;
            return true;
        });
    }
    size_t JoinedCount() const {
        size_t n = 0;
        for (CHostedMemberConnection* m : channels.Members()) n += m->Joined();
        return n;
    }

    netbench::Wiring net;
    SentBytes sentBytes;
    Engine engine;
    CChannelManager channels{engine};
    platform::SocketHandle listener = platform::kInvalidSocket;
    CHostedMemberConnection* own = nullptr;
    Drain drain;

  private:
    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "chat_fanout: %s\n", what);
        std::abort();
    }
    platform::SocketHandle Accept() {
        platform::SocketHandle s = platform::kInvalidSocket;
        net.RunUntil([&] {
            int error = 0;
            s = platform::AcceptSocket(listener, error);
            return s != platform::kInvalidSocket;
        });
        if (s == platform::kInvalidSocket) Fail("no caller");
        return s;
    }
    // As the engine's listener does: greets, reads the request block, hands the socket over.
    void JoinOwnUser() {
        channels.JoinChannel(kName + FormatChannelHost(htonl(INADDR_LOOPBACK), engine.port), "");
        const platform::SocketHandle s = Accept();
        int error = 0;
        platform::SendSocket(s, "1", 1, error);
        uint8_t request[kHandshakeBlockSize];
        size_t got = 0;
        net.RunUntil([&] {
            const long n = platform::RecvSocket(s, request + got, sizeof request - got, error);
            if (n > 0) got += static_cast<size_t>(n);
            return got == sizeof request;
        });
        channels.AcceptMember(s);
        if (!net.RunUntil([&] { return JoinedCount() == 1; })) Fail("own user not joined");
    }
    // A member from an address of its own (at most three per address): the accept block read,
    // its join sent under the keys it seeds.
    void JoinMember(size_t i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000100u + static_cast<uint32_t>(i));
        sockaddr_in to = from;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(engine.port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            Fail("cannot connect");
        channels.AcceptMember(Accept());
        uint8_t block[kHandshakeBlockSize];
        if (recv(fd, block, sizeof block, MSG_WAITALL) != static_cast<ssize_t>(sizeof block))
            Fail("no accept block");
        StreamFilter filter(net.manager.Tables());
        filter.SetSendKey(CallerSessionKeys(PeerConnectionFamily::ChannelMember, block).send);
        char id[16];
        std::snprintf(id, sizeof id, "mem%03zu_12345", i);
        std::vector<uint8_t> join;
        chanframe::AppendMemberFrame(join, chanframe::NewFrames{});
        chanframe::AppendMemberFrame(
            join, chanframe::Join{.channel = std::string(kName) + "_0100007F1A2B",
                                  .info = {.connectionType = 8,
                                           .ip = htonl(0x0A000000u + static_cast<uint32_t>(i)),
                                           .port = 6699,
                                           .files = 100,
                                           .userId = id}});
        filter.Encipher(join.data(), join.size());
        if (send(fd, join.data(), join.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(join.size()))
            Fail("cannot send the join");
        drain.Add(fd);
        // The user list for the joiner and the join for everyone go out as it comes.
        if (!net.RunUntil([&] { return JoinedCount() == i + 1; })) Fail("member not joined");
    }
};

HostedChannel& Channel() {
    static HostedChannel channel;  // destroyed at exit: its temporary folder goes too
    return channel;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_FanOutOneLine(benchmark::State& state) {
    HostedChannel& c = Channel();
    const uint64_t sentBefore = c.sentBytes.sent;
    size_t lines = 0;
    for (auto _ : state) {
        c.channels.OnMemberText(kLine, *c.own);
        // Now and then the loop writes what the sockets did not take and the own user reads.
        if (++lines % 32 == 0) {
            state.PauseTiming();
            c.Settle();
            state.ResumeTiming();
        }
    }
    c.Settle();
    state.counters["bytes_per_line"] =
        static_cast<double>(c.sentBytes.sent - sentBefore) / static_cast<double>(lines);
    state.counters["members"] = static_cast<double>(c.JoinedCount());
}
BENCHMARK(BM_FanOutOneLine)->Unit(benchmark::kMicrosecond);

void BM_SustainedLines(benchmark::State& state) {
    HostedChannel& c = Channel();
    constexpr int kLines = 1000;  // a second's worth
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        int sent = 0;
        // Every 10 ms the lines due by then; a host that cannot keep up takes longer than 1 s.
        const auto timer = c.net.runner.Loop().SetTimer(10, [&] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            const int due = static_cast<int>(std::min<int64_t>(ms, 1000)) * kLines / 1000;
            for (; sent < due; ++sent) c.channels.OnMemberText(kLine, *c.own);
        });
        c.net.RunUntil([&] { return sent == kLines; });
        c.net.runner.Loop().KillTimer(timer);
        c.Settle();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ThreadCpuSeconds() - cpuStart;
        wall += seconds;
        state.SetIterationTime(seconds);
    }
    // The loop's thread is the host: its processor time over the time the traffic took.
    state.counters["host_core_share"] = cpu / wall;
    state.counters["members"] = static_cast<double>(c.JoinedCount());
}
BENCHMARK(BM_SustainedLines)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
