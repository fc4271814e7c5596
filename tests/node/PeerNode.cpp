/*
 * Starts node and cache host processes for tests that put several peers on one machine, and reads
 * back what they print. Each constructor builds an argument vector, hands it to its child process
 * and checks the ready line. The cache host needs the primary's ports when it starts, and its
 * Entry() then goes into SecondarySettings(), so a test sets them up in that order. A failed start
 * or a missing status line is recorded as a non-fatal test failure, and the caller goes on with an
 * empty entry or map.
 */
#include "node/PeerNode.h"

#include <gtest/gtest.h>

namespace node {

const std::vector<std::string> kPrimarySettings = {
    "LocalConnectionType=8", "ZOLP_OverrideCPURule=1", "ZOLProtocol_SecondaryMode=0",
    "!AllowLoopbackTargets=1"};

// Splits at the first '=', so "a=b=c" gives key "a" with value "b=c". Fields without '=', such as
// the leading "peer", are dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> KeyedFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    for (const std::string& f : Fields(line)) {
        const size_t eq = f.find('=');
        if (eq != std::string::npos) fields[f.substr(0, eq)] = f.substr(eq + 1);
    }
    return fields;
}

std::vector<std::string> SecondarySettings(const std::string& cacheHostEntry,
                                           const std::string& screenName, int linkClass) {
    return {"ZOLProtocol_SecondaryMode=1", "!AllowLoopbackTargets=1",
            "ZOLP_CacheHosts=" + cacheHostEntry, "ZOLProtocol_ScreenName=" + screenName,
            "LocalConnectionType=" + std::to_string(linkClass)};
}

namespace {

// The wrapper comes first, so it is the program started and the cache host its argument. Both
// ports are passed as 0, so the real ones are known only from the ready line.
std::vector<std::string> CacheHostArgv(const std::vector<std::string>& wrapper,
                                       const std::string& bind, const std::string& primary) {
    std::vector<std::string> argv = wrapper;
    for (const std::string& a :
         {std::string(TULGO_BIN_DIR) + "/tulgo-cachehost", std::string("serve"),
          std::string("--bind"), bind, std::string("--udp"), std::string("0"), std::string("--tcp"),
          std::string("0"), std::string("--primary"), primary, std::string("--allow-loopback"),
          std::string("--verbose")})
        argv.push_back(a);
    return argv;
}

}  // namespace

CCacheHostProcess::CCacheHostProcess(const testsupport::TempDir& dir, const std::string& bind,
                                     const std::string& primaryIp, uint16_t primaryUdp,
                                     uint16_t primaryTcp, const std::vector<std::string>& wrapper)
    : m_process(CacheHostArgv(wrapper, bind,
                              primaryIp + ":" + std::to_string(primaryUdp) + ":" +
                                  std::to_string(primaryTcp)),
                dir.File("cachehost-" + bind + ".log")) {
    std::string ports;  // "UDP TCP"
    // Without a space the two ports could not be told apart, so such a line counts as not ready.
    if (!m_process.WaitForLog("ready ", 10000, &ports) || ports.find(' ') == std::string::npos) {
        ADD_FAILURE() << "tulgo-cachehost not ready:\n" << m_process.Log();
        return;
    }
    m_entry =
        bind + ":" + ports.substr(0, ports.find(' ')) + ":" + ports.substr(ports.find(' ') + 1);
}

CPeerNode::CPeerNode(const testsupport::TempDir& dir, const std::string& bind, uint16_t tcp,
                     uint16_t udp, const std::vector<std::string>& sets, bool manualClock,
                     const std::vector<std::string>& wrapper)
    : m_bind(bind),
      m_node(Argv(dir, bind, tcp, udp, sets, manualClock, wrapper),
             dir.File("node-" + bind + ".log")) {
    // Compared with the ports asked for; on a mismatch the test fails but the object is still
    // built.
    EXPECT_EQ(m_node.ReadyLine(), "ready\t" + std::to_string(tcp) + "\t" + std::to_string(udp));
}

// With no status line the map is empty, and Dropped() then parses "0" plus "" and returns 0.
std::map<std::string, std::string> CPeerNode::Status() {
    std::vector<std::string> lines = Run("peer status");
    // Events may come before the answer: the answer is the line before "ok".
    for (size_t i = lines.size(); i-- > 0;)
        if (lines[i].rfind("peer\t", 0) == 0) return KeyedFields(lines[i]);
    ADD_FAILURE() << "no status line:\n" << m_node.Log();
    return {};
}

std::vector<std::string> CPeerNode::Argv(const testsupport::TempDir& dir, const std::string& bind,
                                         uint16_t tcp, uint16_t udp,
                                         const std::vector<std::string>& sets, bool manualClock,
                                         const std::vector<std::string>& wrapper) {
    std::vector<std::string> argv = wrapper;
    // The home folder is named after the address: nodes sharing a test folder need different
    // addresses, and a second one on the same address gets the same home.
    const std::vector<std::string> own = {std::string(TULGO_BIN_DIR) + "/tulgo_node",
                                          "--home",
                                          dir.File("home-" + bind),
                                          "--bind",
                                          bind,
                                          "--tcp",
                                          std::to_string(tcp),
                                          "--udp",
                                          std::to_string(udp)};
    argv.insert(argv.end(), own.begin(), own.end());
    if (manualClock) argv.push_back("--manual-clock");
    for (const std::string& s : sets) {
        argv.push_back("--set");
        argv.push_back(s);
    }
    return argv;
}

}  // namespace node
