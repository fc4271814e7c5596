// The main window and the floating windows as a window manager shows them: which window is on
// top, which buttons the frames offer, and where windows opened during start-up come up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "Desktop.h"
#include "chat/windows/IgnoreWnd.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "library/windows/LibraryAddFolderWnd.h"
#include "library/windows/LibraryWindowMakers.h"
#include "mainwnd/MainFakes.h"
#include "mainwnd/WindowKinds.h"
#include "mainwnd/windows/AboutWnd.h"
#include "mainwnd/windows/CloseActionDlg.h"
#include "mainwnd/windows/MasterWnd.h"
#include "settings/windows/SettingsWnd.h"
#include "support/LibraryTree.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/windows/FloatWnd.h"
#include "ui/windows/MessageBoxWnd.h"
#include "ui/windows/QtText.h"
#include "ui/windows/WindowPlacement.h"

using desktoptest::Desktop;

namespace {

// The frame hints' bits the tests read (_MOTIF_WM_HINTS: flags, functions, decorations).
constexpr uint32_t kFunctionResize = 0x2;
constexpr uint32_t kFunctionMinimise = 0x8;
constexpr uint32_t kFunctionMaximise = 0x10;
constexpr uint32_t kFunctionClose = 0x20;
// The numbers overlap with the function bits above: 0x8 is the title here but minimise there.
// Masks built from this group fit only the decorations item, hints[2], and those above only
// hints[1].
constexpr uint32_t kDecorTitle = 0x8;
constexpr uint32_t kDecorMenu = 0x10;
constexpr uint32_t kDecorMinimise = 0x20;
constexpr uint32_t kDecorMaximise = 0x40;

// Runs the program's windows against a running X desktop, with settings, language table and
// services of the test's own. A test opens its windows and polls with WaitUntil until the window
// manager has caught up; TearDown then destroys them and puts back process-wide state, which would
// outlive the fixture.
class DesktopWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without the outside programs a desktop needs, the test is skipped. When they are there
        // but the desktop still did not come up, that is a failure, so a broken set-up cannot pass
        // as a skip.
        if (!Desktop()) {
            if (desktoptest::ProgramsMissing()) GTEST_SKIP() << desktoptest::Unavailable();
            FAIL() << desktoptest::Unavailable();
        }
        g_programDir = m_dir.Path() + "/";
        m_services->settings = &settings;
        m_services->language = &language;
        language.LoadDefaults();
        g_appClosing = false;
        g_startMinimised = false;
        maintest::RegisterTestWindows();
    }
    void TearDown() override {
        // gtest calls TearDown after a skipped or failed SetUp too. main is null then, or when the
        // window was already destroyed, and deleting null does nothing.
        delete main.data();
        // topLevelWidgets() returns a copy of the list, so deleting windows in the loop does not
        // disturb the iteration. This catches floating windows opened without a main window and
        // those left when an assertion ended a test early.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<CFloatWnd*>(w)) delete w;
        }
        // Objects handed to deleteLater() could otherwise live on into the next test, when this
        // fixture's settings and services are gone. A null receiver means pending deletions for
        // every object.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CMasterWnd::SetTrayProbe({});
        WindowMakers() = CWindowMakers{};
        g_appClosing = false;
    }

    // Runs the event loop until the condition holds or five seconds passed.
    static bool WaitUntil(const std::function<bool()>& condition) {
        // The window manager is another process: a loaded machine can keep it waiting a while.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the clock, so one that already holds returns true without
        // running any events. On a timeout, 20 seconds after the call, the result is just false;
        // the caller has to assert it.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        return true;
    }
    // Lets the window manager finish what it does with newly shown windows.
    static void Settle() {
        // A fixed 300 ms, mainly for checks that something stays as it is: the state is already
        // right, so there is no condition to wait for and only a late reaction could spoil it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
    }
    static bool OnScreen(const QWidget* w) {
        return w && w->windowHandle() && w->windowHandle()->isExposed();
    }
    // The window manager has the window in its stacking list.
    static size_t StackIndex(const QWidget* w) {
        // A higher index is nearer the top: in the order {main, box}, main has 0 and box 1. A
        // window not in the list gives SIZE_MAX, which compares as above everything, so rule that
        // value out before comparing two indices.
        const std::vector<uint32_t> order = Desktop()->StackingOrder();
        const auto at = std::find(order.begin(), order.end(), static_cast<uint32_t>(w->winId()));
        return at == order.end() ? SIZE_MAX : static_cast<size_t>(at - order.begin());
    }
    // The centre of the window's client area as the X server has it.
    static QPoint ShownCentre(const QWidget* w) {
        // The position comes from the server and the size from Qt: a client area at 40,60 of 640
        // by 480 has its centre at 360,300. With no position known the result is the point 0,0.
        const auto at = Desktop()->RootPosition(static_cast<uint32_t>(w->winId()));
        if (!at) return {};
        return QPoint(at->first + w->width() / 2, at->second + w->height() / 2);
    }
    static bool HasAction(const QWidget* w, const std::string& action) {
        // The window manager publishes this property once it manages the window; "CLOSE" is looked
        // up as "_NET_WM_ACTION_CLOSE". Before that no action is found, so a test that expects one
        // to be absent first waits for another that must be present.
        const std::vector<std::string> actions =
            Desktop()->AtomNames(static_cast<uint32_t>(w->winId()), "_NET_WM_ALLOWED_ACTIONS");
        return std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_" + action) !=
               actions.end();
    }
    // Opens the main window away from the screen's centre, so that centring on it and on the
    // screen differ.
    CMasterWnd& OpenMain(bool tray) {
        // The stored place and the tray answer must both be there before CreateFrame, which acts
        // on them. With tray false, the failure notice opens later, from the event loop.
        ui::WritePlacement("MasterWnd_Pos", QRect(40, 60, 640, 480));
        CMasterWnd::SetTrayProbe([tray] { return tray; });
        main = new CMasterWnd();
        EXPECT_TRUE(main->CreateFrame());
        return *main;
    }
    CMessageBoxWnd* Box(uint32_t id) const {
        for (CFloatWnd* w : main->FloatWnds()) {
            if (auto* box = dynamic_cast<CMessageBoxWnd*>(w); box && box->BoxId() == id) return box;
        }
        return nullptr;
    }

    testsupport::TempDir m_dir;
    // Members are destroyed from the last to the first, so m_services goes before the settings and
    // language it points to, and fakes before the log it was built with.
    CSettingsStore settings;
    CLanguageTable language;
    maintest::Log log;
    maintest::FakeSubsystems fakes{log};
    QPointer<CMasterWnd> main;
    ServicesFixture m_services{services()};
};

