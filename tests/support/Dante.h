#pragma once
// A SOCKS4 and SOCKS5 proxy for tests: dante on 127.0.0.1 at a free port of the test's, in the
// foreground, writing every connection it passes or refuses to its log. It takes no
// authentication or the user name method (the system's accounts); it refuses to connect to
// 127.0.0.9, so a test can tell a refusal of the proxy.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "support/ChildProcess.h"

namespace testsupport {

// Writes the configuration to confPath and starts dante until it accepts connections; another
// program may take the port between the choice and the start, so it tries again on another.
// The port is set once it is up.
inline std::unique_ptr<ChildProcess> StartDante(const std::string& confPath,
                                                const std::string& logPath, uint16_t& port,
                                                bool& up) {
    std::unique_ptr<ChildProcess> proxy;
    up = false;
    for (int attempt = 0; attempt < 5 && !up; ++attempt) {
        const uint16_t candidate = FreePort();
        std::ofstream(confPath) << "logoutput: stderr\n"
                                   "internal: 127.0.0.1 port = "
                                << candidate
                                << "\n"
                                   "external: 127.0.0.1\n"
                                   "clientmethod: none\n"
                                   "socksmethod: username none\n"
                                   "user.privileged: root\n"
                                   "user.unprivileged: nobody\n"
                                   "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                   "socks block { from: 0.0.0.0/0 to: 127.0.0.9/32 }\n"
                                   "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 "
                                   "log: connect disconnect }\n";
        proxy = std::make_unique<ChildProcess>(
            std::vector<std::string>{"danted", "-f", confPath, "-N", "1"}, logPath);
        up = WaitForTcp(candidate, 5000) && proxy->Running();
        if (up) port = candidate;
    }
    return proxy;
}

}  // namespace testsupport
