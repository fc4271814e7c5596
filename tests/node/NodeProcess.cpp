/*
 * Drives a child process by writing command lines to its stdin and polling its captured log for
 * the answers. Run is RunAll with one command, and both the constructor and RunAll read through
 * Lines. Lines goes on from m_read, the log offset after the last line consumed, so output left
 * unread by one call turns up in the next.
 */
#include "node/NodeProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace node {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
        size_t tab = line.find('\t', at);
        // For the last field tab is npos, and npos - at is still long enough to take the rest.
        // "a\t\tb" gives "a", "" and "b"; an empty line gives one empty field.
        fields.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) return fields;
        at = tab + 1;
    }
}

CNodeProcess::CNodeProcess(const std::vector<std::string>& argv, const std::string& logPath,
                           const std::vector<std::string>& env)
    : m_process(argv, logPath, env, true) {
    std::vector<std::string> ready =
        Lines([](const std::string& line) { return line.rfind("ready\t", 0) == 0; }, 10);
    if (!ready.empty()) m_ready = ready.back();
}

std::vector<std::string> CNodeProcess::Run(const std::string& command, int timeoutSec) {
    return RunAll({command}, timeoutSec);
}

std::vector<std::string> CNodeProcess::RunAll(const std::vector<std::string>& commands,
                                              int timeoutSec) {
    std::string input;
    for (const std::string& c : commands) input += c + "\n";
    EXPECT_TRUE(m_process.WriteInput(input)) << m_process.Log();
    // An "err" line ends a command as "ok" does, so the wait is for one end line per command.
    return Lines(
        [](const std::string& line) { return line == "ok" || line.rfind("err\t", 0) == 0; },
        timeoutSec, commands.size());
}

template <class IsLast>
std::vector<std::string> CNodeProcess::Lines(IsLast isLast, int timeoutSec, size_t count) {
    std::vector<std::string> lines;
    size_t ends = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    while (std::chrono::steady_clock::now() < end) {
        const std::string log = m_process.Log();
        // Only lines closed by a newline are consumed; a half-written one waits for the next poll.
        for (size_t nl; (nl = log.find('\n', m_read)) != std::string::npos;) {
            std::string line = log.substr(m_read, nl - m_read);
            m_read = nl + 1;
            if (line.rfind("channel\t", 0) == 0) continue;
            lines.push_back(line);
            if (isLast(line) && ++ends == count) return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no end of the answer:\n" << m_process.Log();
    return lines;
}

}  // namespace node
