// Both programs under a flood of datagrams from ten thousand addresses of 127/8, each address a
// socket of its own: a genuine client on another address is served throughout, the tables stay
// at their bounds and the memory with them. The flood comes in batches, each followed by a
// pacing datagram whose answer shows the server has read the batch, so the kernel drops none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "servers/ServerTestSupport.h"
#include "servers/cachehost/CacheHostService.h"
#include "settings/TestProbe.h"
#include "support/ChildProcess.h"
#include "support/PlainSockets.h"
#include "support/ServerWatch.h"
#include "support/TempDir.h"

namespace {

using namespace servertest;
using testsupport::FloodAddress;
using testsupport::StatusKb;
using testsupport::SummaryField;

constexpr int kAddresses = 10000;
constexpr int kBatch = 25;
// What a bounded server may grow by under the flood, sanitizer and all.
constexpr long kMaxGrowthKb = 64 * 1024;

int WaitingSocket(uint32_t ip) {
    const int fd = testsupport::BoundSocket(SOCK_DGRAM, ip, 0);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Sends until an answer comes that accept takes, three times at most.
bool Ask(int fd, const std::function<void()>& send,
         const std::function<bool(const Bytes&)>& accept) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        send();
        for (;;) {
            uint8_t b[4096];
            const long n = recv(fd, b, sizeof b, 0);
            if (n < 0) break;
            if (accept(Bytes(b, b + n))) return true;
        }
    }
    return false;
}

Bytes Probe(const Bytes& token) {
    return Cat({{'5'}, token, {4, 4, 0x10, 0x27, 0}});
}

// A payload answered by the cache host (its head and scrambling taken off).
Bytes Payload(Bytes wire) {
    if (wire.size() <= kDatagramHeadSize) return {};
    UnscrambleDatagram(wire.data(), wire.size());
    return Bytes(wire.begin() + kDatagramHeadSize, wire.end());
}

// One '5' and '3' exchange from fd: the records of its '4'.
bool CacheHostExchange(int fd, uint16_t udp, Hosts& records) {
    const Bytes t1 = Token();
    Bytes tokens;
    if (!Ask(
            fd, [&] { testsupport::SendDatagram(fd, Ip("127.0.0.1"), udp, Probe(t1)); },
            [&](const Bytes& wire) {
                const Bytes p = Payload(wire);
                if (p.size() != 13 || p[0] != '2') return false;
                tokens.assign(p.begin() + 1, p.end());
                return true;
            }))
        return false;
    return Ask(
        fd,
        [&] {
            testsupport::SendDatagram(fd, Ip("127.0.0.1"), udp, Cat({{'3'}, tokens}));
        },
        [&](const Bytes& wire) {
            const Bytes p = Payload(wire);
            if (p.size() < 21 || p[0] != '4') return false;
            records = RecordsAt(p, 21);
            return true;
        });
}

struct Flood {
    // Sends what the address at n floods with.
    std::function<void(uint32_t ip)> send;
    // A datagram whose answer shows the server has read all before it; true once answered.
    std::function<bool(uint32_t pacerIp)> pace;
    // The genuine client's exchange; true when it was served.
    std::function<bool()> genuine;
    int genuineEvery;
};

// The flood in batches; the number of the genuine client's exchanges that were served.
int RunFlood(const Flood& f, int& genuineTries) {
    int served = 0;
    for (int batch = 0; batch * kBatch < kAddresses; ++batch) {
        for (int i = 0; i < kBatch; ++i) f.send(FloodAddress(150, batch * kBatch + i));
        EXPECT_TRUE(f.pace(FloodAddress(151, batch))) << "batch " << batch;
        if (batch % f.genuineEvery == f.genuineEvery - 1) {
            ++genuineTries;
            served += f.genuine();
        }
    }
    return served;
}