TEST_F(DesktopWindowsTest, TheTrayFailureNoticeOpensOnTopOfTheMainWindowAndCentredOnIt) {
    OpenMain(false);
    // Told by the start-up command, after the window is shown.
    ASSERT_TRUE(WaitUntil([&] { return Box(CMasterWnd::kTrayFailureBox) != nullptr; }));
    QPointer<CMessageBoxWnd> box = Box(CMasterWnd::kTrayFailureBox);
    ASSERT_TRUE(WaitUntil([&] {
        return OnScreen(main) && OnScreen(box) && StackIndex(main) != SIZE_MAX &&
               StackIndex(box) != SIZE_MAX;
    })) << "both windows are managed";
    // Give the window manager its last word on the two, then read the stacking.
    Settle();
    EXPECT_GT(StackIndex(box), StackIndex(main)) << "the notice is above the main window";
    // It stays there when the main window is brought to the front.
    main->BringToTop();
    Settle();
    EXPECT_GT(StackIndex(box), StackIndex(main)) << "the notice stays above the main window";

    const QPoint mainCentre = ShownCentre(main);
    const QPoint boxCentre = ShownCentre(box);
    EXPECT_LE((mainCentre - boxCentre).manhattanLength(), 8)
        << "centred on the main window at " << mainCentre.x() << "," << mainCentre.y()
        << ", not on the screen; the notice is at " << boxCentre.x() << "," << boxCentre.y();
}

