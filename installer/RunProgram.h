#pragma once
// Runs a helper program of the desktop (xdg-user-dir, gio) with an argv, never a shell, and
// waits for it a bounded time.
#include <optional>
#include <string>
#include <vector>

namespace installer {

// True when program (a name looked up on PATH, or a path) can be started.
bool HasProgram(const std::string& program);
// The program's standard output when it ran to its end with exit status 0 within timeoutMs
// (it is killed after that); none otherwise. Its input is /dev/null and its errors are dropped.
std::optional<std::string> RunProgram(const std::vector<std::string>& argv, int timeoutMs);

}  // namespace installer