TEST(ServerFlood, TenThousandAddressesLeaveTheCacheHostBoundedAndAGenuinePrimaryServed) {
    testsupport::TempDir dir;
    testsupport::ChildProcess host({Bin("tulgo-cachehost"), "serve", "--bind", "127.0.0.1", "--udp",
                                    "0", "--tcp", "0", "--primary", "127.0.1.2:5001:6001"},
                                   dir.File("cachehost.log"));
    std::string ports;
    ASSERT_TRUE(host.WaitForLog("ready ", 20000, &ports)) << host.Log();
    const auto udp = static_cast<uint16_t>(std::stoi(ports));
    const long before = StatusKb(host.Pid(), "VmHWM");
    Fd genuine{WaitingSocket(Ip("127.152.0.1"))};

    Flood f;
    // Two probes from two ports of each address (twice the exchanges its table holds, all
    // told), and a probe cut short or a datagram longer than any request.
    bool cut = false;
    f.send = [&](uint32_t ip) {
        Fd a{testsupport::BoundSocket(SOCK_DGRAM, ip, 0)};
        Fd b{testsupport::BoundSocket(SOCK_DGRAM, ip, 0)};
        testsupport::SendDatagram(a.fd, Ip("127.0.0.1"), udp, Probe(Token()));
        testsupport::SendDatagram(b.fd, Ip("127.0.0.1"), udp, Probe(Token()));
        const Bytes probe = Probe(Token());
        cut = !cut;
        const Bytes odd = cut ? Bytes(probe.begin(), probe.begin() + 7)
                              : Bytes(CCacheHostService::kMaxRequestWire + 100, 0x5A);
        testsupport::SendDatagram(a.fd, Ip("127.0.0.1"), udp, odd);
    };
    f.pace = [&](uint32_t ip) {
        Fd pacer{WaitingSocket(ip)};
        return Ask(
            pacer.fd,
            [&] { testsupport::SendDatagram(pacer.fd, Ip("127.0.0.1"), udp, Probe(Token())); },
            [&](const Bytes& wire) { return Payload(wire).size() == 13; });
    };
    f.genuine = [&] {
        Hosts records;
        return CacheHostExchange(genuine.fd, udp, records) &&
               records == Hosts{Host("127.0.1.2", 5001, 6001)};
    };
    f.genuineEvery = 40;
    int tries = 0;
    EXPECT_EQ(RunFlood(f, tries), tries);

    const long after = StatusKb(host.Pid(), "VmHWM");
    std::printf("cachehost VmHWM %ld kB before the flood, %ld kB after\n", before, after);
    EXPECT_LT(after - before, kMaxGrowthKb);
    kill(host.Pid(), SIGTERM);
    ASSERT_EQ(host.WaitForExit(20000), 0) << host.Log();
    const std::string log = host.Log();
    EXPECT_EQ(SummaryField(log, "datagrams"), 3 * kAddresses + kAddresses / kBatch + 2 * tries)
        << "every datagram of the flood arrived";
    // Full, less the genuine exchanges that were completed.
    const long pending = SummaryField(log, "pending");
    EXPECT_LE(pending, static_cast<long>(CCacheHostService::kMaxPendingProbes)) << log;
    EXPECT_GE(pending, static_cast<long>(CCacheHostService::kMaxPendingProbes) - tries) << log;
}

TEST(ServerFlood, TenThousandAddressesLeaveTheTestServerBoundedAndAGenuineClientAnswered) {
    testsupport::TempDir dir;
    testsupport::ChildProcess server(
        {Bin("tulgo-testserver"), "--bind", "127.0.0.1", "--tcp", "0", "--udp", "0"},
        dir.File("testserver.log"));
    std::string ports;
    ASSERT_TRUE(server.WaitForLog("ready ", 20000, &ports)) << server.Log();
    const auto udp = static_cast<uint16_t>(std::stoi(ports.substr(ports.find(' ') + 1)));
    const sockaddr_in to = testsupport::SocketAddress(Ip("127.0.0.1"), udp);
    const long before = StatusKb(server.Pid(), "VmHWM");
    auto sendProbe = [&](int fd, uint16_t port) {
        const TestProbe probe = BuildTestProbe(port, {1, 2, 3, 4, 5});
        sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    };
    Fd genuine{WaitingSocket(Ip("127.152.0.2"))};

    Flood f;
    // A genuine probe naming a port where nothing listens, a forged one and one too long.
    f.send = [&](uint32_t ip) {
        Fd a{testsupport::BoundSocket(SOCK_DGRAM, ip, 0)};
        sendProbe(a.fd, 9);
        TestProbe forged = BuildTestProbe(9, {5, 4, 3, 2, 1});
        forged[6] ^= 0x20;
        sendto(a.fd, forged.data(), forged.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
        const Bytes longer(1000, 0x11);
        sendto(a.fd, longer.data(), longer.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    };
    auto answered = [](int fd) {
        return Ask(
            fd, [] {}, [](const Bytes& b) { return b.size() == kTestProbeSize; });
    };
    f.pace = [&](uint32_t ip) {
        Fd pacer{WaitingSocket(ip)};
        sendProbe(pacer.fd, testsupport::LocalPort(pacer.fd));
        return answered(pacer.fd);
    };
    // Five answers an address gets at once: the genuine client asks five times in the flood.
    f.genuine = [&] {
        sendProbe(genuine.fd, testsupport::LocalPort(genuine.fd));
        return answered(genuine.fd);
    };
    f.genuineEvery = kAddresses / kBatch / 5;
    int tries = 0;
    EXPECT_EQ(RunFlood(f, tries), tries);

    const long after = StatusKb(server.Pid(), "VmHWM");
    std::printf("testserver VmHWM %ld kB before the flood, %ld kB after\n", before, after);
    EXPECT_LT(after - before, kMaxGrowthKb);
    kill(server.Pid(), SIGTERM);
    ASSERT_EQ(server.WaitForExit(20000), 0) << server.Log();
    const std::string log = server.Log();
    EXPECT_EQ(SummaryField(log, "datagrams"), 3 * kAddresses + kAddresses / kBatch + tries);
    EXPECT_EQ(SummaryField(log, "answered"), kAddresses + kAddresses / kBatch + tries) << log;
}

}  // namespace
