#pragma once
// tests/fixtures/opennap_server.py on a free loopback port, logging every packet, for the
// process tests of the node's OpenNap side and of its windows.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "node/TransferFixture.h"
#include "support/ChildProcess.h"

namespace node {

// One opennap_server.py on a free loopback port, logging every packet.
class NapServer {
  public:
    NapServer(const TempDir& dir, const std::string& name, const std::vector<std::string>& more)
        : m_log(dir.File("nap-" + name + ".packets")),
          m_process(Argv(m_log, more), dir.File("nap-" + name + ".out")) {
        std::string rest;
        if (m_process.WaitForLog("listening ", 10000, &rest)) m_port = std::stoi(rest);
        EXPECT_NE(m_port, 0) << m_process.Log();
    }
    // A fault of the script itself would leave "error" lines.
    ~NapServer() { EXPECT_TRUE(Logged("error ").empty()) << Text(); }
    int Port() const { return m_port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The users' network text.
    std::string Network() const { return "[Test] " + Address(); }
    // The packet log.
    std::string Text() const {
        std::ifstream in(m_log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The log lines that begin with prefix.
    std::vector<std::string> Logged(const std::string& prefix) const {
        return LinesWith(Text(), prefix);
    }
    bool WaitLogged(const std::string& prefix, size_t count = 1, int timeoutMs = 20000) const {
        return WaitFor([&] { return Logged(prefix).size() >= count; }, timeoutMs);
    }
    void Stop() { m_process.Stop(); }

  private:
    static std::vector<std::string> Argv(const std::string& log,
                                         const std::vector<std::string>& more) {
        std::vector<std::string> argv = {
            "python3", std::string(TULGO_SOURCE_DIR) + "/tests/fixtures/opennap_server.py",
            "--port",  "0",
            "--log",   log};
        argv.insert(argv.end(), more.begin(), more.end());
        return argv;
    }

    std::string m_log;
    testsupport::ChildProcess m_process;
    int m_port = 0;
};

}  // namespace node
