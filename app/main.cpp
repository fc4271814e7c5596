// The client: builds the global objects in order, runs the start-up, the loop and the shut-down.
#include <csignal>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "mainwnd/AppFrame.h"
#include "net/SocketManager.h"
#include "platform/EventLoop.h"
#include "platform/HostLookup.h"
#include "platform/SignalWatcher.h"

int main(int argc, char** argv) {
    platform::EventLoop loop;
    platform::SetMainLoop(&loop);

    CLanguageTable language;
    g_language = &language;
    CSettingsStore settings;
    g_settings = &settings;
    CSocketManager socketManager;
    g_socketManager = &socketManager;

    int exitCode = 0;
    {
        CTulgoApp app;
        theApp = &app;
        app.SetCommandLine(argc, argv);
        auto frame = std::make_unique<CAppFrame>(app, loop);
        CAppFrame* framePtr = frame.get();
        app.SetFrame(std::move(frame));
        // Before any thread starts, so the stop signals always reach the loop.
        platform::SignalWatcher stopSignals(loop, {SIGTERM, SIGINT}, [framePtr](int) { framePtr->Close(); });

        if (app.InitInstance()) {
            loop.SetIdleHook([&app] { app.OnIdle(0); });
            loop.Run();
            loop.SetIdleHook({});
        }
        exitCode = app.ExitInstance();
        app.SetFrame(nullptr);
        theApp = nullptr;
    }

    platform::AbandonHostLookups();
    g_socketManager = nullptr;
    g_settings = nullptr;
    g_language = nullptr;
    platform::SetMainLoop(nullptr);
    return exitCode;
}
