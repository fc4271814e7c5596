#pragma once
// The test server (bin/tulgo-testserver) as a process of the test, and the loopback addresses
// the connection tests give it and the client: each test its own pair, so the real ports
// (5690 and 5691 on the server, 6699 and 6257 on the client) can stay.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace testsupport {

// 127.<role>.x.y with x.y from the process id: no other test program takes the same address.
inline std::string TestLoopbackAddress(int role) {
    const unsigned pid = static_cast<unsigned>(getpid());
    return "127." + std::to_string(role) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
           std::to_string(pid & 0xFF);
}

class TestServerProcess {
  public:
    // argv after the program: "--bind IP --verbose" and the flags. wrapper runs it elsewhere (a
    // namespace).
    TestServerProcess(const TempDir& dir, const std::string& ip,
                      const std::vector<std::string>& flags,
                      const std::vector<std::string>& wrapper = {}) {
        std::vector<std::string> argv = wrapper;
        argv.push_back(std::string(TULGO_BIN_DIR) + "/tulgo-testserver");
        argv.insert(argv.end(), {"--bind", ip, "--verbose"});
        argv.insert(argv.end(), flags.begin(), flags.end());
        m_process = std::make_unique<ChildProcess>(argv, dir.File("testserver-" + ip + ".log"));
        m_up = m_process->WaitForLog("ready", 20000);
    }
    bool Up() const { return m_up; }
    bool Saw(const std::string& text) const {
        return m_process->Log().find(text) != std::string::npos;
    }
    // Its lines come a moment after what it does: a client may have its answer first.
    bool WaitFor(const std::string& text, int ms = 10000) const {
        return m_process->WaitForLog(text, ms);
    }
    std::string Log() const { return m_process->Log(); }

  private:
    std::unique_ptr<ChildProcess> m_process;
    bool m_up = false;
};

}  // namespace testsupport
