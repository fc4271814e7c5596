#pragma once
// What the benchmarks that start the real client on a desktop share: one X server and window
// manager for the whole program, a polled wait, and the settings of a finished first run.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/DesktopSession.h"

namespace clientbench {

// The desktop, started on first use (with a system tray when one is installed and asked for);
// null with the reason in failure when it cannot start.
inline testsupport::DesktopSession* Desktop(std::string& failure, bool withTray = false) {
    static std::unique_ptr<testsupport::DesktopSession> desktop;
    static std::string error;
    if (!desktop && error.empty()) {
        const bool tray = withTray && testsupport::DesktopSession::MissingPrograms(true).empty();
        const std::string missing = testsupport::DesktopSession::MissingPrograms(false);
        auto session = std::make_unique<testsupport::DesktopSession>();
        if (!missing.empty()) {
            error = "not installed: " + missing;
        } else if (!session->Start(tray)) {
            error = session->Error();
        } else {
            desktop = std::move(session);
        }
    }
    failure = error;
    return desktop.get();
}

template <class Check>
bool WaitUntil(Check check, int timeoutMs, int stepMs = 5) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!check()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

// The records of a finished first run in the program folder, so that the client starts straight
// into its main window with the peer network off; more(settings) adds what a benchmark needs.
template <class More>
void WriteFinishedFirstRun(const std::string& programDir, More more) {
    std::filesystem::create_directories(programDir);
    g_programDir = programDir + "/";
    CSettingsStore settings;
    settings.SetInt("CloseAction", 0);
    settings.SetInt("TCPPort", 0);
    settings.SetInt("ZOLP_AutoConnect", 0);
    more(settings);
    settings.Save();
    g_programDir.clear();
}

}  // namespace clientbench
