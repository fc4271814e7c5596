/*
 * Hands each line to the sink when there is one, else writes it with a line end to stdout and
 * flushes it.
 */
#include "servers/common/ServerLog.h"

#include <cstdio>
#include <utility>

#include "net/NetText.h"

CServerLog::CServerLog(bool verbose, Sink sink) : m_verbose(verbose), m_sink(std::move(sink)) {}

void CServerLog::Line(const std::string& line) const {
    if (m_sink) return m_sink(line);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string At(uint32_t ipNet, uint16_t port) {
    return FormatDottedIPv4(ipNet) + ":" + std::to_string(port);
}