TEST_F(DesktopWindowsTest, AWindowOpenedBeforeTheMainWindowIsPlacedIsCentredOnIt) {
    // The main window exists but has no frame or place yet, so the early window has nothing to be
    // centred on when it is created. It can only end up in the right spot after CreateFrame has
    // put the main window at its stored place.
    main = new CMasterWnd();
    // A floating window with no stored place, opened while the main window is not up yet.
    QPointer<CFloatWnd> early = new CFloatWnd("Early");
    ASSERT_TRUE(early->CreateFloat(QSize(200, 120), "Early", QIcon()));
    CMasterWnd::SetTrayProbe([] { return true; });
    ui::WritePlacement("MasterWnd_Pos", QRect(40, 60, 640, 480));
    ASSERT_TRUE(main->CreateFrame());
    ASSERT_TRUE(WaitUntil([&] { return OnScreen(main) && OnScreen(early); }));
    // The result is left unused: if the two centres never come together, the check below fails and
    // prints both, which says more than a plain timeout.
    WaitUntil([&] { return (ShownCentre(main) - ShownCentre(early)).manhattanLength() <= 8; });
    const QPoint mainCentre = ShownCentre(main);
    const QPoint earlyCentre = ShownCentre(early);
    EXPECT_LE((mainCentre - earlyCentre).manhattanLength(), 8)
        << "main window centre " << mainCentre.x() << "," << mainCentre.y() << ", window centre "
        << earlyCentre.x() << "," << earlyCentre.y();
}

