// tulgo-cachehost: the cache host of a peer network of this client, and a prober of primaries.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "net/NetText.h"
#include "servers/cachehost/CacheHostServer.h"
#include "servers/cachehost/PrimaryProber.h"
#include "servers/common/CommandLine.h"
#include "servers/common/ServerLoop.h"

namespace {

// Goes to stderr after the reason in BadOptions, and to stdout ahead of kHelp in Help. An option
// added to a kOptions table below has to be added here by hand.
constexpr char kUsage[] =
    "usage: tulgo-cachehost serve --udp PORT --tcp PORT [--bind IP] [--primary IP:UDP:TCP]...\n"
    "                             [--modulus N] [--allow-loopback] [--verbose]\n"
    "       tulgo-cachehost probe --to IP:UDP [--bind IP] [--tcp PORT] [--timeout MS]\n"
    "       tulgo-cachehost --help\n";

// The defaults are written out as text: 6699 and 5000 repeat CPrimaryProber::Options, so a change
// there needs one here. The leading empty line parts it from kUsage.
constexpr char kHelp[] =
    "\n"
    "serve: the cache host of a peer network. Primaries probe it on the UDP port, learn of\n"
    "other primaries and become known to it; secondaries ask on the TCP port for primaries\n"
    "to connect to. Clients name it as ADDRESS:UDP:TCP in their cache hosts. Prints\n"
    "\"ready UDP TCP\" once both ports are bound, then a summary line a minute.\n"
    "  --bind IP             the address to serve on (default 0.0.0.0: every address)\n"
    "  --udp PORT            the UDP port (0: a free one)\n"
    "  --tcp PORT            the TCP port (0: a free one)\n"
    "  --primary IP:UDP:TCP  a primary known from the start, kept for good (repeatable)\n"
    "  --modulus N           tells primaries to report with a chance of 1 in N a second\n"
    "                        (above 1800; default 36000)\n"
    "  --allow-loopback      keeps primaries on 127/8 (peers on one machine, for tests)\n"
    "  --verbose             a line per exchange besides the summaries\n"
    "\n"
    "probe: the probe exchange against one primary; prints its accept (\"E ...\") or its\n"
    "refusal (\"D ...\") with the links and host records it names, or \"timeout\".\n"
    "  --to IP:UDP           the primary\n"
    "  --bind IP             the address to probe from (default 0.0.0.0)\n"
    "  --tcp PORT            the TCP port the probe says this side listens on (default 6699)\n"
    "  --timeout MS          how long to wait for the answer (default 5000)\n"
    "\n"
    "Stops cleanly on SIGTERM or SIGINT. Exit status: 0 stopped or answered, 1 a port could\n"
    "not be bound, 2 bad options, 3 no answer to the probe.\n";

// Exit statuses, listed in kHelp. Status 3 is CPrimaryProber::kNoAnswer, so new values must stay
// clear of it.
constexpr int kCannotRun = 1;
constexpr int kBadOptions = 2;

// Returns the exit status, so a caller reports and leaves in one return statement.
int BadOptions(const std::string& why) {
    std::fprintf(stderr, "tulgo-cachehost: %s\n%s", why.c_str(), kUsage);
    return kBadOptions;
}

// Leaves the usage out: the options were fine, and it was Start that failed.
int CannotRun(const std::string& why) {
    std::fprintf(stderr, "tulgo-cachehost: %s\n", why.c_str());
    return kCannotRun;
}

int Help() {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
}

// Without --bind the caller's value stays, and that counts as success.
bool ReadBind(const CCommandLine& line, uint32_t& bind, std::string& error) {
    const auto text = line.Value("--bind");
    if (text && !ParseDottedIPv4(*text, bind)) {
        error = "--bind needs an IPv4 address, not \"" + *text + "\"";
        return false;
    }
    return true;
}

// A missing option is an error here, so a caller with a default must check Has first, as Probe
// does for --tcp. Port 0 is accepted.
bool ReadPort(const CCommandLine& line, const char* name, uint16_t& port, std::string& error) {
    const auto text = line.Value(name);
    if (!text) {
        error = std::string(name) + " is needed";
        return false;
    }
    if (!ReadPortArgument(*text, port)) {
        error = std::string(name) + " needs a port from 0 to 65535, not \"" + *text + "\"";
        return false;
    }
    return true;
}

// Checks every option before the log, the loop or the server exists, so a mistake ends with status
// 2 and no port bound. After that, only a failed Start gives another status than 0.
int Serve(int argc, char** argv) {
    // Each row is the name, whether a value follows, and whether it may be repeated; only
    // --primary may.
    static constexpr CCommandLine::Option kOptions[] = {
        {"--bind", true, false},     {"--udp", true, false},     {"--tcp", true, false},
        {"--primary", true, true},   {"--modulus", true, false}, {"--allow-loopback", false, false},
        {"--verbose", false, false}, {"--help", false, false},
    };
    CCommandLine line;
    std::string error;
    // Reading starts at index 2, after the program name and the command.
    if (!line.Parse(argc, argv, 2, kOptions, error)) return BadOptions(error);
    // Tested before the needed options, so "serve --help" works without --udp and --tcp. An
    // unknown option beside it still fails in Parse.
    if (line.Has("--help")) return Help();
    CCacheHostServer::Options options;
    if (!ReadBind(line, options.bind, error) || !ReadPort(line, "--udp", options.udpPort, error) ||
        !ReadPort(line, "--tcp", options.tcpPort, error))
        return BadOptions(error);
    for (const std::string& text : line.Values("--primary")) {
        HostRecord r;
        if (!ReadEndpointArgument(text, r.ip, r.udpPort, &r.tcpPort))
            return BadOptions("--primary needs IP:UDP:TCP, not \"" + text + "\"");
        // The command line gives no capacities, so a named primary gets the 4 slots that the
        // prober advertises, for both kinds.
        r.linkCapacity = r.secondaryCapacity = CPrimaryProber::kAdvertisedSlots;
        options.primaries.push_back(r);
    }
    if (const auto text = line.Value("--modulus")) {
        uint64_t modulus = 0;
        // Read as 64 bits and capped at the 32-bit maximum, so the cast below loses nothing:
        // 4294967296 is refused instead of becoming 0.
        if (!ReadNumberArgument(*text, 1801, 0xFFFFFFFFu, modulus))
            return BadOptions("--modulus needs a number from 1801 to 4294967295, not \"" + *text +
                              "\" (clients ignore lower ones)");
        options.service.modulus = static_cast<uint32_t>(modulus);
    }
    options.service.allowLoopback = line.Has("--allow-loopback");

    const CServerLog log(line.Has("--verbose"));
    CServerLoop loop;
    // Declared after the log and the loop it is given, so it is destroyed before them.
    CCacheHostServer server(loop.Loop(), log, options);
    if (!server.Start(error)) return CannotRun(error);
    // Prints the server's own ports, not the options: with --udp 0 the real number is known only
    // after Start.
    log.Line("ready " + std::to_string(server.UdpPort()) + " " + std::to_string(server.TcpPort()));
    const int signal = loop.Run();
    log.Line(server.Summary());
    // Run gives the signal that ended it, or 0 when something else did, which is shown as
    // "request".
    log.Line(std::string("stopped by ") + (signal ? strsignal(signal) : "request"));
    return 0;
}

// Same order as Serve: options first, then the loop. The result of the exchange becomes the exit
// status, 0 for an accept or a refusal alike, since both are answers.
int Probe(int argc, char** argv) {
    static constexpr CCommandLine::Option kOptions[] = {
        {"--bind", true, false},    {"--to", true, false},    {"--tcp", true, false},
        {"--timeout", true, false}, {"--help", false, false},
    };
    CCommandLine line;
    std::string error;
    if (!line.Parse(argc, argv, 2, kOptions, error)) return BadOptions(error);
    if (line.Has("--help")) return Help();
    CPrimaryProber::Options options;
    if (!ReadBind(line, options.bind, error)) return BadOptions(error);
    const auto to = line.Value("--to");
    if (!to) return BadOptions("--to is needed");
    if (!ReadEndpointArgument(*to, options.to, options.toPort))
        return BadOptions("--to needs IP:UDP, not \"" + *to + "\"");
    // ReadPort would refuse a missing --tcp, so it is called only when the option is there;
    // otherwise 6699 stays.
    if (line.Has("--tcp") && !ReadPort(line, "--tcp", options.tcpPort, error))
        return BadOptions(error);
    // Without --timeout the default of 5000 stays. The upper bound, 3600000, is one hour.
    if (const auto text = line.Value("--timeout");
        text && !ReadNumberArgument(*text, 1, 3600000, options.timeoutMs))
        return BadOptions("--timeout needs milliseconds from 1 to 3600000, not \"" + *text + "\"");

    const CServerLog log(false);
    CServerLoop loop;
    // Keeps references to the log and the loop, and its destructor kills timers on that loop, so
    // it must be declared after both.
    CPrimaryProber prober(loop.Loop(), log, options);
    if (!prober.Start(error)) return CannotRun(error);
    // Returns when the prober's Finish quits the loop, or on a stop signal; in the second case
    // Result is still -1.
    loop.Run();
    // A stop signal before the answer counts as none.
    return prober.Result() < 0 ? CPrimaryProber::kNoAnswer : prober.Result();
}

}  // namespace

// Picks the command from argv[1]; Serve and Probe get the whole argv and skip the first two
// entries themselves.
int main(int argc, char** argv) {
    if (argc < 2) return BadOptions("no command");
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") return Help();
    if (command == "serve") return Serve(argc, argv);
    if (command == "probe") return Probe(argc, argv);
    return BadOptions("unknown command \"" + std::string(command) + "\"");
}
