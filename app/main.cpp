// The client: builds the global objects in order, runs the start-up, Qt's loop (which drives the
// program's own loop) and the shut-down.
#include <QApplication>
#include <csignal>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/windows/FrameUi.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/UserNoticeBox.h"
#include "net/BandwidthMonitor.h"
#include "net/BandwidthThrottle.h"
#include "net/IncomingConnections.h"
#include "net/NetworkManager.h"
#include "net/SocketManager.h"
#include "platform/EventLoop.h"
#include "platform/HostLookup.h"
#include "platform/SignalWatcher.h"
#include "ui/ColorMaster.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtLoopBridge.h"

namespace {

void ShowFatalBox(const char* text) {
    ui::Prompts().Message(nullptr, "Tulgo", text, ui::PromptIcon::Error, ui::PromptButtons::Ok);
}

}  // namespace

int main(int argc, char** argv) {
    platform::EventLoop loop;
    platform::SetMainLoop(&loop);
    // Before any thread starts (Qt starts its own), so the stop signals always reach the loop.
    CAppFrame* framePtr = nullptr;
    bool stopBeforeFrame = false;
    platform::SignalWatcher stopSignals(loop, {SIGTERM, SIGINT}, [&](int) {
        if (framePtr) {
            framePtr->ExitNow();
        } else {
            stopBeforeFrame = true;
        }
    });

    QApplication qtApp(argc, argv);
    // The program ends through its exit path only; a hidden main window is not the end.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(mainwnd::ProgramIcon());
    ui::QtLoopBridge bridge(loop);
    SetFatalMessageHandler(&ShowFatalBox);

    CLanguageTable language;
    g_language = &language;
    CColorMaster colors;
    g_colors = &colors;
    CSettingsStore settings;
    g_settings = &settings;
    CBandwidthThrottle throttle;
    SetBandwidthThrottle(&throttle);
    CBandwidthMonitor monitor;
    SetBandwidthMonitor(&monitor);
    CNetworkManager networks;
    g_networkManager = &networks;
    CSocketManager socketManager;
    g_socketManager = &socketManager;
    CIncomingConnections incoming;
    g_incomingConnections = &incoming;
    CUserNoticeBox notices;
    SetUserNotice(&notices);

    int exitCode = 0;
    {
        CFrameUi frameUi;
        CTulgoApp app;
        theApp = &app;
        app.SetCommandLine(argc, argv);
        auto frame = std::make_unique<CAppFrame>(app, loop, frameUi);
        framePtr = frame.get();
        app.SetFrame(std::move(frame));

        if (app.InitInstance() && !stopBeforeFrame) {
            loop.SetIdleHook([&app] { app.OnIdle(0); });
            QApplication::exec();
            loop.SetIdleHook({});
        }
        exitCode = app.ExitInstance();
        framePtr = nullptr;
        app.SetFrame(nullptr);
        theApp = nullptr;
    }

    SetUserNotice(nullptr);
    g_incomingConnections = nullptr;
    platform::AbandonHostLookups();
    g_socketManager = nullptr;
    g_networkManager = nullptr;
    SetBandwidthMonitor(nullptr);
    SetBandwidthThrottle(nullptr);
    g_settings = nullptr;
    g_colors = nullptr;
    g_language = nullptr;
    platform::SetMainLoop(nullptr);
    return exitCode;
}
