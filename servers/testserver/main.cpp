// tulgo-testserver: the far end of the setup wizard's connection test.
#include <cstdio>
#include <cstring>
#include <string>

#include "net/NetText.h"
#include "servers/common/CommandLine.h"
#include "servers/common/ServerLoop.h"
#include "servers/testserver/TestServer.h"

namespace {

constexpr char kUsage[] =
    "usage: tulgo-testserver [--bind IP] [--tcp PORT] [--udp PORT] [--verbose]\n"
    "                        [--no-connect-back] [--no-udp-answer]\n"
    "       tulgo-testserver --help\n";

constexpr char kHelp[] =
    "\n"
    "The test server of the setup wizard's connection test: a client connects to its TCP port\n"
    "and sends a probe, and is called back at the TCP port the probe names; it sends a probe\n"
    "datagram to the UDP port and gets it back at the UDP port the probe names. Only the\n"
    "client's own address is ever called or answered, a few times a while. Clients name it in\n"
    "their connection test hosts. Prints \"ready TCP UDP\" once both ports are bound, then a\n"
    "summary line a minute.\n"
    "  --bind IP             the address to serve on (default 0.0.0.0: every address)\n"
    "  --tcp PORT            the TCP port (default 5690, what clients connect to; 0: a free one)\n"
    "  --udp PORT            the UDP port (default 5691, what clients send to; 0: a free one)\n"
    "  --verbose             a line per exchange besides the summaries\n"
    "  --no-connect-back     reads probes but calls no one back (to test clients)\n"
    "  --no-udp-answer       answers no datagram (to test clients)\n"
    "\n"
    "Stops cleanly on SIGTERM or SIGINT. Exit status: 0 stopped, 1 a port could not be bound,\n"
    "2 bad options.\n";

// Ends a run on bad command-line input: the reason and the short usage go to stderr, so stdout
// keeps only the ready and summary output. The value returned is the exit status, which main
// passes on unchanged.
int BadOptions(const std::string& why) {
    std::fprintf(stderr, "tulgo-testserver: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// An option that was not given leaves port untouched and still returns true, so the default
// already in the server's options stands. The error text is written only on failure and names the
// option, which lets one function serve both ports.
bool ReadPort(const CCommandLine& line, const char* name, uint16_t& port, std::string& error) {
    const auto text = line.Value(name);
    if (text && !ReadPortArgument(*text, port)) {
        error = std::string(name) + " needs a port from 0 to 65535, not \"" + *text + "\"";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The first flag marks the options that are followed by a value; the rest are plain switches.
    static constexpr CCommandLine::Option kOptions[] = {
        {"--bind", true, false},
        {"--tcp", true, false},
        {"--udp", true, false},
        {"--verbose", false, false},
        {"--no-connect-back", false, false},
        {"--no-udp-answer", false, false},
        {"--help", false, false},
    };
    CCommandLine line;
    std::string error;
    // Parsing starts at index 1, past the program's own name.
    if (!line.Parse(argc, argv, 1, kOptions, error)) return BadOptions(error);
    // Help is answered before the values are checked, so "--help --tcp 99999" still prints the
    // help and exits with 0.
    if (line.Has("--help")) {
        std::printf("%s%s", kUsage, kHelp);
        return 0;
    }
    CTestServer::Options options;
    if (const auto bind = line.Value("--bind"); bind && !ParseDottedIPv4(*bind, options.bind))
        return BadOptions("--bind needs an IPv4 address, not \"" + *bind + "\"");
    // The || stops at the first bad port, so error describes that one even when both are wrong.
    if (!ReadPort(line, "--tcp", options.tcpPort, error) ||
        !ReadPort(line, "--udp", options.udpPort, error))
        return BadOptions(error);
    options.service.connectBack = !line.Has("--no-connect-back");
    options.service.answerUdp = !line.Has("--no-udp-answer");

    // The log and the loop are declared before the server that is given them, so they are
    // destroyed after it.
    const CServerLog log(line.Has("--verbose"));
    CServerLoop loop;
    CTestServer server(loop.Loop(), log, options);
    if (!server.Start(error)) {
        std::fprintf(stderr, "tulgo-testserver: %s\n", error.c_str());
        return 1;
    }
    // The ports are asked of the server and not read from the options, because an option of 0
    // means the number is known only once Start has bound it.
    log.Line("ready " + std::to_string(server.TcpPort()) + " " + std::to_string(server.UdpPort()));
    const int signal = loop.Run();
    log.Line(server.Summary());
    // Run's result doubles as the reason: a nonzero value is a signal number to be named, 0 is a
    // stop without a signal.
    log.Line(std::string("stopped by ") + (signal ? strsignal(signal) : "request"));
    return 0;
}
