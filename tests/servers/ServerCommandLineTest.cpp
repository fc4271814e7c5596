// Both programs' command lines: help, mistakes, and the end on a stop signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "servers/ServerTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

// Runs the two server programs as child processes and checks what a caller sees of them: exit
// status, stdout, stderr and log. Runs that end by themselves go through RunToEnd, which sends
// both streams to files in the test's temporary directory and reads them back once the child is
// gone. Servers that stay up run as a ChildProcess instead, and a test waits for the "ready " log
// line before it relies on their port or sends a signal.
extern char** environ;

namespace {

using servertest::Bin;

// The status stays -1 when the spawn fails or a signal kills the child, so neither can pass for
// one of the exit statuses 0, 1 and 2 the tests expect.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program to its end with stdout and stderr apart.
Outcome RunToEnd(const testsupport::TempDir& dir, std::vector<std::string> argv) {
    const std::string out = dir.File("out"), err = dir.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Runs in one directory share these two files, so O_TRUNC is what keeps the output of one case
    // out of the next.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // The pointers lead into argv's own strings. It was taken by value, so they stay valid and
    // writable until the function returns.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    Outcome o;
    pid_t pid = -1;
    // posix_spawn takes args[0] as a path and does not search PATH, which is why the callers build
    // it with Bin.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        // This waits without a time limit, so only command lines that end by themselves belong
        // here. After it the output files are complete.
        waitpid(pid, &status, 0);
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    o.out = testsupport::TempDir::ReadFile(out);
    o.err = testsupport::TempDir::ReadFile(err);
    return o;
}

TEST(ServerCommandLine, HelpGoesToStdoutAndEndsWell) {
    testsupport::TempDir dir;
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{Bin("tulgo-cachehost"), "--help"},
          {Bin("tulgo-cachehost"), "serve", "--help"},
          {Bin("tulgo-cachehost"), "probe", "--help"},
          {Bin("tulgo-testserver"), "--help"}}) {
        SCOPED_TRACE(argv.back());
        const Outcome o = RunToEnd(dir, argv);
        EXPECT_EQ(o.status, 0);
        // rfind with position 0 can match only at the very start, so nothing may come before the
        // usage.
        EXPECT_EQ(o.out.rfind("usage: ", 0), 0u) << o.out;
        EXPECT_NE(o.out.find("SIGTERM"), std::string::npos);
        EXPECT_EQ(o.err, "");
    }
}

TEST(ServerCommandLine, AMistakeIsSaidInOneLineBeforeTheUsageAndEndsWithStatusTwo) {
    testsupport::TempDir dir;
    const std::string ch = Bin("tulgo-cachehost"), ts = Bin("tulgo-testserver");
    // Each line is the whole first line of stderr, without its newline. Status 2 also sets these
    // runs apart from a failed bind, which ends with status 1.
    const struct {
        std::vector<std::string> argv;
        const char* line;
    } cases[] = {
        {{ch}, "tulgo-cachehost: no command"},
        {{ch, "serve", "--udp", "7940"}, "tulgo-cachehost: --tcp is needed"},
        {{ch, "serve", "--udp", "7940", "--tcp", "70000"},
         "tulgo-cachehost: --tcp needs a port from 0 to 65535, not \"70000\""},
        {{ch, "serve", "--udp", "1", "--tcp", "2", "--bind", "example.org"},
         "tulgo-cachehost: --bind needs an IPv4 address, not \"example.org\""},
        {{ch, "serve", "--udp", "1", "--tcp", "2", "--primary", "1.2.3.4:5"},
         "tulgo-cachehost: --primary needs IP:UDP:TCP, not \"1.2.3.4:5\""},
        {{ch, "serve", "--udp", "1", "--tcp", "2", "--modulus", "100"},
         "tulgo-cachehost: --modulus needs a number from 1801 to 4294967295, not \"100\" "
         "(clients ignore lower ones)"},
        {{ch, "serve", "--udp", "1", "--udp", "2", "--tcp", "3"},
         "tulgo-cachehost: --udp is given twice"},
        {{ch, "serve", "--udp"}, "tulgo-cachehost: --udp needs a value"},
        {{ch, "probe"}, "tulgo-cachehost: --to is needed"},
        {{ch, "probe", "--to", "1.2.3.4:5", "--timeout", "0"},
         "tulgo-cachehost: --timeout needs milliseconds from 1 to 3600000, not \"0\""},
        {{ch, "fetch"}, "tulgo-cachehost: unknown command \"fetch\""},
        {{ts, "--tcp", "-1"}, "tulgo-testserver: --tcp needs a port from 0 to 65535, not \"-1\""},
        {{ts, "--no-connect-back", "yes"}, "tulgo-testserver: unexpected argument \"yes\""},
        {{ts, "--loud"}, "tulgo-testserver: unknown option --loud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome o = RunToEnd(dir, c.argv);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        const size_t end = o.err.find('\n');
        EXPECT_EQ(o.err.substr(0, end), c.line);
        // The usage must follow the first newline directly. Without a newline, end is npos and end
        // + 1 wraps to 0, so the compare reads from the start of the text instead of throwing.
        EXPECT_EQ(o.err.compare(end + 1, 7, "usage: "), 0) << o.err;
    }
}

TEST(ServerCommandLine, APortInUseIsSaidAndEndsWithStatusOne) {
    testsupport::TempDir dir;
    testsupport::ChildProcess first(
        {Bin("tulgo-testserver"), "--bind", "127.0.0.1", "--tcp", "0", "--udp", "0"},
        dir.File("first.log"));
    std::string ports;
    ASSERT_TRUE(first.WaitForLog("ready ", 20000, &ports)) << first.Log();
    // The test server names its TCP port first and its UDP port second: "40001 40002" gives
    // "40002".
    const std::string udp = ports.substr(ports.find(' ') + 1);
    const Outcome o = RunToEnd(
        dir, {Bin("tulgo-cachehost"), "serve", "--bind", "127.0.0.1", "--udp", udp, "--tcp", "0"});
    EXPECT_EQ(o.status, 1);
    // All of stderr is compared, so this also shows that no usage follows when the arguments
    // themselves were right.
    EXPECT_EQ(o.err, "tulgo-cachehost: cannot bind UDP 127.0.0.1:" + udp +
                         ": the address and port are in use\n");
}

TEST(ServerCommandLine, AStopSignalEndsEitherServerWellWithItsLastSummary) {
    testsupport::TempDir dir;
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{Bin("tulgo-cachehost"), "serve", "--bind", "127.0.0.1", "--udp",
                                   "0", "--tcp", "0"},
          {Bin("tulgo-testserver"), "--bind", "127.0.0.1", "--tcp", "0", "--udp", "0"}}) {
        for (int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(argv[0] + " " + std::to_string(signal));
            testsupport::ChildProcess server(argv, dir.File("server.log"));
            // A signal sent before the server is ready could meet the default action, which kills
            // the process without a summary.
            ASSERT_TRUE(server.WaitForLog("ready ", 20000)) << server.Log();
            kill(server.Pid(), signal);
            EXPECT_EQ(server.WaitForExit(20000), 0) << server.Log();
            // The leading newline ties the match to the start of a line. It can be asked for
            // because the "ready " line has already been written.
            EXPECT_NE(server.Log().find("\nsummary "), std::string::npos) << server.Log();
            EXPECT_NE(server.Log().find("\nstopped by "), std::string::npos) << server.Log();
        }
    }
}

}  // namespace
