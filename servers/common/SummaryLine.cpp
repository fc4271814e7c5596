/*
 * Turns running totals into growth since the previous call: a total of 10 and then 25 prints 10
 * and then 15, as m_last starts each name at zero.
 */
#include "servers/common/SummaryLine.h"

std::string CSummaryLine::Make(Fields totals, Fields sizes) {
    std::string line = "summary";
    for (const auto& [name, total] : totals) {
        uint64_t& last = m_last[name];
        line.append(" ").append(name).append("=").append(std::to_string(total - last));
        last = total;
    }
    for (const auto& [name, size] : sizes)
        line.append(" ").append(name).append("=").append(std::to_string(size));
    return line;
}
