/*
 * Carries the application from start-up through idle work to shut-down, with helpers that build
 * the hand-over line and web addresses. The command line, frame and library factory must be set
 * before InitInstance: it reads the switches, creates the core with the factory and fails without
 * a frame. OnIdle then runs the idle clients and delivers what the two workers have finished.
 * ExitInstance closes the core before it stops the workers, and leaves a flag that decides whether
 * EndNowIfWorkerStillRuns returns.
 */
#include "core/TulgoApp.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/AppCore.h"
#include "core/DesktopOpen.h"
#include "core/Globals.h"
#include "core/IdleRegistry.h"
#include "core/ItemInterfaces.h"
#include "core/LanguageTable.h"
#include "core/LibraryWorker.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "platform/Clock.h"
#include "platform/CrashHandler.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

namespace {

void PrintFatalMessage(const char* text) {
    std::fprintf(stderr, "tulgo: %s\n", text);
}
FatalMessageFn g_fatalMessage = &PrintFatalMessage;

constexpr int kHandoverTimeoutMs = 5000;

}  // namespace

void SetFatalMessageHandler(FatalMessageFn fn) {
    // Null brings back the stderr printer, so the pointer is never null and ShowFatalMessage can
    // call it unchecked.
    g_fatalMessage = fn ? fn : &PrintFatalMessage;
}
void ShowFatalMessage(const char* text) {
    g_fatalMessage(text);
}

CTulgoApp::CTulgoApp() {
    g_startMinimised = false;
    g_startTick = 0;
    g_appClosing = false;
}

CTulgoApp::~CTulgoApp() = default;

void CTulgoApp::SetCommandLine(int argc, const char* const* argv) {
    m_commandLine.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1) m_commandLine += ' ';
        m_commandLine += argv[i];
    }
}

void CTulgoApp::SetFrame(std::unique_ptr<IAppFrame> frame) {
    m_frame = std::move(frame);
}

void CTulgoApp::SetLibraryFactory(LibraryComponentFactory factory) {
    m_libraryFactory = factory;
}

void CTulgoApp::SetLibraryWorkers(ILibraryWorker* findFile, ILibraryWorker* mediaInfo) {
    m_findFileWorker = findFile;
    m_mediaInfoWorker = mediaInfo;
}

bool CTulgoApp::GetModulePaths() {
    g_modulePath = platform::ExecutablePath();
    // Despite its name, g_programDir holds the data folder, not the folder of the executable.
    g_programDir = platform::DataDir();
    return !g_modulePath.empty() && !g_programDir.empty();
}

bool CTulgoApp::InitInstance() {
    if (!GetModulePaths()) {
        ShowFatalMessage(
            "Could not retrieve the module path from the system.  The program will now terminate.");
        return false;
    }
    platform::InstallCrashHandler(platform::ExecutableDir() + "faultcap", g_programDir);
    StartCpuMhzMeasurement();
    g_startTick = platform::NowMs();

    // Sockets: a peer closing its end must never kill the process.
    signal(SIGPIPE, SIG_IGN);

    // Only the start of the line is compared: "-minimised" acts like "-m", and a switch behind a
    // file name is not seen.
    if (m_commandLine.rfind("-cs", 0) == 0) {
        unlink((g_programDir + "settings.dat").c_str());
    } else if (m_commandLine.rfind("-m", 0) == 0) {
        g_startMinimised = true;
    }

    // Comes before the core is created, so a start that hands over never builds a second core on
    // the same data folder.
    if (m_singleInstanceCheck) {
        platform::SingleInstance marker(kMarkerName);
        if (HandOverToRunning(marker)) return false;
    }

    if (services().language) services().language->Reload();

    m_pCore = CreateAppCore(g_programDir, m_libraryFactory);

    // On failure the core already exists; ExitInstance closes and releases it.
    if (!m_frame || !m_frame->Create()) return false;
    return true;
}

