// The client's start with the banner host empty (the default) and set: the time from the start
// of the program until its main window is on the desktop, the resident memory of the program and
// of the processes below it once it has settled, and how many of those are the web engine's.
// With the host empty no engine process may run at all.
//
// The client runs under an X server and window manager of its own (Xvfb, openbox); the banner
// page comes from python's http.server on loopback. The window manager's list is polled, so a
// time carries up to about 5 ms of polling.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/ProcessTree.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

testsupport::DesktopSession* Desktop(std::string& failure) {
    static std::unique_ptr<testsupport::DesktopSession> desktop;
    static std::string error;
    if (!desktop && error.empty()) {
        const std::string missing = testsupport::DesktopSession::MissingPrograms(false);
        auto session = std::make_unique<testsupport::DesktopSession>();
        if (!missing.empty()) {
            error = "not installed: " + missing;
        } else if (!session->Start(false)) {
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
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!check()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

// The records of a finished first run, so that the client starts straight into its main window;
// the peer network stays off so that only the window and the banner count.
void WriteSettings(const testsupport::TempDir& dir, const std::string& bannerHost) {
    std::filesystem::create_directories(dir.File("data/Tulgo"));
    g_programDir = dir.File("data/Tulgo/");
    CSettingsStore settings;
    settings.SetInt("CloseAction", 0);
    settings.SetInt("TCPPort", 0);
    settings.SetInt("ZOLP_AutoConnect", 0);
    settings.SetString("BannerHost", bannerHost);
    settings.Save();
    g_programDir.clear();
}

void ClientStart(benchmark::State& state) {
    const bool banner = state.range(0) != 0;
    std::string failure;
    testsupport::DesktopSession* desktop = Desktop(failure);
    if (!desktop) {
        state.SkipWithError(failure.c_str());
        return;
    }
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ChildProcess> server;
    std::string host;
    if (banner) {
        const std::string site = dir.File("site/v28b3/mainbar");
        std::filesystem::create_directories(site);
        testsupport::TempDir::WriteFile(site + "/index.html",
                                        "<html><body style='margin:0;background:#036'>"
                                        "<a href='/x' style='color:#fff'>banner</a></body></html>");
        const uint16_t port = testsupport::FreePort();
        server = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{"python3", "-u", "-m", "http.server", std::to_string(port),
                                     "--bind", "127.0.0.1", "--directory", dir.File("site")},
            dir.File("server.log"));
        if (!testsupport::WaitForTcp(port)) {
            state.SkipWithError("the web server did not start");
            return;
        }
        host = "127.0.0.1:" + std::to_string(port);
    }
    WriteSettings(dir, host);

    // A home of its own, with the incoming folder the client looks for first.
    std::filesystem::create_directories(dir.File("Music"));
    std::vector<std::string> env = {"DISPLAY=" + desktop->Display(), "QT_QPA_PLATFORM=xcb",
                                    "HOME=" + dir.Path()};
    // The engine's renderer refuses to run as root with its sandbox (containers).
    if (geteuid() == 0) env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    double clientMb = 0;
    double helpersMb = 0;
    double engineProcesses = 0;
    int fetches = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        testsupport::ChildProcess client({std::string(TULGO_BIN_DIR) + "/tulgo"},
                                         dir.File("client.log"), env);
        if (!WaitUntil([&] { return !desktop->StackingOrder().empty(); }, 30000)) {
            state.SkipWithError("no main window");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());

        // Settled: the banner page fetched (with a host), then a second more for both.
        if (banner) {
            const int before = fetches;
            const bool fetched = WaitUntil(
                [&] {
                    const std::string log = server->Log();
                    int n = 0;
                    for (size_t at = log.find("GET /v28b3/mainbar/index.html");
                         at != std::string::npos; at = log.find("GET /v28b3", at + 1))
                        ++n;
                    fetches = n;
                    return fetches > before;
                },
                15000, 20);
            if (!fetched) {
                std::fprintf(stderr, "%s\n", client.Log().c_str());
                state.SkipWithError("the banner page was not fetched");
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        testsupport::ProcessInfo self;
        if (testsupport::ReadProcess(client.Pid(), self)) clientMb += self.rssKb / 1024.0;
        for (const testsupport::ProcessInfo& p : testsupport::Descendants(client.Pid())) {
            helpersMb += p.rssKb / 1024.0;
            engineProcesses += p.name.find("QtWebEngine") != std::string::npos;
        }
        client.Stop();
        WaitUntil([&] { return desktop->StackingOrder().empty(); }, 10000);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["client_MB"] = clientMb / n;
    state.counters["helpers_MB"] = helpersMb / n;
    state.counters["engine_procs"] = engineProcesses / n;
    if (banner) state.counters["banner_fetches"] = fetches;
    if (!banner && engineProcesses != 0) state.SkipWithError("a web-engine process ran");
}

}  // namespace

BENCHMARK(ClientStart)
    ->ArgName("banner")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
