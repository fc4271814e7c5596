#pragma once
// The processes below a process, read from /proc: for the checks that a program started no
// helper process, and for the memory a program and its helpers hold.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct ProcessInfo {
    pid_t pid = 0;
    std::string name;  // the kernel's short program name (at most 15 characters)
    long rssKb = 0;    // resident memory
};

// The process itself, when it runs.
bool ReadProcess(pid_t pid, ProcessInfo& info);
// Every process below pid (children, their children...), not pid itself.
std::vector<ProcessInfo> Descendants(pid_t pid);
// How many of them have a name that holds part.
int DescendantsNamed(pid_t pid, const std::string& part);
// The files the process has mapped (its program and the libraries it loaded), each once.
std::vector<std::string> MappedFiles(pid_t pid);

}  // namespace testsupport
