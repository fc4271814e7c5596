#pragma once
// One bin/tulgo_node driven command by command through its stdin, for the tests that run the
// node as a program.
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace node {

// The tab-separated fields of an output line.
std::vector<std::string> Fields(const std::string& line);
// The last line of a command's answer ("ok" or "err ..."), "" when there was none.
inline std::string Last(const std::vector<std::string>& lines) {
    return lines.empty() ? "" : lines.back();
}

class CNodeProcess {
  public:
    // Starts the node (argv[0] its path) and waits for its "ready" line; env holds
    // "NAME=value" entries for it.
    CNodeProcess(const std::vector<std::string>& argv, const std::string& logPath,
                 const std::vector<std::string>& env = {});

    // The last "ready" line ("" when none came).
    const std::string& ReadyLine() const { return m_ready; }
    // The lines of one command up to its "ok" or "err ..." (the last line); channel events
    // are left out.
    std::vector<std::string> Run(const std::string& command, int timeoutSec = 10);
    // Several commands written at once; the lines of all of them.
    std::vector<std::string> RunAll(const std::vector<std::string>& commands, int timeoutSec);
    std::string Log() const { return m_process.Log(); }
    testsupport::ChildProcess& Process() { return m_process; }

  private:
    // The lines up to the count-th for which isLast holds.
    template <class IsLast>
    std::vector<std::string> Lines(IsLast isLast, int timeoutSec, size_t count = 1);

    testsupport::ChildProcess m_process;
    size_t m_read = 0;
    std::string m_ready;
};

}  // namespace node