TEST_F(DesktopWindowsTest, FloatingWindowsOfferNoMinimiseOrMaximiseAndFixedOnesNoSizing) {
    struct Case {
        const char* what;
        std::optional<QSize> clientSize;
        bool resizable;
    };
    const Case cases[] = {
        {"no client size: a sizing frame", std::nullopt, true},
        {"a fixed client size", QSize(220, 90), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<CFloatWnd> window = new CFloatWnd("Hints");
        ASSERT_TRUE(window->CreateFloat(c.clientSize, "Hints", QIcon()));
        ASSERT_TRUE(WaitUntil([&] { return OnScreen(window) && HasAction(window, "CLOSE"); }));
        EXPECT_TRUE(HasAction(window, "MOVE"));
        EXPECT_EQ(HasAction(window, "RESIZE"), c.resizable);
        EXPECT_FALSE(HasAction(window, "MINIMIZE"));
        EXPECT_FALSE(HasAction(window, "MAXIMIZE_HORZ"));
        EXPECT_FALSE(HasAction(window, "MAXIMIZE_VERT"));

        const std::vector<uint32_t> hints =
            Desktop()->Cardinals(static_cast<uint32_t>(window->winId()), "_MOTIF_WM_HINTS");
        ASSERT_GE(hints.size(), 3u);
        // Functions and decorations are separate items, so the buttons are checked twice: here the
        // mask 0x18 must find neither minimise nor maximise among the functions, and below 0x60
        // must find neither among the decorations.
        EXPECT_EQ(hints[1] & (kFunctionMinimise | kFunctionMaximise), 0u);
        EXPECT_NE(hints[1] & kFunctionClose, 0u);
        EXPECT_EQ(hints[2] & (kDecorMinimise | kDecorMaximise), 0u);
        EXPECT_EQ(hints[2] & (kDecorTitle | kDecorMenu), kDecorTitle | kDecorMenu)
            << "a caption with its system menu";
        if (!c.resizable) {
            const std::vector<uint32_t> size =
                Desktop()->Cardinals(static_cast<uint32_t>(window->winId()), "WM_NORMAL_HINTS");
            // The property holds the flags, four position and size items, then minimum width and
            // height at 5 and 6 and maximum width and height at 7 and 8, so nine items are needed
            // before indexing.
            ASSERT_GE(size.size(), 9u);
            EXPECT_EQ(size[5], size[7]) << "minimum width = maximum width";
            EXPECT_EQ(size[6], size[8]) << "minimum height = maximum height";
        }
        (void)kFunctionResize;
        delete window.data();
    }
}

TEST_F(DesktopWindowsTest, AMessageBoxOffersOnlyItsCloseButton) {
    QPointer<CMessageBoxWnd> box = new CMessageBoxWnd();
    ASSERT_TRUE(box->Create(nullptr, 7, 0, "Tulgo", "A question for the user.", 200, 1, 1, 2, "Yes",
                            "No", nullptr));
    ASSERT_TRUE(WaitUntil([&] { return OnScreen(box) && HasAction(box, "CLOSE"); }));
    for (const char* action : {"MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"})
        EXPECT_FALSE(HasAction(box, action)) << action;
    EXPECT_TRUE(HasAction(box, "MOVE"));
}

TEST_F(DesktopWindowsTest, WithATrayOnTheDesktopTheIconGoesThereAndNoNoticeOpens) {
    if (!Desktop()->HasTray()) GTEST_SKIP() << "no tray program installed";
    // OpenMain is not used here because it installs a scripted answer; the empty probe leaves the
    // question to the real desktop.
    CMasterWnd::SetTrayProbe({});
    ui::WritePlacement("MasterWnd_Pos", QRect(40, 60, 640, 480));
    main = new CMasterWnd();
    ASSERT_TRUE(main->CreateFrame());
    EXPECT_TRUE(main->HasTrayIcon());
    EXPECT_EQ(Box(CMasterWnd::kTrayFailureBox), nullptr);
}

// The keyboard of the desktop, as keysyms.
constexpr uint32_t kKeyEscape = 0xff1b;
constexpr uint32_t kKeyF4 = 0xffc1;
constexpr uint32_t kKeyAlt = 0xffe9;
constexpr uint32_t kKeyX = 0x78;

// The program's own floating windows, as the user opens them from the main window.
class DesktopFocusTest : public DesktopWindowsTest {
  protected:
    void SetUp() override {
        DesktopWindowsTest::SetUp();
        // GTEST_SKIP and FAIL only return from the function they stand in, so the outcome of the
        // base SetUp has to be looked at here, or windows would be opened with no desktop.
        if (IsSkipped() || HasFatalFailure()) return;
        RegisterLibraryWindowMakers();
        WindowMakers().aboutWnd = []() -> CFloatWnd* { return new CAboutWnd(0); };
        CSettingsWnd::Register();
        CIgnoreWnd::Register();
        // Were the main window to get the close, it would hide without asking.
        settings.Set(CCloseActionDlg::kCloseAction, 100);
        OpenMain(true);
        ASSERT_TRUE(WaitUntil([&] { return OnScreen(main) && IsActive(main); }));
    }
    // Active for the window manager and for the program.
    static bool IsActive(const QWidget* w) {
        // The two sides change at different moments: the window manager names its active window,
        // and Qt follows when the focus event arrives. Waiting for both means that a key pressed
        // next finds the window ready.
        return w && Desktop()->ActiveWindow() == static_cast<uint32_t>(w->winId()) &&
               QApplication::activeWindow() == w;
    }
    CFloatWnd* Floating(const std::string& identity) const {
        for (CFloatWnd* w : main->FloatWnds()) {
            if (w->WindowName() == identity) return w;
        }
        return nullptr;
    }

    testsupport::LibraryTree tree;
    testsupport::TempDir folders;
};

TEST_F(DesktopFocusTest, AnOpenedWindowTakesTheKeyboardAndEscapeOrAltF4ClosesItAlone) {
    const std::string music = folders.File("Music");
    std::filesystem::create_directories(music);
    struct Case {
        const char* identity;
        std::function<void(CMasterWnd&)> open;
        // The control that has the focus; null: any control of the window.
        std::function<QWidget*(CFloatWnd&)> focus;
    };
    const Case cases[] = {
        {"About", [](CMasterWnd& m) { m.OnCommand(CMasterWnd::kCmdAbout); },
         [](CFloatWnd& w) -> QWidget* { return static_cast<CAboutWnd&>(w).OkButton(); }},
        {"LibraryAddFolder", [&](CMasterWnd& m) { m.OpenNamedWindow("LibraryAddFolder", music); },
         [](CFloatWnd& w) -> QWidget* { return static_cast<CLibraryAddFolderWnd&>(w).NameEdit(); }},
        {"LibEmpty", [](CMasterWnd& m) { m.OpenNamedWindow("LibEmpty", ""); }, nullptr},
        {"DeleteFiles", [](CMasterWnd& m) { m.OpenNamedWindow("DeleteFiles", ""); }, nullptr},
        {"LibraryScanFiles", [](CMasterWnd& m) { m.OpenNamedWindow("LibraryScanFiles", ""); },
         nullptr},
        {"Settings", [](CMasterWnd& m) { m.ShowSettings(std::nullopt); }, nullptr},
        {"IgnoreWnd", [](CMasterWnd& m) { m.ShowIgnoreWnd(); }, nullptr},
    };
    const std::pair<const char*, std::vector<uint32_t>> closers[] = {
        {"Escape", {kKeyEscape}},
        {"Alt+F4", {kKeyAlt, kKeyF4}},
    };
    for (const Case& c : cases) {
        for (const auto& [keyName, keys] : closers) {
            SCOPED_TRACE(std::string(c.identity) + ", closed by " + keyName);
            c.open(*main);
            QPointer<CFloatWnd> window = Floating(c.identity);
            ASSERT_TRUE(window);
            // Expected rather than asserted, so that after a failure the round still tries to
            // close the window and clean up.
            EXPECT_TRUE(WaitUntil([&] { return OnScreen(window) && IsActive(window); }))
                << "the window manager's active window is " << Desktop()->ActiveWindow()
                << ", the new window " << window->winId() << ", the main window " << main->winId();
            QWidget* focus = QApplication::focusWidget();
            EXPECT_TRUE(focus && focus->window() == window)
                << "a control of the window has the focus";
            if (c.focus) {
                EXPECT_EQ(focus, c.focus(*window));
            }

            ASSERT_TRUE(Desktop()->PressKeys(keys));
            // The QPointer turns null only on destruction, so a window that merely hides does not
            // count as closed.
            EXPECT_TRUE(WaitUntil([&] { return !window; })) << "closed by " << keyName;
            // A close that went to the main window by mistake could arrive late; this gives it
            // time to show before the main window is checked.
            Settle();
            EXPECT_TRUE(main->isVisible()) << "the main window stays";
            if (window) delete window.data();
            ASSERT_TRUE(WaitUntil([&] { return IsActive(main); }));
        }
    }
}

TEST_F(DesktopFocusTest, TypedKeysReachTheAddFolderWindowsNameEdit) {
    const std::string music = folders.File("Music");
    std::filesystem::create_directories(music);
    main->OpenNamedWindow("LibraryAddFolder", music);
    QPointer<CFloatWnd> window = Floating("LibraryAddFolder");
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitUntil([&] { return OnScreen(window) && IsActive(window); }));
    auto* edit = static_cast<CLibraryAddFolderWnd*>(window.data())->NameEdit();
    EXPECT_EQ(edit->text(), QStringLiteral("Music"));
    // The key goes through the desktop, so it lands wherever the focus is. Were the name not
    // selected, the x would stand beside "Music" instead of in its place.
    ASSERT_TRUE(Desktop()->PressKeys({kKeyX}));
    // The proposed name is selected: the key replaces it.
    EXPECT_TRUE(WaitUntil([&] { return edit->text() == QStringLiteral("x"); }))
        << ui::ToBytes(edit->text());
}

