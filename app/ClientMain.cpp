#include "app/ClientMain.h"

#include <QApplication>
#include <QThreadPool>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/ClientStack.h"
#include "app/ClientWindows.h"
#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/MasterRules.h"
#include "mainwnd/windows/BannerLibrary.h"
#include "mainwnd/windows/FrameUi.h"
#include "mainwnd/windows/MainIcons.h"
#include "platform/EventLoop.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/SignalWatcher.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtLoopBridge.h"

namespace {

void ShowFatalBox(const char* text) {
    ui::Prompts().Message(nullptr, "Tulgo", text, ui::PromptIcon::Error, ui::PromptButtons::Ok);
}

// Whether the settings file names a banner page. Read ahead of the start-up's own load, because
// the banner's library must come before the application object; a "-cs" start, which deletes
// the file, has none.
bool StoredBannerPage(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]).starts_with("-cs")) return false;
    const std::string programDir = g_programDir;
    g_programDir = platform::DataDir();
    CSettingsStore stored;
    stored.Load();
    g_programDir = programDir;
    return !BannerPageUrl(stored).empty();
}

// One run of the client, to the end of its teardown; restart gets the arguments the run asked
// to be started again with.
int RunClientOnce(int argc, char** argv, const std::function<void(CTulgoApp&)>& beforeStart,
                  std::vector<std::string>& restart) {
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

    // The web engine, Qt Quick and GL come with the banner's library only.
    if (StoredBannerPage(argc, argv)) {
        std::string why;
        if (!LoadBannerLibrary(platform::ExecutableDir() + kBannerLibraryName, &why))
            std::fprintf(stderr, "tulgo: the banner cannot be shown: %s\n", why.c_str());
    }

    QApplication qtApp(argc, argv);
    // The program ends through its exit path only; a hidden main window is not the end.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(mainwnd::ProgramIcon());
    // Nothing of the client uses Qt's shared pool; Qt splits the scaling of large frames over
    // it while painting. Two threads serve that, and they end soon after the painting does
    // rather than linger half a minute in an idle client.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    QThreadPool::globalInstance()->setExpiryTimeout(2000);
    ui::QtLoopBridge bridge(loop);
    SetFatalMessageHandler(&ShowFatalBox);

    CClientStack stack;
    CClientWindows windows;

    int exitCode = 0;
    {
        CFrameUi frameUi;
        CTulgoApp app;
        services().app = &app;
        app.SetCommandLine(argc, argv);
        auto frame = std::make_unique<CAppFrame>(app, loop, frameUi);
        framePtr = frame.get();
        app.SetFrame(std::move(frame));
        app.SetLibraryWorkers(&stack.findFileWorker, &stack.mediaInfoWorker);
        if (beforeStart) beforeStart(app);

        if (app.InitInstance() && !stopBeforeFrame) {
            loop.SetIdleHook([&app] { app.OnIdle(0); });
            QApplication::exec();
            loop.SetIdleHook({});
        }
        exitCode = app.ExitInstance();
        restart = app.RestartArgs();
        framePtr = nullptr;
        // The frame's end saves the settings when its window did not do so already.
        app.SetFrame(nullptr);
        app.EndNowIfWorkerStillRuns(exitCode);
        services().app = nullptr;
    }

    platform::SetMainLoop(nullptr);
    return exitCode;
}

}  // namespace

int RunClient(int argc, char** argv, const std::function<void(CTulgoApp&)>& beforeStart) {
    std::vector<std::string> restart;
    const int exitCode = RunClientOnce(argc, argv, beforeStart, restart);
    // Only now: every file of this run is written and its marker is gone, so the new start
    // neither hands over to this one nor finds a save of it still to come.
    if (!restart.empty() && !g_modulePath.empty()) {
        std::vector<std::string> command = {g_modulePath};
        command.insert(command.end(), restart.begin(), restart.end());
        std::string reason;
        if (!platform::SpawnDetached(command, {}, &reason))
            std::fprintf(stderr, "tulgo: could not start again: %s\n", reason.c_str());
    }
    return exitCode;
}
