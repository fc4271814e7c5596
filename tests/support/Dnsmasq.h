#pragma once
// A dnsmasq for tests: on 127.0.0.1 at a port of the test's, in the foreground, answering from
// its own options only (no system files, no upstream servers).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/DnsMessage.h"
#include "support/ChildProcess.h"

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

// Asks the server at 127.0.0.1:port once for a name with a plain socket (links tulgo_net); true
// when any answer comes within 100 ms.
inline bool AnswersQuery(uint16_t port, const std::string& name) {
    std::vector<uint8_t> q;
    dns::BuildQuery(4242, name, q);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(fd, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{fd, POLLIN, 0};
    const bool ok = poll(&p, 1, 100) == 1;
    close(fd);
    return ok;
}

// Starts dnsmasq on a free port until answers(port) holds (asked up to 100 times while it runs);
// another program may take the port between the choice and the start, so it tries again on
// another. The port is set once it answers; the process, answering or not (its log tells).
inline std::unique_ptr<ChildProcess> StartDnsmasq(const std::vector<std::string>& options,
                                                  const std::string& logPath,
                                                  const std::function<bool(uint16_t)>& answers,
                                                  uint16_t& port, bool& up) {
    std::unique_ptr<ChildProcess> server;
    up = false;
    for (int attempt = 0; attempt < 5 && !up; ++attempt) {
        const uint16_t candidate = FreePort(true);
        server = std::make_unique<ChildProcess>(DnsmasqArgv(candidate, options), logPath);
        for (int i = 0; i < 100 && !up && server->Running(); ++i) up = answers(candidate);
        if (up) port = candidate;
    }
    return server;
}

}  // namespace testsupport