std::string AbsoluteCommandLine(const std::string& line, const std::string& cwd) {
    if (line.empty() || line[0] == '-' || cwd.empty() || cwd[0] != '/') return line;
    const size_t start = line[0] == '"' ? 1 : 0;
    std::string_view name = std::string_view(line).substr(start);
    if (name.empty() || name[0] == '/' || name.rfind("tulgo:", 0) == 0) return line;
    // With cwd "/music", the line "b.mp3" in quotes becomes "/music/b.mp3" in quotes: the opening
    // quote goes in front of the folder, the closing one is still part of name.
    std::string result = line.substr(0, start) + cwd;
    if (result.back() != '/') result += '/';
    result += name;
    return result;
}

bool CTulgoApp::HandOverToRunning(platform::SingleInstance& marker, bool markerHeld) {
    std::optional<std::string> record;
    if (!m_commandLine.empty()) {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        // When the working folder can't be read, the empty cwd makes AbsoluteCommandLine return
        // the line unchanged. Without a command line, record stays unset.
        record = AbsoluteCommandLine(m_commandLine, ec ? std::string() : cwd);
    }
    using Handover = platform::SingleInstance::Handover;
    const Handover result = marker.SendToRunning(record, kHandoverTimeoutMs);
    if (result == Handover::Delivered) return true;
    if (result == Handover::Unacknowledged || markerHeld) {
        // A second client on the same data folder would overwrite its files: end anyway.
        std::fprintf(stderr, "tulgo: another instance is running but did not answer; ending\n");
        m_exitCode = 1;
        return true;
    }
    return false;
}

bool CTulgoApp::OnIdle(long count) {
    // The guard stops a nested message loop, started by an idle client or a delivery, from
    // entering this block again.
    if (count == 0 && !m_idleGuard) {
        m_idleGuard = true;
        RunIdleClients();
        DeliverFinishedJob(m_findFileWorker);
        DeliverFinishedJob(m_mediaInfoWorker);
        if (m_frame) m_frame->LayoutPanels();
        m_idleGuard = false;
    }
    return false;
}

int CTulgoApp::ExitInstance() {
    if (m_pCore) {
        // Close comes while m_pCore still holds its reference; Reset then gives that up.
        if (ItemPtr<IClosable> closable = QueryPtr<IClosable>(m_pCore.Get())) closable->Close();
        m_pCore.Reset();
    }
    m_workerStillRuns = false;
    // The second worker is told to stop even when the first did not; one failure is enough to set
    // the flag.
    for (ILibraryWorker* worker : {m_findFileWorker, m_mediaInfoWorker})
        if (!StopLibraryWorker(worker, kWorkerStopWaitMs)) m_workerStillRuns = true;
    return m_exitCode;
}

void CTulgoApp::EndNowIfWorkerStillRuns(int exitCode) const {
    if (!m_workerStillRuns) return;
    std::fprintf(stderr, "tulgo: a background worker did not stop; ending without clean-up\n");
    // _exit does not flush stdio buffers or run exit handlers and static destructors, so pending
    // output is written here.
    std::fflush(nullptr);
    _exit(exitCode);
}

bool IsPlainHost(std::string_view host) {
    const size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty() || name.front() == '.' || name.front() == '-' || name.back() == '.' ||
        name.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = host.substr(colon + 1);
    // Five digits at most keep value at 99999 or below, so it can't overflow; the leading zero
    // test also rules out port 0.
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    uint32_t value = 0;
    for (unsigned char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

// Only the host is checked. The path is appended as given and must bring its own leading slash.
std::string PageOnHost(std::string_view host, std::string_view path) {
    if (!IsPlainHost(host)) return {};
    return "http://" + std::string(host) + std::string(path);
}

std::string WebSiteUrl(const std::string& path) {
    return PageOnHost(ReadSetting(kWebSiteHost), path);
}

void CTulgoApp::OnHelp() {
    OpenWebSitePageOrSay(kHelpPagePath, "Online Help");
}