TEST_F(DesktopFocusTest, AWindowOpenedAgainComesBackOnTopAndActive) {
    const std::string music = folders.File("Music");
    std::filesystem::create_directories(music);
    const std::pair<const char*, std::function<void(CMasterWnd&)>> cases[] = {
        {"About", [](CMasterWnd& m) { m.OnCommand(CMasterWnd::kCmdAbout); }},
        {"LibraryAddFolder", [&](CMasterWnd& m) { m.OpenNamedWindow("LibraryAddFolder", music); }},
    };
    for (const auto& [identity, open] : cases) {
        SCOPED_TRACE(identity);
        open(*main);
        QPointer<CFloatWnd> window = Floating(identity);
        ASSERT_TRUE(window);
        ASSERT_TRUE(WaitUntil([&] { return OnScreen(window) && IsActive(window); }));
        // Asked for at once after the new window took the focus, the activation can carry no later
        // a time than that window's and the window manager refuses it as focus stealing; a user's
        // click always comes later.
        Settle();
        main->BringToTop();
        ASSERT_TRUE(WaitUntil([&] { return IsActive(main); }));

        // The second opening must find the existing window and raise it: the same pointer comes
        // back, it becomes active, and its stacking index passes that of the main window.
        open(*main);
        EXPECT_EQ(Floating(identity), window.data()) << "no second window";
        EXPECT_TRUE(WaitUntil([&] { return IsActive(window); }));
        EXPECT_GT(StackIndex(window), StackIndex(main));
        delete window.data();
        ASSERT_TRUE(WaitUntil([&] { return IsActive(main); }));
    }
}

}  // namespace
