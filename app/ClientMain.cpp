#include "app/ClientMain.h"

#include <QApplication>
#include <csignal>

#include "app/ClientStack.h"
#include "core/TulgoApp.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/windows/FrameUi.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/UserNoticeBox.h"
#include "opennap/windows/OpenNapWindowMakers.h"
#include "platform/EventLoop.h"
#include "platform/SignalWatcher.h"
#include "transfers/windows/FolderMissingDlg.h"
#include "transfers/windows/ResumeDlgChooser.h"
#include "ui/ColorMaster.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtLoopBridge.h"
#include "ui/windows/QtMessagePrompts.h"

namespace {

void ShowFatalBox(const char* text) {
    ui::Prompts().Message(nullptr, "Tulgo", text, ui::PromptIcon::Error, ui::PromptButtons::Ok);
}

}  // namespace

int RunClient(int argc, char** argv, const std::function<void(CTulgoApp&)>& beforeStart) {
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

    CClientStack stack;
    CFolderMissingDlg::Register();
    RegisterOpenNapWindowMakers();
    CColorMaster colors;
    services().colors = &colors;
    CUserNoticeBox notices;
    services().userNotice = &notices;
    ui::CQtMessagePrompts messagePrompts;
    services().messagePrompts = &messagePrompts;
    CResumeDlgChooser resumeChooser;
    services().resumeChooser = &resumeChooser;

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
        framePtr = nullptr;
        // The frame's end saves the settings when its window did not do so already.
        app.SetFrame(nullptr);
        app.EndNowIfWorkerStillRuns(exitCode);
        services().app = nullptr;
    }

    services().resumeChooser = nullptr;
    services().messagePrompts = nullptr;
    services().userNotice = nullptr;
    services().colors = nullptr;
    platform::SetMainLoop(nullptr);
    return exitCode;
}
