// The client's start against the reference program (bench/reference/empty_qt_window: one empty
// Qt window of the main window's size), both run in the same run on the same desktop, turn
// about: the CPU time each spent until its first window was on the desktop, and once it has
// settled (a second after the window, with a banner after the banner page was fetched) its
// threads, its resident memory and the memory of the processes below it. The ratios are the
// client's figure over the reference's.
//
// With the banner host empty (the default) no web engine process may run, and none of the web
// engine's, Qt Quick's or a GL driver's libraries may be loaded ("heavy_libs" counts them).
//
// The programs run under an X server, window manager and tray of their own (Xvfb, openbox,
// trayer); the banner page comes from python's http.server on loopback. The window manager's
// list is polled every millisecond, so a CPU time carries up to about that much of what the
// program did after its window came up. BENCH_CLIENT names another client program to measure
// (an older build, for a before-and-after in one run).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientBench.h"
#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/ProcessTree.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

using clientbench::WaitUntil;

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<std::string> Tasks(pid_t pid) {
    std::vector<std::string> tasks;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.') tasks.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    return tasks;
}

// The time the process's threads spent on a CPU, in nanoseconds (the scheduler's own count,
// finer than the clock ticks of /proc/PID/stat).
double CpuNs(pid_t pid) {
    double total = 0;
    for (const std::string& task : Tasks(pid))
        total += std::strtod(ReadFirstLine(task + "/schedstat").c_str(), nullptr);
    return total;
}

// "name ×count" of each thread name, for the log.
std::string ThreadNames(pid_t pid) {
    std::map<std::string, int> names;
    for (const std::string& task : Tasks(pid)) ++names[ReadFirstLine(task + "/comm")];
    std::string text;
    for (const auto& [name, count] : names)
        text += (text.empty() ? "" : ", ") + name + (count > 1 ? " x" + std::to_string(count) : "");
    return text;
}

// The libraries a start without the banner must not load: the web engine, Qt Quick and a GL
// driver (the GL dispatch libraries come with Qt's own, the reference has them too).
int HeavyLibraries(pid_t pid) {
    int found = 0;
    for (const std::string& file : testsupport::MappedFiles(pid)) {
        const std::string name = std::filesystem::path(file).filename().string();
        for (const char* heavy : {"libQt6WebEngine", "libQt6Quick", "libQt6Qml", "libQt6OpenGL",
                                  "_dri.so", "libgallium", "libLLVM"})
            found += name.find(heavy) != std::string::npos;
    }
    return found;
}

struct Sample {
    double wallS = 0;
    double cpuMs = 0;
    double threads = 0;
    double rssMb = 0;
    double helpersMb = 0;
    double engineProcesses = 0;
    double heavyLibs = 0;
    std::string threadNames;

    void Add(const Sample& s) {
        wallS += s.wallS;
        cpuMs += s.cpuMs;
        threads += s.threads;
        rssMb += s.rssMb;
        helpersMb += s.helpersMb;
        engineProcesses += s.engineProcesses;
        heavyLibs += s.heavyLibs;
        threadNames = s.threadNames;
    }
};

