// tulgo_node on a loopback address of its own, against the cache-host prober, raw datagrams from
// socat and plain sockets of the test: what it answers, what it drops and counts, what it learns,
// and the address its sockets use.
#include <gtest/gtest.h>
#include <poll.h>

#include <map>
#include <string>
#include <vector>

#include "node/PeerNode.h"
#include "support/ChildProcess.h"
#include "support/PlainSockets.h"
#include "support/TempDir.h"

namespace {

using testsupport::ChildProcess;
using testsupport::FreePort;

std::string Bin(const std::string& name) {
    return std::string(TULGO_BIN_DIR) + "/" + name;
}

uint32_t Ip(const char* dotted) {
    return inet_addr(dotted);
}

using Node = node::CPeerNode;
const std::vector<std::string>& kPrimary = node::kPrimarySettings;

// A datagram socket of the test on an address of its own.
struct TestSocket {
    explicit TestSocket(const char* ip) : fd(testsupport::BoundSocket(SOCK_DGRAM, Ip(ip), 0)) {}
    ~TestSocket() {
        if (fd >= 0) close(fd);
    }
    // Waits for a datagram; its source, or false after timeoutMs.
    bool Next(int timeoutMs, sockaddr_in& from, std::vector<uint8_t>& bytes) const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return false;
        uint8_t b[4096];
        socklen_t len = sizeof from;
        long n = recvfrom(fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return false;
        bytes.assign(b, b + n);
        return true;
    }
    // A well-formed probe ('A', a valid token, capacities, a TCP port).
    void SendProbe(const char* toIp, uint16_t toPort) const {
        std::vector<uint8_t> probe(1 + kDatagramTokenSize);
        probe[0] = 'A';
        MakeDatagramToken(probe.data() + 1);
        probe.insert(probe.end(), {4, 4, 0x5B, 0x1A});
        testsupport::SendDatagram(fd, Ip(toIp), toPort, probe);
    }
    int fd;
};

// The first line of a "tulgo-cachehost probe" run from one address against the node.
std::string ProbeLine(const testsupport::TempDir& dir, const std::string& from,
                      const std::string& to, uint16_t toUdp, uint16_t advertisedTcp) {
    ChildProcess probe({Bin("tulgo-cachehost"), "probe", "--bind", from, "--to",
                        to + ":" + std::to_string(toUdp), "--tcp", std::to_string(advertisedTcp)},
                       dir.File("probe-" + from + ".log"));
    EXPECT_EQ(probe.WaitForExit(15000), 0) << probe.Log();
    const std::string log = probe.Log();
    return log.substr(0, log.find('\n'));
}

TEST(NodeNetwork, PrimaryAnswersProbesThroughAJunkFloodAndKeepsTheProbers) {
    if (testsupport::FindProgram("socat").empty()) GTEST_SKIP() << "no socat";
    testsupport::TempDir dir;
    const uint16_t tcp = FreePort(false), udp = FreePort(true), proberTcp = 6751;
    Node node(dir, "127.0.1.1", tcp, udp, kPrimary);
    ASSERT_EQ(node.Run("peer start"), std::vector<std::string>{"ok"});
    std::map<std::string, std::string> status = node.Status();
    EXPECT_EQ(status["mode"], "primary");
    EXPECT_EQ(status["state"], "1");
    EXPECT_EQ(status["ip"], "127.0.1.1");
    EXPECT_EQ(status["dropped"], "0");

    const std::string answer = "E tcp=" + std::to_string(tcp) + " seen=";
    EXPECT_EQ(ProbeLine(dir, "127.0.1.5", "127.0.1.1", udp, proberTcp).rfind(answer + "127.0.1.5 "),
              0u);

    // Too short, too long, and bytes that unscramble to no datagram the node takes: zeros, as
    // random bytes may open with a kind the request service takes (and then ignores).
    const struct {
        const char* source;
        size_t size;
    } junk[] = {{"/dev/zero", 4}, {"/dev/urandom", 2049}, {"/dev/zero", 100}};
    const size_t each = 10;
    for (const auto& j : junk) {
        ChildProcess socat(
            {"socat", "-u", "-b", std::to_string(j.size),
             std::string("OPEN:") + j.source + ",readbytes=" + std::to_string(j.size * each),
             "UDP-SENDTO:127.0.1.1:" + std::to_string(udp)},
            dir.File("socat.log"));
        EXPECT_EQ(socat.WaitForExit(10000), 0) << socat.Log();
    }

    // The second probe is read after the junk: once it is answered, all of the junk was read.
    EXPECT_EQ(ProbeLine(dir, "127.0.1.7", "127.0.1.1", udp, proberTcp).rfind(answer + "127.0.1.7 "),
              0u);
    // Each junk datagram counted once.
    EXPECT_EQ(node.Dropped(), std::size(junk) * each);

    // Probers only, nothing of the junk's sender. The link manager takes recent hosts as its
    // link candidates, so a prober may have left the list already.
    std::vector<std::string> hosts = node.Run("peer hosts");
    ASSERT_FALSE(hosts.empty());
    EXPECT_EQ(hosts.back(), "ok");
    hosts.pop_back();
    EXPECT_LE(hosts.size(), 2u);
    for (const std::string& line : hosts) {
        SCOPED_TRACE(line);
        std::vector<std::string> f = node::Fields(line);
        ASSERT_EQ(f.size(), 7u);
        EXPECT_EQ(f[0], "host");
        EXPECT_TRUE(f[1] == "127.0.1.7" || f[1] == "127.0.1.5");
        EXPECT_NE(f[2], "0");  // the prober's own datagram port
        EXPECT_EQ(f[3], std::to_string(proberTcp));
        EXPECT_EQ(f[4], "4");
        EXPECT_EQ(f[5], "4");
    }
    // Newest first.
    if (hosts.size() == 2) {
        EXPECT_EQ(node::Fields(hosts[0])[1], "127.0.1.7");
    }
}

// No TCP connection goes out of the node yet (a secondary has no uplink, and the cache-host query
// only resolves the entry), so what is seen here are its datagrams and its listener.
TEST(NodeNetwork, BindAddressIsTheSourceOfTheDatagramsAndTheListener) {
    testsupport::TempDir dir;
    const uint16_t tcp = FreePort(false), udp = FreePort(true);
    TestSocket prober("127.0.1.4"), dns("127.0.1.4");
    std::vector<std::string> sets = kPrimary;
    sets.push_back("ZOLP_CacheHosts=ch1.test:5000:6000");
    sets.push_back("ExternalDNS_Address=127.0.1.4");
    sets.push_back("ExternalDNS_Port=" + std::to_string(testsupport::LocalPort(dns.fd)));
    Node node(dir, "127.0.1.3", tcp, udp, sets);
    ASSERT_EQ(node.Run("peer start"), std::vector<std::string>{"ok"});

    sockaddr_in from{};
    std::vector<uint8_t> bytes;
    // The peer datagram socket: the probe's 'B' answer.
    prober.SendProbe("127.0.1.3", udp);
    ASSERT_TRUE(prober.Next(5000, from, bytes));
    EXPECT_EQ(from.sin_addr.s_addr, Ip("127.0.1.3"));
    EXPECT_EQ(ntohs(from.sin_port), udp);
    ASSERT_EQ(bytes.size(), kDatagramHeadSize + 13);
    UnscrambleDatagram(bytes.data(), bytes.size());
    EXPECT_EQ(bytes[kDatagramHeadSize], 'B');

    // The resolver's socket: the query for the cache host's name.
    ASSERT_EQ(node.Run("peer query"), std::vector<std::string>{"ok"});
    ASSERT_TRUE(dns.Next(5000, from, bytes));
    EXPECT_EQ(from.sin_addr.s_addr, Ip("127.0.1.3"));

    // The listener takes connections on its address only.
    auto connects = [&](const char* ip) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = testsupport::SocketAddress(Ip(ip), tcp);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    };
    EXPECT_TRUE(connects("127.0.1.3"));
    EXPECT_FALSE(connects("127.0.0.1"));
}

