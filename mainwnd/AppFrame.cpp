#include "mainwnd/AppFrame.h"

#include <cstdio>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "net/SocketManager.h"
#include "platform/EventLoop.h"
#include "platform/Socket.h"
#include "platform/SingleInstance.h"

std::vector<std::string> g_launchSettings;

namespace {
constexpr size_t kMaxArgLength = 254;
constexpr int kMaxLaunchSettings = 100;
constexpr int kHandoverTimeoutMs = 5000;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

CommandLineArg ClassifyCommandLineArg(const std::optional<std::string>& text) {
    CommandLineArg result;
    if (!text || text->size() > kMaxArgLength || (!text->empty() && (*text)[0] == '-')) return result;
    std::string path = *text;
    if (!path.empty() && path.front() == '"') path.erase(0, 1);
    if (!path.empty() && path.back() == '"') path.pop_back();
    if (path.size() < 5 || path[0] == '-' || path.rfind("tulgo:", 0) == 0) return result;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = LowerAscii(c);
    if (ext == ".clr") result.kind = CommandLineArgKind::ColorScheme;
    else if (ext == ".ktz") result.kind = CommandLineArgKind::ServerList;
    else return result;
    result.path = std::move(path);
    return result;
}

CAppFrame::CAppFrame(CTulgoApp& app, platform::EventLoop& loop) : m_app(app), m_loop(loop) {}

CAppFrame::~CAppFrame() {
    if (m_created && !m_destroyed) OnDestroy();
}

bool CAppFrame::Create() {
    m_created = true;
    m_settingsLoaded = g_settings && g_settings->Load();

    m_marker = std::make_unique<platform::SingleInstance>(CTulgoApp::kMarkerName);
    if (!m_marker->Listen(m_loop, [this](std::optional<std::string> text) { OnCopyData(text); })) {
        // Another start may have taken the marker a moment ago: hand over to it and end.
        std::optional<std::string> record;
        if (!m_app.CommandLine().empty()) record = m_app.CommandLine();
        if (m_marker->SendToRunning(record, kHandoverTimeoutMs) == platform::SingleInstance::Handover::Delivered) {
            m_created = false;
            return false;
        }
        std::fprintf(stderr, "tulgo: could not take the single-instance marker\n");
        m_marker.reset();
    }
    // Socket and lookup notices reach the socket manager until the program is closing.
    platform::SetSocketMessageHandler([](const platform::SocketMessage& message) {
        if (!g_appClosing && g_socketManager) g_socketManager->OnSocketMessage(message);
    });
    m_loop.Post([this] {
        if (!m_destroyed) OnStartup();
    });
    return true;
}

void CAppFrame::LayoutPanels() {
    // The main window's layout pass starts by delivering the queued closes.
    if (g_socketManager) g_socketManager->FlushQueuedCloses();
}

void CAppFrame::OnStartup() {
    if (g_socketManager) g_socketManager->ReloadSettings();
    g_launchSettings.clear();
    if (g_settings) {
        for (int n = 0; n < kMaxLaunchSettings; ++n) {
            const char* text = g_settings->GetString("LaunchSetting_" + std::to_string(n), nullptr);
            if (!text) break;
            g_launchSettings.emplace_back(text);
        }
    }
    if (!m_app.CommandLine().empty()) HandleCommandLineArg(m_app.CommandLine());
}

void CAppFrame::HandleCommandLineArg(const std::optional<std::string>& text) {
    // Importing colour schemes and server lists arrives with the colour store and OpenNap.
    (void)ClassifyCommandLineArg(text);
}

void CAppFrame::OnCopyData(const std::optional<std::string>& text) {
    if (text && !text->empty()) HandleCommandLineArg(text);
}

void CAppFrame::Close() {
    if (!m_created || m_destroyed) return;
    OnDestroy();
}

void CAppFrame::OnDestroy() {
    m_destroyed = true;
    if (g_settings) g_settings->Save();
    g_appClosing = true;
    platform::SetSocketMessageHandler(nullptr);
    m_marker.reset();
    m_loop.Quit();
}
