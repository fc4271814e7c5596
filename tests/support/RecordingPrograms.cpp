/*
 * Puts shell stubs first on PATH and reads back what they recorded. Each stub run writes one file
 * into the runs folder, and Runs parses those files afresh on each call, so stubs and test share
 * nothing but the folder. WaitForRuns polls Runs until enough files are there.
 */
#include "support/RecordingPrograms.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/TempDir.h"

namespace testsupport {

RecordingPrograms::RecordingPrograms(const std::string& folder,
                                     const std::vector<std::string>& names, int exitStatus)
    : m_folder(folder) {
    namespace fs = std::filesystem;
    fs::create_directories(BinDir());
    // Must exist before a stub starts, as the stub's redirection creates files but no folders.
    fs::create_directories(m_folder + "/runs");
    // One file per run, written aside and renamed into place, so runs never mix.
    const std::string stub =
        "#!/bin/sh\n"
        "r='" +
        m_folder +
        "/runs'\n"
        "{ printf '%s\\0' \"$(basename \"$0\")\" \"$(pwd)\"; for a in \"$@\"; do printf '%s\\0' "
        "\"$a\"; done; } > \"$r/.$$\" && mv \"$r/.$$\" \"$r/$(date +%s%N)-$$\"\n"
        "exit " +
        std::to_string(exitStatus) + "\n";
    for (const auto& name : names) {
        TempDir::WriteFile(BinDir() + "/" + name, stub);
        fs::permissions(BinDir() + "/" + name, fs::perms::owner_all);
    }
    const char* path = getenv("PATH");
    m_oldPath = path ? path : "/usr/bin:/bin";
    // Child processes started from here on inherit this PATH; the old one stays behind it, so the
    // stubs still find basename, date and mv.
    setenv("PATH", (BinDir() + ":" + m_oldPath).c_str(), 1);
}

RecordingPrograms::~RecordingPrograms() {
    setenv("PATH", m_oldPath.c_str(), 1);
}

std::vector<RecordingPrograms::Run> RecordingPrograms::Runs() const {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(m_folder + "/runs")) {
        const std::string name = e.path().filename().string();
        // A leading dot marks a record still being written; the rename drops it.
        if (!name.starts_with('.')) files.push_back(e.path().string());
    }
    // Names begin with the time in nanoseconds, with equally many digits, so text order is time
    // order.
    std::sort(files.begin(), files.end());
    std::vector<Run> runs;
    for (const auto& f : files) {
        const std::string bytes = TempDir::ReadFile(f);
        std::vector<std::string> fields;
        size_t from = 0;
        // Each field ends in a NUL, so blanks, newlines and empty arguments survive:
        // "ls\0/tmp\0\0" gives ls, /tmp and one empty argument.
        for (size_t nul; (nul = bytes.find('\0', from)) != std::string::npos; from = nul + 1)
            fields.push_back(bytes.substr(from, nul - from));
        if (fields.size() < 2) continue;
        runs.push_back({fields[0], fields[1], {fields.begin() + 2, fields.end()}});
    }
    return runs;
}

bool RecordingPrograms::WaitForRuns(size_t n, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Runs().size() < n) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testsupport
