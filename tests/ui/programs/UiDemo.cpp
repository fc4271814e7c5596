// A docked chat panel and a floating chat window on the window framework, driven by the program's
// event loop inside Qt's. Type into either input line; double-click a user name to be asked
// whether to chat with them; the Float and Dock glyph at the bottom right of the panel moves it
// between the main window and a window of its own. Settings and colours live in a temporary
// folder for the run.
#include <QApplication>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "DemoWindows.h"
#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "platform/EventLoop.h"
#include "ui/ColorMaster.h"
#include "ui/MessageBoxListener.h"
#include "ui/windows/MessageBoxWnd.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtLoopBridge.h"

namespace {

constexpr uint32_t kChatQuestion = 600;

// Opens the private chat when the question is answered with its first button.
class ChatQuestionListener : public CMessageBoxListener {
  public:
    explicit ChatQuestionListener(demo::ChatWindow*& window) : m_window(window) {}
    std::string name;

    int OnResult(uint32_t boxId, int button) override {
        if (boxId != kChatQuestion) return 0;
        if (button == 1 && m_window)
            m_window->chat.view.AppendText("\x03\x02* Now chatting with " + name + "\r\n");
        return 1;
    }

  private:
    demo::ChatWindow*& m_window;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    g_programDir = folder.path().toStdString() + "/";

    platform::EventLoop loop;
    platform::SetMainLoop(&loop);
    ui::QtLoopBridge bridge(loop);

    CSettingsStore settings;
    services().settings = &settings;
    CColorMaster colors;
    colors.Load();
    services().colors = &colors;

    QFont normal = QApplication::font();
    QFont large = QApplication::font();
    large.setPointSizeF(large.pointSizeF() * 1.15);
    NormalFont = &normal;
    LargeFont = &large;
    DynFont = &normal;
    g_dialogBaseUnits = ui::MeasureBaseUnits(normal);
    g_largeFontMetrics = ui::MeasureBaseUnits(large);

    int exitCode = 0;
    {
        demo::MainWindow main;
        main.show();
        g_frameExtraCx = main.frameGeometry().width() - main.width();
        g_frameExtraCy = main.frameGeometry().height() - main.height();

        auto* panel = new demo::ChatPanel();
        panel->CreatePanel("#demo", QIcon());
        main.panels.push_back(panel);
        panel->chat.view.AppendText("\x03\x02* Joined #demo\r\n");
        panel->chat.Say("alice", "welcome! double-click a name such as <alice> or bob_12345");

        demo::ChatWindow* window = new demo::ChatWindow();
        window->CreateFloat(std::nullopt, "Private chat", QIcon());
        main.windows.push_back(window);
        QObject::connect(window, &QObject::destroyed, [&window] { window = nullptr; });

        ChatQuestionListener listener(window);
        QObject::connect(
            &panel->chat.view, &CChatView::ParentMessage, &main,
            [&](const QByteArray& name, std::optional<QPoint>) {
                listener.name = name.toStdString();
                auto* box = new CMessageBoxWnd();
                const std::string text = "Start a private chat with " + listener.name + "?";
                if (box->Create(&main, kChatQuestion,
                                CMessageBoxWnd::kAlignCentre | CMessageBoxWnd::kIconQuestion,
                                "Private chat", text, 180, 1, 1, 2, "Chat", "Cancel", nullptr)) {
                    main.windows.push_back(box);
                }
            });

        // A stand-in for the network: a line arrives every few seconds through the loop.
        int tick = 0;
        loop.SetTimer(4000, [&] {
            panel->chat.Say("bob_12345",
                            "line " + std::to_string(++tick) + " from the loop's timer");
        });
        loop.SetIdleHook([&main] { main.LayoutPass(); });
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
        exitCode = QApplication::exec();
        loop.SetIdleHook({});
    }
    services().colors = nullptr;
    services().settings = nullptr;
    platform::SetMainLoop(nullptr);
    return exitCode;
}
