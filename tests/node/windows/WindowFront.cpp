// bin/tulgo_node_gui: the node with the client's main window, offscreen. The window layer is
// made as the client makes it (app/ClientWindows.h, the frame's fonts and main window); the
// deliveries go to the main window's router, its once-a-second job and idle work run the
// networks, and questions wait for "win answer" (WinAnswers.h, WinCommands.h).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "app/ClientWindows.h"
#include "core/IdleRegistry.h"
#include "core/LaunchList.h"
#include "core/Services.h"
#include "core/TulgoApp.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/windows/FrameUi.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/MasterWnd.h"
#include "node/NodeFront.h"
#include "node/NodeShell.h"
#include "node/windows/WinAnswers.h"
#include "node/windows/WinCommands.h"
#include "platform/EventLoop.h"
#include "settings/WizardReload.h"
#include "ui/ColorMaster.h"
#include "ui/windows/FloatWnd.h"
#include "ui/windows/QtLoopBridge.h"

namespace node {
namespace {

// The window system is chosen before the application object reads it.
int& Offscreen(int& argc) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return argc;
}

class CWindowFront final : public INodeFront {
  public:
    CWindowFront(int& argc, char** argv) : m_qt(Offscreen(argc), argv) {
        // The program ends by "node quit" or the end of its input only.
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setWindowIcon(mainwnd::ProgramIcon());
    }

    ~CWindowFront() override {
        if (services().prompts == m_answers.get()) services().prompts = nullptr;
        if (services().app == m_app.get()) services().app = nullptr;
        m_commands.reset();
        m_answers.reset();
        m_frame.reset();
        m_app.reset();
        m_windows.reset();
        m_bridge.reset();
    }

    void Register(const NodeParts& parts) override {
        m_parts.emplace(parts);
        m_bridge = std::make_unique<ui::QtLoopBridge>(parts.loop);
        m_windows = std::make_unique<CClientWindows>();
        m_app = std::make_unique<CTulgoApp>();
        services().app = m_app.get();
        // Made, never created: the node does the frame's start-up itself, and the frame only
        // takes the command-line arguments handed to it.
        m_frame = std::make_unique<CAppFrame>(*m_app, parts.loop, m_frameUi);
        m_answers = std::make_unique<CWinAnswers>(parts.shell, parts.resumeInput, parts.inputOpen);
        services().prompts = m_answers.get();
        m_commands = std::make_unique<CWinCommands>(parts, *m_frame, *m_answers);
    }

    void Open() override {
        m_frameUi.MakeFonts();
        if (m_parts->firstRun) {
            // Once the input is read, so the dialogs can be answered.
            m_answers->SetReady();
            QTimer::singleShot(0, [this] { RunFirstStart(); });
            return;
        }
        OpenMainWindow();
    }

    void RunFirstStart() {
        if (!m_frame->RunFirstRunDialogs()) {
            m_parts->shell.Print({"firstrun", "ended"});
            m_parts->quit();
            return;
        }
        // The node's services run already: they take over what the wizard wrote.
        ReloadAfterSetupWizard();
        OpenMainWindow();
        m_parts->shell.Print({"firstrun", "done"});
    }

    void OpenMainWindow() {
        if (services().colors) services().colors->Load();
        LoadLaunchSettings();
        IMainWindow* made = m_frameUi.CreateMainWindow();
        m_main = dynamic_cast<CMasterWnd*>(made);
        if (!m_main) return;
        m_commands->SetMainWindow(m_main);
        // Its start-up command opens the first panels.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_main && !m_main->IsStarted() && std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        m_answers->SetReady();
    }

    void Run() override {
        QApplication::exec();
        // What Close could not delete while a question was open.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Step(int ms) override {
        if (ms <= 0) {
            m_parts->loop.RunOnce(0);
            QApplication::processEvents();
            return;
        }
        QEventLoop wait;
        QTimer::singleShot(ms, &wait, &QEventLoop::quit);
        wait.exec();
    }

    bool OnSecondTick() override {
        if (!m_main || m_main->IsDestroying()) return false;
        m_main->SecondTick().OnSecondTick();
        return true;
    }

    bool OnIdle() override {
        // As the application's idle pass: the list views' work, then the main window's layout
        // pass, which runs the networks' idle work.
        RunIdleClients();
        if (!m_main || m_main->IsDestroying()) return false;
        m_main->LayoutPanels();
        return true;
    }

    void Close() override {
        m_answers->Close();
        if (m_main) m_main->DestroyWindow();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<CFloatWnd*>(window)) window->deleteLater();
        // A window whose question is still open on the stack goes once that returned.
        if (!m_answers->Asking()) QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Quit() override { QApplication::quit(); }

  private:
    QApplication m_qt;
    std::optional<NodeParts> m_parts;
    std::unique_ptr<ui::QtLoopBridge> m_bridge;
    std::unique_ptr<CClientWindows> m_windows;
    CFrameUi m_frameUi;
    std::unique_ptr<CTulgoApp> m_app;
    std::unique_ptr<CAppFrame> m_frame;
    std::unique_ptr<CWinAnswers> m_answers;
    std::unique_ptr<CWinCommands> m_commands;
    QPointer<CMasterWnd> m_main;
};

}  // namespace

std::unique_ptr<INodeFront> MakeNodeFront(int& argc, char** argv) {
    return std::make_unique<CWindowFront>(argc, argv);
}

}  // namespace node
