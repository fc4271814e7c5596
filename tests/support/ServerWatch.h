#pragma once
// What tests and benchmarks read off a server program they run: the many source addresses of a
// flood (all of 127/8 is local), its memory from /proc and the counts of its summary line.
#include <arpa/inet.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {

// 127.<block>.x.y, the n-th address of a block of 127/8 (network order).
inline uint32_t FloodAddress(uint32_t block, uint32_t n) {
    return htonl(127u << 24 | block << 16 | (n / 250) << 8 | (n % 250 + 1));
}

// A field of /proc/PID/status, in kB; -1 when missing.
inline long StatusKb(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// A field "name=N" of the last summary line of a log; -1 when missing.
inline long SummaryField(const std::string& log, const std::string& name) {
    const size_t line = log.rfind("\nsummary ");
    if (line == std::string::npos) return -1;
    const size_t at = log.find(" " + name + "=", line);
    return at == std::string::npos ? -1 : std::stol(log.substr(at + name.size() + 2));
}

}  // namespace testsupport