// Starts the program, measures it and stops it; false (with why) when no window came up or it
// did not settle.
bool RunOnce(testsupport::DesktopSession& desktop, const std::vector<std::string>& argv,
             const std::vector<std::string>& env, const std::string& log,
             const std::function<bool()>& settled, Sample& sample, std::string& why) {
    // The tray's own window is on the desktop before and after.
    const std::vector<uint32_t> before = desktop.StackingOrder();
    const auto start = Clock::now();
    testsupport::ChildProcess program(argv, log, env);
    double cpuNs = 0;
    if (!WaitUntil(
            [&] {
                if (desktop.StackingOrder().size() <= before.size()) return false;
                cpuNs = CpuNs(program.Pid());
                return true;
            },
            30000, 1)) {
        why = "no window from " + argv[0] + ": " + program.Log();
        return false;
    }
    sample.wallS = std::chrono::duration<double>(Clock::now() - start).count();
    sample.cpuMs = cpuNs / 1e6;
    if (settled && !settled()) {
        why = "did not settle: " + program.Log();
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    testsupport::ProcessInfo self;
    if (testsupport::ReadProcess(program.Pid(), self)) sample.rssMb = self.rssKb / 1024.0;
    sample.threads = static_cast<double>(Tasks(program.Pid()).size());
    sample.threadNames = ThreadNames(program.Pid());
    sample.heavyLibs = HeavyLibraries(program.Pid());
    for (const testsupport::ProcessInfo& p : testsupport::Descendants(program.Pid())) {
        sample.helpersMb += p.rssKb / 1024.0;
        sample.engineProcesses += p.name.find("QtWebEngine") != std::string::npos;
    }
    program.Stop();
    WaitUntil([&] { return desktop.StackingOrder().size() <= before.size(); }, 10000);
    return true;
}

std::string ClientProgram() {
    const char* other = std::getenv("BENCH_CLIENT");
    return other && *other ? other : std::string(TULGO_BIN_DIR) + "/tulgo";
}

void ClientStart(benchmark::State& state) {
    const bool banner = state.range(0) != 0;
    std::string failure;
    testsupport::DesktopSession* desktop = clientbench::Desktop(failure, true);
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
    clientbench::WriteFinishedFirstRun(dir.File("data/Tulgo"), [&](CSettingsStore& settings) {
        settings.SetString("BannerHost", host);
    });

    // A home and data folders of its own, with the incoming folder the client looks for first.
    std::filesystem::create_directories(dir.File("Music"));
    std::filesystem::create_directories(dir.File("run"));
    std::vector<std::string> env = {"DISPLAY=" + desktop->Display(),
                                    "QT_QPA_PLATFORM=xcb",
                                    "HOME=" + dir.Path(),
                                    "XDG_DATA_HOME=" + dir.File("data"),
                                    "XDG_CONFIG_HOME=" + dir.File("config"),
                                    "XDG_RUNTIME_DIR=" + dir.File("run")};
    // The engine's renderer refuses to run as root with its sandbox (containers).
    if (geteuid() == 0) env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");

    int fetches = 0;
    const auto bannerFetched = [&] {
        if (!banner) return true;
        const int before = fetches;
        return WaitUntil(
            [&] {
                const std::string log = server->Log();
                int n = 0;
                for (size_t at = log.find("GET /v28b3/mainbar/index.html"); at != std::string::npos;
                     at = log.find("GET /v28b3", at + 1))
                    ++n;
                fetches = n;
                return fetches > before;
            },
            15000, 20);
    };
    Sample client;
    Sample reference;
    for (auto _ : state) {
        Sample one;
        std::string why;
        if (!RunOnce(*desktop, {std::string(TULGO_BIN_DIR) + "/empty_qt_window"}, env,
                     dir.File("reference.log"), {}, one, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        reference.Add(one);
        one = Sample{};
        if (!RunOnce(*desktop, {ClientProgram()}, env, dir.File("client.log"), bannerFetched, one,
                     why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        client.Add(one);
        state.SetIterationTime(one.wallS);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = client.cpuMs / n;
    state.counters["ref_cpu_ms"] = reference.cpuMs / n;
    state.counters["cpu_ratio"] = client.cpuMs / reference.cpuMs;
    state.counters["threads"] = client.threads / n;
    state.counters["ref_threads"] = reference.threads / n;
    state.counters["rss_MB"] = client.rssMb / n;
    state.counters["ref_rss_MB"] = reference.rssMb / n;
    state.counters["rss_ratio"] = client.rssMb / reference.rssMb;
    state.counters["helpers_MB"] = client.helpersMb / n;
    state.counters["engine_procs"] = client.engineProcesses / n;
    state.counters["heavy_libs"] = client.heavyLibs / n;
    if (banner) state.counters["banner_fetches"] = fetches;
    std::fprintf(stderr, "banner %d: client threads: %s\n           reference threads: %s\n",
                 banner ? 1 : 0, client.threadNames.c_str(), reference.threadNames.c_str());
    if (!banner && client.engineProcesses != 0) state.SkipWithError("a web-engine process ran");
}

}  // namespace

BENCHMARK(ClientStart)
    ->ArgName("banner")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