// A probe reaches the node's socket (it is counted) and gets nothing back.
TEST(NodeNetwork, ProbesGoUnansweredUnlessARunningPrimaryGetsThem) {
    std::vector<std::string> secondary = kPrimary;
    secondary[2] = "ZOLProtocol_SecondaryMode=1";
    const struct {
        const char* name;
        std::vector<std::string> sets;
        std::vector<std::string> commands;
        const char* mode;
        const char* state;
    } cases[] = {
        {"running secondary", secondary, {"peer start"}, "secondary", "1"},
        {"primary never started", kPrimary, {}, "primary", "0"},
        {"stopped primary", kPrimary, {"peer start", "peer stop"}, "primary", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const uint16_t udp = FreePort(true);
        Node node(dir, "127.0.1.6", FreePort(false), udp, c.sets);
        for (const std::string& command : c.commands)
            EXPECT_EQ(node.Run(command), std::vector<std::string>{"ok"});
        std::map<std::string, std::string> status = node.Status();
        EXPECT_EQ(status["mode"], c.mode);
        EXPECT_EQ(status["state"], c.state);
        EXPECT_EQ(status["udp"], std::to_string(udp));
        const uint64_t dropped = std::stoull("0" + status["dropped"]);

        TestSocket prober("127.0.1.4");
        prober.SendProbe("127.0.1.6", udp);
        sockaddr_in from{};
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(prober.Next(1500, from, bytes));
        EXPECT_EQ(node.Dropped(), dropped + 1);
    }
}

}  // namespace
