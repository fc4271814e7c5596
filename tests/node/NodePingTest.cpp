// "search ping" against the kernel's own echo responder on loopback: over the raw socket as
// root, watched with tcpdump, and over the kernel's echo socket as an unprivileged user in a
// network namespace of its own, where the raw socket is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "node/NodeProcess.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using node::Fields;

const std::string kNode = std::string(TULGO_BIN_DIR) + "/tulgo_node";

// The "ping-socket" kind and the "ping" value of each address, from the lines of the commands.
struct PingOutcome {
    std::string socket;
    std::map<std::string, std::string> values;
};

PingOutcome RunPing(node::CNodeProcess& n) {
    PingOutcome out;
    for (const std::string& line :
         n.RunAll({"search ping 127.0.0.1 127.0.0.2", "node wait ping 10000"}, 20)) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() == 2 && f[0] == "ping-socket") out.socket = f[1];
        if (f.size() == 3 && f[0] == "ping") out.values[f[1]] = f[2];
    }
    return out;
}

// A reply time from loopback: a number of milliseconds plus one, well below the 2-s expiry.
void ExpectAnswered(const PingOutcome& o, const std::string& log) {
    ASSERT_EQ(o.values.size(), 2u) << log;
    for (const auto& [address, value] : o.values) {
        ASSERT_TRUE(std::regex_match(value, std::regex("[0-9]+"))) << address << " " << value;
        const int ms = std::stoi(value);
        EXPECT_GE(ms, 1) << address;
        EXPECT_LT(ms, 2000) << address;
    }
}

TEST(NodePing, RawSocketAsRootSeenByTcpdump) {
    if (geteuid() != 0) GTEST_SKIP() << "raw sockets need root";
    if (testsupport::FindProgram("tcpdump").empty()) GTEST_SKIP() << "no tcpdump";
    testsupport::TempDir dir;
    testsupport::ChildProcess dump({"tcpdump", "-i", "lo", "-nn", "-vv", "-l", "icmp"},
                                   dir.File("tcpdump.log"));
    ASSERT_TRUE(dump.WaitForLog("listening on lo", 10000)) << dump.Log();
    node::CNodeProcess n({kNode, "--home", dir.File("home"), "--udp", "0"}, dir.File("node.log"));
    const PingOutcome o = RunPing(n);
    EXPECT_EQ(o.socket, "raw") << n.Log();
    ExpectAnswered(o, n.Log());
    kill(dump.Pid(), SIGINT);
    EXPECT_EQ(dump.WaitForExit(10000), 0);
    const std::string log = dump.Log();

    // The process id's low 16 bits; the two hosts in order with sequences 10 and 11.
    const std::string id = std::to_string(n.Process().Pid() & 0xFFFF);
    for (const auto& [host, seq] : {std::pair{"127.0.0.1", "10"}, std::pair{"127.0.0.2", "11"}}) {
        const std::string request = std::string("> ") + host + ": ICMP echo request, id " + id +
                                    ", seq " + seq + ", length 50";
        const std::string reply = std::string(host) + " > 127.0.0.1: ICMP echo reply, id " + id +
                                  ", seq " + seq + ", length 50";
        EXPECT_NE(log.find(request), std::string::npos) << request << "\n" << log;
        EXPECT_NE(log.find(reply), std::string::npos) << reply << "\n" << log;
    }
    // The requests carry a valid checksum: tcpdump -vv would say "wrong icmp cksum".
    EXPECT_EQ(log.find("wrong"), std::string::npos) << log;
}

TEST(NodePing, EchoSocketAsNobodyInANamespace) {
    if (geteuid() != 0) GTEST_SKIP() << "making the namespace needs root";
    for (const char* program : {"unshare", "setpriv", "ip", "sysctl"})
        if (testsupport::FindProgram(program).empty()) GTEST_SKIP() << "no " << program;
    testsupport::TempDir dir;
    // The node and a home it may write, where an unprivileged user reaches them.
    const fs::path shared = dir.File("shared");
    fs::create_directories(shared / "home");
    fs::copy_file(kNode, shared / "tulgo_node");
    for (const fs::path& p : {fs::path(dir.Path()), shared, shared / "tulgo_node"})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(shared / "home", fs::perms::all);

    const std::string inside =
        "ip link set lo up && sysctl -q -w net.ipv4.ping_group_range='0 2147483647' && "
        "exec setpriv --reuid=nobody --regid=nogroup --clear-groups \"$@\"";
    node::CNodeProcess n(
        {"unshare", "-n", "--", "sh", "-c", inside, "sh", (shared / "tulgo_node").string(),
         "--home", (shared / "home").string(), "--udp", "0"},
        dir.File("node.log"));
    ASSERT_FALSE(n.ReadyLine().empty()) << n.Log();
    const PingOutcome o = RunPing(n);
    EXPECT_EQ(o.socket, "datagram") << n.Log();
    ExpectAnswered(o, n.Log());
}

}  // namespace
