#include "mainwnd/AppFrame.h"

#include <sys/stat.h>

#include <cstdio>

#include "chat/UserListsService.h"
#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/MasterRules.h"
#include "net/BandwidthThrottle.h"
#include "net/IncomingConnections.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "opennap/OpenNapControl.h"
#include "peernet/PeerNetControl.h"
#include "platform/EventLoop.h"
#include "platform/SingleInstance.h"
#include "platform/Socket.h"
#include "platform/ThreadPriority.h"
#include "transfers/TransferServices.h"
#include "ui/ColorMaster.h"

std::vector<std::string> g_launchSettings;

namespace {

constexpr size_t kMaxArgLength = 254;
constexpr int kMaxLaunchSettings = 100;
constexpr int kHandoverTimeoutMs = 5000;
constexpr int kNormalPriority = 3;

// Socket messages: connections and the resolver, host-name lookups, the peer network's
// datagram socket (each also under a second number), and the search windows' pings.
constexpr uint32_t kMsgSocket = 2024;
constexpr uint32_t kMsgLookup = 2025;
constexpr uint32_t kMsgDatagram = 2026;
constexpr uint32_t kMsgSocketAlt = 2034;
constexpr uint32_t kMsgLookupAlt = 2035;
constexpr uint32_t kMsgDatagramAlt = 2036;
constexpr uint32_t kMsgSearchPing = 0x408;
constexpr uint32_t kMsgSearchPingAlt = 0x412;

// The main window's "Show" command.
constexpr int kMainShow = 2300;

CAppFrame* g_appFrame = nullptr;

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A stored port outside the range of ports means none.
uint16_t PortSetting(const char* name) {
    const int32_t value = g_settings ? g_settings->GetInt(name, 0) : 0;
    return (value > 0 && value <= 65535) ? static_cast<uint16_t>(value) : 0;
}

// The second numbers reach the socket manager as the first ones.
void ToSocketManager(const platform::SocketMessage& message, uint32_t as) {
    if (!g_socketManager) return;
    if (message.message == as) {
        g_socketManager->OnSocketMessage(message);
        return;
    }
    platform::SocketMessage copy = message;
    copy.message = as;
    g_socketManager->OnSocketMessage(copy);
}

IPeerNetControl* PeerNet() {
    CNetwork* network = g_networkManager ? g_networkManager->FindPeerNet() : nullptr;
    return network ? dynamic_cast<IPeerNetControl*>(network) : nullptr;
}

}  // namespace

CommandLineArg ClassifyCommandLineArg(const std::optional<std::string>& text) {
    CommandLineArg result;
    if (!text || text->size() > kMaxArgLength || (!text->empty() && (*text)[0] == '-')) return result;
    std::string path = *text;
    if (!path.empty() && path.front() == '"') path.erase(0, 1);
    if (!path.empty() && path.back() == '"') path.pop_back();
    if (path.size() < 5 || path[0] == '-' || path.rfind("tulgo:", 0) == 0) return result;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = AsciiLower(c);
    if (ext == ".clr") result.kind = CommandLineArgKind::ColorScheme;
    else if (ext == ".ktz") result.kind = CommandLineArgKind::ServerList;
    else return result;
    result.path = std::move(path);
    return result;
}

CAppFrame* GetAppFrame() { return g_appFrame; }

CAppFrame::CAppFrame(CTulgoApp& app, platform::EventLoop& loop, IFrameUi& ui) : m_app(app), m_loop(loop), m_ui(ui) {
    g_appFrame = this;
}

CAppFrame::~CAppFrame() {
    if (m_created && !m_destroyed) OnDestroy();
    if (g_appFrame == this) g_appFrame = nullptr;
}

