#pragma once
// Network namespaces for the tests that run programs apart from the machine's own network (one
// namespace per node, 198.18.0.N, joined by a bridge; tests/fixtures/netns_network.sh), held by
// the script for as long as a Namespaces object lives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "node/BackboneNetwork.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace node {

inline std::string NamespaceScript() {
    return std::string(TULGO_SOURCE_DIR) + "/tests/fixtures/netns_network.sh";
}

struct Support {
    bool namespaces = false;
    bool impair = false;
};

inline const Support& Supported() {
    static const Support support = [] {
        Support s;
        testsupport::TempDir dir;
        testsupport::ChildProcess check({"bash", NamespaceScript(), "check"},
                                        dir.File("check.log"));
        if (check.WaitForExit(20000) != 0) return s;
        const std::string log = check.Log();
        s.namespaces = log.find("namespaces yes") != std::string::npos;
        s.impair = log.find("impair yes") != std::string::npos;
        return s;
    }();
    return support;
}

// The namespaces for the nodes, held by the script for as long as the object lives.
class Namespaces {
  public:
    Namespaces(const testsupport::TempDir& dir, const std::vector<int>& nodes)
        : m_prefix("tgnet" + std::to_string(getpid()) + "-" + std::to_string(++s_count)),
          m_process(Argv(m_prefix, nodes), dir.File("netns-" + m_prefix + ".log"), {}, true) {
        m_up = m_process.WaitForLog("up\n", 30000);
        EXPECT_TRUE(m_up) << m_process.Log();
    }
    bool Up() const { return m_up; }
    std::vector<std::string> Wrapper(const std::string& ip) const {
        return {"ip", "netns", "exec", m_prefix + "-" + ip.substr(ip.rfind('.') + 1)};
    }
    // netem on the traffic toward node n ("toward") or from it ("from"); empty args: none.
    bool Netem(int n, const std::string& direction, const std::string& args) {
        const size_t done = Count("done"), failed = Count("failed");
        const std::string target = std::to_string(n) + " " + direction;
        const std::string line = args.empty() ? "clear " + target : "netem " + target + " " + args;
        if (!m_process.WriteInput(line + "\n")) return false;
        PollUntil([&] { return Count("done") > done || Count("failed") > failed; }, 10000);
        return Count("done") > done;
    }
    std::string Log() const { return m_process.Log(); }

  private:
    static std::vector<std::string> Argv(const std::string& prefix, const std::vector<int>& nodes) {
        std::vector<std::string> argv = {"bash", NamespaceScript(), "hold", prefix};
        for (int n : nodes) argv.push_back(std::to_string(n));
        return argv;
    }
    size_t Count(const std::string& answer) const {
        return LogLinesWith(m_process.Log(), answer + "\n").size();
    }

    static inline int s_count = 0;
    std::string m_prefix;
    testsupport::ChildProcess m_process;
    bool m_up = false;
};

}  // namespace node
