/*
 * Carries the program from its start to its end around the main window. Create() loads the
 * settings, settles whether another instance is running and posts OnStartup(), which runs the
 * dialogs, starts the networks and opens the main window; a step that fails there closes the
 * frame. Text from a later start arrives in OnCopyData() and is handled like this start's own
 * command line. The ways out meet in OnDestroy(), which m_created and m_destroyed keep to a single
 * run.
 */
#include "mainwnd/AppFrame.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "chat/UserListsService.h"
#include "core/Globals.h"
#include "core/LaunchList.h"
#include "core/PortSettings.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/MasterRules.h"
#include "net/BandwidthThrottle.h"
#include "net/IncomingConnections.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "opennap/OpenNapControl.h"
#include "peernet/PeerNetControl.h"
#include "platform/AtomicFile.h"
#include "platform/EventLoop.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/ThreadPriority.h"
#include "transfers/TransferServices.h"
#include "ui/ColorMaster.h"

namespace {

constexpr size_t kMaxArgLength = 254;

// The main window's "Show" command.
constexpr int kMainShow = 2300;

CAppFrame* g_appFrame = nullptr;

uint16_t PortSetting(const IntSetting& port) {
    return static_cast<uint16_t>(ReadSetting(port));
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Accepts a path by its last four characters, ignoring case: "/a/My.KTZ" with quotes around it
// gives ServerList and the path /a/My.KTZ, its case kept. Whatever does not fit returns the
// default result.
CommandLineArg ClassifyCommandLineArg(const std::optional<std::string>& text) {
    CommandLineArg result;
    // The length is measured with the quotes still on.
    if (!text || text->size() > kMaxArgLength || (!text->empty() && (*text)[0] == '-'))
        return result;
    std::string path = *text;
    if (!path.empty() && path.front() == '"') path.erase(0, 1);
    if (!path.empty() && path.back() == '"') path.pop_back();
    // Five characters are the least that leave a name before the extension, as in "x.clr". The
    // dash is tested again because a quote may have hidden it.
    if (path.size() < 5 || path[0] == '-' || path.rfind("tulgo:", 0) == 0) return result;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = AsciiLower(c);
    if (ext == ".clr")
        result.kind = CommandLineArgKind::ColorScheme;
    else if (ext == ".ktz")
        result.kind = CommandLineArgKind::ServerList;
    else
        return result;
    result.path = std::move(path);
    return result;
}

CAppFrame* GetAppFrame() {
    return g_appFrame;
}

CAppFrame::CAppFrame(CTulgoApp& app, platform::EventLoop& loop, IFrameUi& ui)
    : m_app(app), m_loop(loop), m_ui(ui) {
    g_appFrame = this;
}

CAppFrame::~CAppFrame() {
    // A frame whose Create() never ran or handed over has nothing to save or quit.
    if (m_created && !m_destroyed) OnDestroy();
    if (g_appFrame == this) g_appFrame = nullptr;
}

// False means that the running instance has taken over and this process should end.
bool CAppFrame::Create() {
    m_created = true;
    // Remembered because RunFirstRunDialogs() takes settings that did not load for a first run.
    m_settingsLoaded = services().settings && services().settings->Load();
    m_ui.MakeFonts();

    m_marker = std::make_unique<platform::SingleInstance>(CTulgoApp::kMarkerName);
    if (m_marker->Listen(m_loop, [this](std::optional<std::string> text) { OnCopyData(text); })) {
        // Nobody else writes the data folder now: what interrupted saves left can go.
        platform::RemoveLeftoverTemporaries(g_programDir);
    } else {
        // Another start may have taken the marker a moment ago: hand over to it and end.
        if (m_app.HandOverToRunning(*m_marker, m_marker->HeldElsewhere())) {
            // Keeps the destructor from running OnDestroy(), which would save this process's
            // settings; the fonts are therefore freed here.
            m_created = false;
            m_ui.DeleteFonts();
            return false;
        }
        std::fprintf(stderr, "tulgo: could not take the single-instance marker\n");
        // The program goes on without a marker, so later starts cannot reach it through this one.
        m_marker.reset();
    }
    // The frame may go before the command runs (a start that ends at once).
    m_loop.Post([this, alive = std::weak_ptr<bool>(m_alive)] {
        // The token is tested first, since m_destroyed may not be read once the frame is gone.
        if (!alive.expired() && !m_destroyed) OnStartup();
    });
    return true;
}

void CAppFrame::LayoutPanels() {
    if (m_main) {
        m_main->LayoutPanels();
        return;
    }
    // Without a main window its layout pass still delivers the queued closes.
    if (services().socketManager) services().socketManager->FlushQueuedCloses();
}

// False ends the program: the licence was declined or the wizard returned false.
bool CAppFrame::RunFirstRunDialogs() {
    if (m_settingsLoaded) return true;
    if (!m_ui.RunLicenceDialog()) return false;
    // A program without the setup wizard goes straight on.
    std::optional<bool> wizard = m_ui.RunSetupWizard();
    return !wizard || *wizard;
}

// Repeats until the folder exists or the user leaves. Only Exit gives false; without the service
// or without a dialog the start goes on as it is.
bool CAppFrame::EnsureIncomingFolder() {
    IIncomingFolder* folder = services().incomingFolder;
    if (!folder) return true;
    for (;;) {
        std::string path = folder->ReloadPath();
        while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
        if (IsDirectory(path)) return true;
        // A folder the user never chose (a new user's music folder) is made, not asked about;
        // the question is for a chosen folder that went missing, or a default that cannot be.
        if (folder->IsDefaultFolder() && platform::MakeFolders(path)) return true;
        FolderChoice choice = m_ui.RunFolderMissingDialog(path);
        switch (choice.kind) {
            case FolderChoice::Kind::NoDialog:
                return true;
            case FolderChoice::Kind::Exit:
                return false;
            case FolderChoice::Kind::Continue:
                // A new user's default folder often does not exist yet: a chosen absolute path is
                // made, or the question would come back for the very folder it proposed.
                platform::MakeFolders(choice.path);
                // Stored before the next turn, which reloads the path and checks it afresh, so a
                // folder that could not be made brings the question back.
                if (services().settings) services().settings->Set(kIncomingFilePath, choice.path);
                break;
        }
    }
}

void CAppFrame::StartNetworks() {
    if (services().socketManager) services().socketManager->ReloadSettings();
    if (services().incomingConnections)
        services().incomingConnections->SetListenPort(PortSetting(kTcpPort));
    if (IPeerDatagramSocket* datagrams = services().peerDatagramSocket)
        datagrams->Open(PortSetting(kUdpPort));
    if (IPeerNetControl* peer = services().peerNet) peer->LoadSettings();
    if (IUserLists* lists = services().userLists) {
        lists->LoadContacts();
        lists->LoadIgnore();
    }
    if (ITransferManager* transfers = services().transferManager) transfers->LoadQueueLimits();
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle) {
        throttle->LoadSettings();
        // Only this concrete class has a timer to start; another implementation just loads its
        // settings.
        if (auto* timed = dynamic_cast<CBandwidthThrottle*>(throttle)) timed->StartTimer(m_loop);
    }
    if (IBandwidthMonitor* monitor = services().bandwidthMonitor) {
        monitor->SetAverageDuration(ReadSetting(kBandwidthAverageDuration));
    }
}

void CAppFrame::OnStartup() {
    // The main window is the taskbar entry; a "-m" start keeps it hidden (its own start-up).
    if (!RunFirstRunDialogs()) {
        Close();
        return;
    }
    if (services().colors) services().colors->Load();
    ApplyMainThreadPriority();
    if (!EnsureIncomingFolder()) {
        Close();
        return;
    }
    StartNetworks();

    LoadLaunchSettings();

    m_main = m_ui.CreateMainWindow();
    if (!m_main) {
        Close();
        return;
    }
    // Comes last so that a colour scheme given on the command line finds a main window to
    // broadcast to.
    if (!m_app.CommandLine().empty()) HandleCommandLineArg(m_app.CommandLine());
}

void CAppFrame::HandleCommandLineArg(const std::optional<std::string>& text) {
    const CommandLineArg arg = ClassifyCommandLineArg(text);
    switch (arg.kind) {
        case CommandLineArgKind::Ignored:
            break;
        case CommandLineArgKind::ColorScheme:
            if (services().colors) services().colors->Load(arg.path);
            if (m_main) m_main->BroadcastColorsChanged();
            break;
        case CommandLineArgKind::ServerList: {
            if (IOpenNapControl* openNap = services().openNap) openNap->ImportKtz(arg.path);
            break;
        }
    }
}

// A start without an argument only brings up the window. Before the main window exists an argument
// is still handled, but the show command is dropped.
void CAppFrame::OnCopyData(const std::optional<std::string>& text) {
    if (text && !text->empty()) HandleCommandLineArg(text);
    if (m_main) m_main->PostCommand(kMainShow);
}

bool CAppFrame::ApplyMainThreadPriority() {
    const int32_t level = ReadSetting(kMainThreadPriority);
    // A stored value outside its range is replaced by the level just read, so the settings agree
    // with what is applied.
    if (services().settings && !services().settings->InRange(kMainThreadPriority))
        services().settings->Set(kMainThreadPriority, level);
    return platform::SetCurrentThreadPriority(level);
}

void CAppFrame::CopyTextToClipboard(std::string_view text) {
    m_ui.CopyTextToClipboard(text);
}

void CAppFrame::OnWorkerDone() {
    m_app.OnIdle(0);
}

void CAppFrame::OnSysCommand(int id) {
    // Switches are dealt with at once; other ids are translated, and 0 means there is no matching
    // command.
    if (ApplySystemSwitch(id)) return;
    const int command = MainCommandOfSystemCommand(id);
    if (command != 0 && m_main) m_main->PostCommand(command);
}

// A first request goes to the main window, which decides what to do; once the program is closing,
// the frame ends directly.
void CAppFrame::OnClose() {
    if (g_appClosing) {
        Close();
        return;
    }
    // Before the main window exists nothing reaches it; the request is dropped.
    if (m_main) m_main->OnClose();
}

void CAppFrame::OnMainWindowGone() {
    // Cleared first so that nothing run afterwards reaches the window that is gone.
    m_main = nullptr;
    Close();
}

void CAppFrame::ExitNow() {
    if (m_main) {
        m_main->DestroyWindow();
        // Close() is left to OnMainWindowGone(), so the frame does not end ahead of its window.
        return;
    }
    Close();
}

void CAppFrame::QueueRestart(std::vector<std::string> args) {
    // Posted, so the caller returns before the windows are torn down. The lambda is mutable
    // because it moves the arguments out.
    m_loop.Post([this, alive = std::weak_ptr<bool>(m_alive), args = std::move(args)]() mutable {
        if (alive.expired() || m_destroyed) return;
        m_app.SetRestartArgs(std::move(args));
        g_appClosing = true;
        ExitNow();
    });
}

void CAppFrame::Close() {
    if (!m_created || m_destroyed) return;
    OnDestroy();
}

void CAppFrame::OnDestroy() {
    // Set first, so that a Close() arriving during the steps below returns at once.
    m_destroyed = true;
    if (services().settings) services().settings->Save();
    g_appClosing = true;
    m_ui.DeleteFonts();
    // Released only after the settings are saved: as long as the marker is held no other start
    // takes over the data folder and clears its temporary files.
    m_marker.reset();
    m_loop.Quit();
    m_ui.Quit();
}
