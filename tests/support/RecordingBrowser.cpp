#include "support/RecordingBrowser.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace testsupport {

RecordingBrowser::RecordingBrowser(const std::string& folder) : m_folder(folder) {
    namespace fs = std::filesystem;
    fs::create_directories(BinDir());
    TempDir::WriteFile(BinDir() + "/xdg-open",
                       "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + Record() + "'\n");
    fs::permissions(BinDir() + "/xdg-open", fs::perms::owner_all);
    const char* path = getenv("PATH");
    m_oldPath = path ? path : "/usr/bin:/bin";
    setenv("PATH", (BinDir() + ":" + m_oldPath).c_str(), 1);
}

RecordingBrowser::~RecordingBrowser() {
    setenv("PATH", m_oldPath.c_str(), 1);
}

std::vector<std::string> RecordingBrowser::Opened() const {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(Record())) return lines;
    std::istringstream in(TempDir::ReadFile(Record()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool RecordingBrowser::WaitForOpened(size_t n, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Opened().size() < n) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testsupport
