#pragma once
// The command line of a dnsmasq for tests: on 127.0.0.1 at a port of the test's, in the
// foreground, answering from its own options only (no system files, no upstream servers).
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// options: the records and domains of the test ("--address=/name.test/127.0.0.2", ...).
inline std::vector<std::string> DnsmasqArgv(uint16_t port,
                                            const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"dnsmasq",
                                     "--no-daemon",
                                     "--conf-file=/dev/null",
                                     "--port=" + std::to_string(port),
                                     "--listen-address=127.0.0.1",
                                     "--bind-interfaces",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--pid-file=",
                                     "--user=root"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

}  // namespace testsupport