bool CAppFrame::Create() {
    m_created = true;
    m_settingsLoaded = g_settings && g_settings->Load();
    m_ui.MakeFonts();

    m_marker = std::make_unique<platform::SingleInstance>(CTulgoApp::kMarkerName);
    if (!m_marker->Listen(m_loop, [this](std::optional<std::string> text) { OnCopyData(text); })) {
        // Another start may have taken the marker a moment ago: hand over to it and end.
        std::optional<std::string> record;
        if (!m_app.CommandLine().empty()) record = m_app.CommandLine();
        if (m_marker->SendToRunning(record, kHandoverTimeoutMs) == platform::SingleInstance::Handover::Delivered) {
            m_created = false;
            m_ui.DeleteFonts();
            return false;
        }
        std::fprintf(stderr, "tulgo: could not take the single-instance marker\n");
        m_marker.reset();
    }
    platform::SetSocketMessageHandler([this](const platform::SocketMessage& message) { OnSocketMessage(message); });
    // The frame may go before the command runs (a start that ends at once).
    m_loop.Post([this, alive = std::weak_ptr<bool>(m_alive)] {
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
    if (g_socketManager) g_socketManager->FlushQueuedCloses();
}

bool CAppFrame::RunFirstRunDialogs() {
    if (m_settingsLoaded) return true;
    if (!m_ui.RunLicenceDialog()) return false;
    // A program without the setup wizard goes straight on.
    std::optional<bool> wizard = m_ui.RunSetupWizard();
    return !wizard || *wizard;
}

bool CAppFrame::EnsureIncomingFolder() {
    IIncomingFolder* folder = IncomingFolder();
    if (!folder) return true;
    for (;;) {
        std::string path = folder->ReloadPath();
        while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
        if (IsDirectory(path)) return true;
        FolderChoice choice = m_ui.RunFolderMissingDialog(path);
        switch (choice.kind) {
            case FolderChoice::Kind::NoDialog:
                return true;
            case FolderChoice::Kind::Exit:
                return false;
            case FolderChoice::Kind::Continue:
                if (g_settings) g_settings->SetString("IncomingFilePath", choice.path);
                break;
        }
    }
}

void CAppFrame::StartNetworks() {
    if (g_socketManager) g_socketManager->ReloadSettings();
    if (g_incomingConnections) g_incomingConnections->SetListenPort(PortSetting("TCPPort"));
    if (IPeerDatagramSocket* datagrams = PeerDatagramSocket()) datagrams->Open(PortSetting("UDPPort"));
    if (IPeerNetControl* peer = PeerNet()) peer->LoadSettings();
    if (IUserLists* lists = UserLists()) {
        lists->LoadContacts();
        lists->LoadIgnore();
    }
    if (ITransferManager* transfers = TransferManager()) transfers->LoadQueueLimits();
    if (IBandwidthThrottle* throttle = BandwidthThrottle()) {
        throttle->LoadSettings();
        if (auto* timed = dynamic_cast<CBandwidthThrottle*>(throttle)) timed->StartTimer(m_loop);
    }
    if (IBandwidthMonitor* monitor = BandwidthMonitor()) {
        monitor->SetAverageDuration(g_settings ? g_settings->GetInt("BandwidthMonitor_AvgDuration", 4) : 4);
    }
}

void CAppFrame::OnStartup() {
    // The main window is the taskbar entry; a "-m" start keeps it hidden (its own start-up).
    if (!RunFirstRunDialogs()) {
        Close();
        return;
    }
    if (g_colors) g_colors->Load();
    ApplyMainThreadPriority();
    if (!EnsureIncomingFolder()) {
        Close();
        return;
    }
    StartNetworks();

    g_launchSettings.clear();
    if (g_settings) {
        for (int n = 0; n < kMaxLaunchSettings; ++n) {
            const char* text = g_settings->GetString("LaunchSetting_" + std::to_string(n), nullptr);
            if (!text) break;
            g_launchSettings.emplace_back(text);
        }
    }

    m_main = m_ui.CreateMainWindow();
    if (!m_main) {
        Close();
        return;
    }
    if (!m_app.CommandLine().empty()) HandleCommandLineArg(m_app.CommandLine());
}

void CAppFrame::HandleCommandLineArg(const std::optional<std::string>& text) {
    const CommandLineArg arg = ClassifyCommandLineArg(text);
    switch (arg.kind) {
        case CommandLineArgKind::Ignored:
            break;
        case CommandLineArgKind::ColorScheme:
            if (g_colors) g_colors->Load(arg.path);
            if (m_main) m_main->BroadcastColorsChanged();
            break;
        case CommandLineArgKind::ServerList: {
            CNetwork* network = g_networkManager ? g_networkManager->FindOpenNap() : nullptr;
            if (auto* openNap = network ? dynamic_cast<IOpenNapControl*>(network) : nullptr) openNap->ImportKtz(arg.path);
            break;
        }
    }
}

void CAppFrame::OnCopyData(const std::optional<std::string>& text) {
    if (text && !text->empty()) HandleCommandLineArg(text);
    if (m_main) m_main->PostCommand(kMainShow);
}

void CAppFrame::ApplyMainThreadPriority() {
    int32_t level = g_settings ? g_settings->GetInt("MainThreadPriority", kNormalPriority) : kNormalPriority;
    if (level < 0 || level > 6) {
        level = kNormalPriority;
        if (g_settings) g_settings->SetInt("MainThreadPriority", level);
    }
    // Raising the priority may be refused; the thread then keeps the one it has.
    platform::SetCurrentThreadPriority(level);
}

void CAppFrame::CopyTextToClipboard(std::string_view text) { m_ui.CopyTextToClipboard(text); }

void CAppFrame::OnSocketMessage(const platform::SocketMessage& message) {
    if (g_appClosing) return;
    switch (message.message) {
        case kMsgSocket:
        case kMsgSocketAlt:
            ToSocketManager(message, kMsgSocket);
            return;
        case kMsgLookup:
        case kMsgLookupAlt:
            ToSocketManager(message, kMsgLookup);
            return;
        case kMsgDatagram:
        case kMsgDatagramAlt: {
            IPeerDatagramSocket* datagrams = PeerDatagramSocket();
            if (!datagrams || !datagrams->IsOpen()) return;
            const uint32_t event = platform::EventOf(message.lParam);
            const uint32_t error = message.lParam >> 16;
            if (error != 0) return;
            if (event == platform::kFdRead) {
                datagrams->Receive();
            } else if (event == platform::kFdWrite) {
                datagrams->Flush();
            }
            return;
        }
        case kMsgSearchPing:
        case kMsgSearchPingAlt:
            if (m_main) m_main->RouteSearchSocketEvent(message.handle, message.lParam);
            return;
        default:
            return;
    }
}

void CAppFrame::OnWorkerDone() { m_app.OnIdle(0); }

void CAppFrame::OnSysCommand(int id) {
    if (ApplySystemSwitch(id)) return;
    const int command = MainCommandOfSystemCommand(id);
    if (command != 0 && m_main) m_main->PostCommand(command);
}

void CAppFrame::OnClose() {
    if (g_appClosing) {
        Close();
        return;
    }
    // Before the main window exists nothing reaches it; the request is dropped.
    if (m_main) m_main->OnClose();
}

void CAppFrame::OnMainWindowGone() {
    m_main = nullptr;
    Close();
}

void CAppFrame::ExitNow() {
    if (m_main) {
        m_main->DestroyWindow();
        return;
    }
    Close();
}

void CAppFrame::Close() {
    if (!m_created || m_destroyed) return;
    OnDestroy();
}

void CAppFrame::OnDestroy() {
    m_destroyed = true;
    if (g_settings) g_settings->Save();
    g_appClosing = true;
    m_ui.DeleteFonts();
    platform::SetSocketMessageHandler(nullptr);
    m_marker.reset();
    m_loop.Quit();
    m_ui.Quit();
}
