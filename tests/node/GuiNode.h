#pragma once
// One bin/tulgo_node_gui for the tests that drive the client's windows as a program: its data
// folder home-HOME in the test's folder, xdg-open looked for first in the folder's bin/, the
// peer network not started on its own, the incoming folder and the web site's host set.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "node/NodeProcess.h"
#include "node/TransferFixture.h"

namespace node {

inline constexpr const char* kWebHost = "help.invalid";

class GuiNode {
  public:
    using Lines = std::vector<std::string>;

    // options: further command-line options (--bind, --tcp, --udp, --sys-root ...); env:
    // further "NAME=value" entries of its environment.
    GuiNode(const TempDir& dir, const std::string& home, const std::string& run, const Lines& sets,
            const Lines& options = {}, const Lines& env = {})
        : m_node(Argv(dir, home, sets, options), dir.File("gui-" + run + ".log"), Env(dir, env)) {}

    Lines Run(const std::string& command, int timeoutSec = 10) {
        return m_node.Run(command, timeoutSec);
    }
    Lines RunAll(const Lines& commands, int timeoutSec = 10) {
        return m_node.RunAll(commands, timeoutSec);
    }
    // Runs the command and expects its "ok".
    void Ok(const std::string& command) {
        const Lines lines = Run(command);
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back(), "ok") << command << "\n" << Log();
    }
    // "win dump LIST": each row's fields after "row".
    std::vector<Lines> Dump(const std::string& list) {
        std::vector<Lines> rows;
        for (const std::string& line : Run("win dump " + list)) {
            Lines f = Fields(line);
            if (f[0] != "row") continue;
            f.erase(f.begin());
            rows.push_back(std::move(f));
        }
        return rows;
    }
    // The dump once check accepts it (a few seconds at most); the last one read.
    std::vector<Lines> DumpUntil(const std::string& list,
                                 const std::function<bool(const std::vector<Lines>&)>& check) {
        std::vector<Lines> rows;
        WaitFor(
            [&] {
                rows = Dump(list);
                return check(rows);
            },
            10000);
        return rows;
    }
    Lines Printed(const std::string& prefix) const { return LinesWith(Log(), prefix); }
    bool WaitPrinted(const std::string& prefix, size_t count = 1, int timeoutMs = 20000) const {
        return WaitFor([&] { return Printed(prefix).size() >= count; }, timeoutMs);
    }
    std::string Log() const { return m_node.Log(); }

  private:
    static Lines Env(const TempDir& dir, const Lines& more) {
        Lines env = {"QT_QPA_PLATFORM=offscreen",
                     "PATH=" + dir.File("bin") + ":" + std::string(std::getenv("PATH"))};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    static Lines Argv(const TempDir& dir, const std::string& home, const Lines& sets,
                      const Lines& options) {
        Lines argv = {std::string(TULGO_BIN_DIR) + "/tulgo_node_gui", "--home",
                      dir.File("home-" + home)};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const std::string& s :
             {std::string("ZOLP_AutoConnect=0"), "IncomingFilePath=" + dir.File("incoming"),
              "WebSiteHost=" + std::string(kWebHost)}) {
            argv.push_back("--set");
            argv.push_back(s);
        }
        for (const std::string& s : sets) {
            argv.push_back("--set");
            argv.push_back(s);
        }
        return argv;
    }

    CNodeProcess m_node;
};

}  // namespace node
