/*
 * Builds the process tree from one pass over /proc, then walks it down from a given pid. Parents
 * takes the snapshot of parent links, Descendants follows it and has ReadProcess fetch name and
 * memory for each process found, and DescendantsNamed counts over that result. Processes may end
 * at any moment in between, so a /proc file that has gone is skipped and not treated as an error.
 */
#include "support/ProcessTree.h"

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace testsupport {

namespace {

// pid -> parent of every process now running.
std::map<pid_t, pid_t> Parents() {
    std::map<pid_t, pid_t> parents;
    DIR* proc = opendir("/proc");
    if (!proc) return parents;
    while (dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        // Process folders have names made of digits alone; this also makes the later stoi valid.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold blanks and parentheses: the state follows the last.
        const size_t close = line.rfind(')');
        // For "42 (a) b) S 7 1" the text after the last parenthesis is " S 7 1": %*c skips the
        // state S and %d reads parent 7. A process that ended leaves the line empty and is
        // skipped.
        int parent = 0;
        if (close == std::string::npos ||
            std::sscanf(line.c_str() + close + 1, " %*c %d", &parent) != 1)
            continue;
        parents[static_cast<pid_t>(std::stoi(name))] = parent;
    }
    closedir(proc);
    return parents;
}

}  // namespace

bool ReadProcess(pid_t pid, ProcessInfo& info) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return false;
    info = ProcessInfo{};
    info.pid = pid;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Name:", 0) == 0) {
            const size_t start = line.find_first_not_of(" \t", 5);
            info.name = start == std::string::npos ? "" : line.substr(start);
        } else if (line.rfind("VmRSS:", 0) == 0) {
            // atol skips the blanks and stops before the unit. Without a VmRSS line, as for kernel
            // threads, rssKb stays 0.
            info.rssKb = std::atol(line.c_str() + 6);
        }
    }
    return true;
}

std::vector<ProcessInfo> Descendants(pid_t pid) {
    const std::map<pid_t, pid_t> parents = Parents();
    // Doubles as the work queue and grows during the loop, hence the index: push_back may
    // invalidate iterators. With 10 the parent of 11 and 11 of 12, it becomes 10, 11, 12.
    std::vector<pid_t> below{pid};
    std::vector<ProcessInfo> found;
    for (size_t i = 0; i < below.size(); ++i) {
        for (const auto& [child, parent] : parents) {
            if (parent != below[i]) continue;
            below.push_back(child);
            ProcessInfo info;
            // A child that has ended is left out of the result, but its children from the snapshot
            // are still visited.
            if (ReadProcess(child, info)) found.push_back(info);
        }
    }
    return found;
}

int DescendantsNamed(pid_t pid, const std::string& part) {
    int count = 0;
    for (const ProcessInfo& p : Descendants(pid)) count += p.name.find(part) != std::string::npos;
    return count;
}

std::vector<std::string> MappedFiles(pid_t pid) {
    // A library is usually mapped in several segments, one line each; the set merges them and
    // sorts the paths.
    std::set<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        // The path, when there is one, is the sixth field and the only one to start with "/".
        const size_t slash = line.find('/');
        if (slash != std::string::npos) files.insert(line.substr(slash));
    }
    return {files.begin(), files.end()};
}

}  // namespace testsupport
