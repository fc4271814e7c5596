// The application frame's start-up command, hand-over, notice routing and close, with the
// window layer and the subsystems stood in for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "MainFakes.h"
#include "core/Globals.h"
#include "core/LaunchList.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "mainwnd/AppFrame.h"
#include "net/BandwidthMonitor.h"
#include "net/BandwidthThrottle.h"
#include "net/IncomingConnections.h"
#include "net/SocketManager.h"
#include "support/LoopRunner.h"
#include "support/TempDir.h"
#include "ui/ColorMaster.h"

using maintest::Log;

namespace {

// Runs a real CAppFrame against recorders and fakes that append to one shared Log, so that most
// tests check what start-up did, and in which order, by comparing strings. Start() gives the frame
// a command line, creates it and dispatches the loop once so that the posted start-up command
// runs; tests then call the frame's handlers directly. Whether a start counts as the first depends
// on settings.dat in the temporary directory, which tests write or unlink beforehand. The service
// table, g_appClosing and the launch list are shared state that the fixture sets up or resets
// around each test.
class RecordingMainWindow : public IMainWindow {
  public:
    explicit RecordingMainWindow(Log& log) : m_log(log) {}
    void PostCommand(int id) override { m_log.push_back("command " + std::to_string(id)); }
    void OnClose() override { m_log.push_back("main close"); }
    void LayoutPanels() override {}
    void BroadcastColorsChanged() override { m_log.push_back("colours changed"); }
    // Only logs. The frame is not told that the window has gone, so a test has to call
    // OnMainWindowGone() itself to see the frame follow.
    void DestroyWindow() override { m_log.push_back("main destroy"); }

  private:
    Log& m_log;
};

// The answers are public fields read at the moment of each call, so a test can change them between
// two starts on the same object.
class RecordingUi : public IFrameUi {
  public:
    explicit RecordingUi(Log& log) : main(log), m_log(log) {}
    void MakeFonts() override {}
    void DeleteFonts() override {}
    bool RunLicenceDialog() override {
        m_log.push_back("licence");
        return acceptLicence;
    }
    std::optional<bool> RunSetupWizard() override {
        // The bool prints as 0 or 1. Sampling the colour count here shows whether the colour
        // scheme was already filled in when the wizard ran.
        m_log.push_back("wizard colours=" + std::to_string(services().colors->Count() > 0));
        return wizard;
    }
    FolderChoice RunFolderMissingDialog(const std::string& path) override {
        m_log.push_back("missing " + path);
        FolderChoice choice;
        // Each question uses up the front answer. Once the list is empty, a default-constructed
        // FolderChoice is returned.
        if (!folderAnswers.empty()) {
            choice = folderAnswers.front();
            folderAnswers.erase(folderAnswers.begin());
        }
        return choice;
    }
    IMainWindow* CreateMainWindow() override {
        // The hook runs before the entry is logged, so whatever it records stands directly ahead
        // of "main window". Both also happen when creation is set to fail and null is returned.
        if (onCreateMain) onCreateMain();
        m_log.push_back("main window");
        return makeMainWindow ? &main : nullptr;
    }
    void CopyTextToClipboard(std::string_view) override {}
    void Quit() override { m_log.push_back("quit"); }

    bool acceptLicence = true;
    std::optional<bool> wizard = true;
    std::vector<FolderChoice> folderAnswers;
    bool makeMainWindow = true;
    std::function<void()> onCreateMain;
    // CreateMainWindow() hands out a plain pointer to this member, so the RecordingUi has to
    // outlive the frame that holds it.
    RecordingMainWindow main;

  private:
    Log& m_log;
};

class AppFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_programDir = m_dir.Path() + "/";
        g_appClosing = false;
        m_services->settings = &settings;
        m_services->colors = &colors;
        m_services->socketManager = &sockets;
        m_services->incomingConnections = &incoming;
        m_services->bandwidthThrottle = &throttle;
        m_services->bandwidthMonitor = &monitor;
        fakes.folder.path = m_dir.Path() + "/";
    }
    void TearDown() override {
        // The frame goes first, while the services and the UI it was given still exist. The
        // closing flag and the launch list are global and would otherwise carry over into the next
        // test.
        frame.reset();
        g_appClosing = false;
        LaunchList().SetTexts({});
    }

    // Creates the frame (with these arguments) and runs its posted start-up command.
    void Start(std::vector<const char*> args = {}) {
        // Puts a program name in the argv[0] position, so a test lists only the real arguments;
        // Start() without any still passes a count of 1.
        args.insert(args.begin(), "tulgo");
        app.SetCommandLine(static_cast<int>(args.size()), args.data());
        frame = std::make_unique<CAppFrame>(app, runner.Loop(), ui);
        ASSERT_TRUE(frame->Create());
        // Create() only posts the start-up command. Without this dispatch there would be no
        // licence question, no folder check and no main window.
        runner.Loop().Dispatch();
    }

    // Records that a run leaves behind, as a finished first run does.
    void WriteFinishedFirstRun() {
        // A separate store, so that the record reaches the frame through the file and not through
        // the settings object in memory. A record is needed because a file without any makes
        // Load() return false, which counts as a first run.
        CSettingsStore written;
        written.SetInt("CloseAction", 0);
        ASSERT_TRUE(written.Save());
    }

    testsupport::TempDir m_dir;
    testsupport::LoopRunner runner;
    Log log;
    maintest::FakeSubsystems fakes{log};
    CSettingsStore settings;
    CColorMaster colors;
    CSocketManager sockets;
    CIncomingConnections incoming;
    CBandwidthThrottle throttle;
    CBandwidthMonitor monitor;
    RecordingUi ui{log};
    CTulgoApp app;
    std::unique_ptr<CAppFrame> frame;
    // Members are built in declaration order, so services() is read here after the fakes have
    // registered themselves. Moving this above fakes would lose those registrations.
    ServicesFixture m_services{services()};  // with the fakes' registrations
};

TEST_F(AppFrameTest, FirstRunStartsInOrderAndHandlesTheArgumentLast) {
    // Out of range on purpose: the log below expects 3 by the time the folder is reloaded, which
    // shows that the priority is corrected before that step.
    settings.SetInt("MainThreadPriority", 9);
    settings.SetInt("Proxy_Type", 3);
    settings.SetInt("UDPPort", 5555);
    settings.SetInt("BandwidthMonitor_AvgDuration", 7);
    settings.SetString("LaunchSetting_0", "a");
    settings.SetString("LaunchSetting_1", "b");
    settings.SetString("LaunchSetting_3", "not read: 2 is missing");
    // The hooks sample state in the middle of start-up. Checks after Start() would see only the
    // final values and could not tell which step came first.
    fakes.folder.onReload = [&] {
        log.push_back("colours=" + std::to_string(colors.Count() > 0) +
                      " priority=" + std::to_string(settings.GetInt("MainThreadPriority", -1)));
    };
    fakes.datagrams.onOpen = [&] { log.push_back("proxy=" + std::to_string(sockets.ProxyType())); };
    ui.onCreateMain = [&] {
        std::string launch;
        for (const std::string& s : LaunchList().Texts()) launch += s + ";";
        log.push_back("timer=" + std::to_string(throttle.HasTimer()) + " average=" +
                      std::to_string(monitor.AverageDuration()) + " launch=" + launch);
    };

    Start({"scheme.CLR"});

    EXPECT_FALSE(frame->SettingsLoaded());
    // The colours go from 0 at the wizard to 1 at the folder reload, so the scheme is filled in
    // between the two. The launch list ends at the gap, "a;b;" without entry 3. "colours changed"
    // comes from the scheme argument and has to follow "main window", since that window receives
    // the broadcast.
    const Log expected = {"licence",
                          "wizard colours=0",
                          "folder path",
                          "colours=1 priority=3",
                          "datagram open 5555",
                          "proxy=3",
                          "peer settings",
                          "contacts",
                          "ignore",
                          "queue limits",
                          "timer=1 average=7 launch=a;b;",
                          "main window",
                          "colours changed"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(frame->MainWindow(), &ui.main);
    EXPECT_FALSE(frame->IsDestroyed());
}

// Each case ends start-up at a different step. Whichever it is, "quit" has to follow directly, the
// frame has to be destroyed and settings.dat has to be written.
TEST_F(AppFrameTest, EachStartUpQuestionCanEndTheProgram) {
    struct Case {
        const char* what;
        bool acceptLicence;
        std::optional<bool> wizard;
        std::vector<FolderChoice> folder;
        bool mainWindow;
        std::string lastStep;
    };
    const std::string missing = m_dir.Path() + "/gone";
    const std::vector<Case> cases = {
        {"licence declined", false, true, {}, true, "licence"},
        {"wizard cancelled", true, false, {}, true, "wizard colours=0"},
        {"missing folder, Exit",
         true,
         true,
         {{FolderChoice::Kind::Exit, ""}},
         true,
         "missing " + missing},
        {"no main window", true, true, {}, false, "main window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        g_appClosing = false;
        // The previous case left a settings.dat behind and values in memory. Both are cleared so
        // that every case is a first run and reaches the licence question.
        settings.Clear();
        unlink((m_dir.Path() + "/settings.dat").c_str());
        ui.acceptLicence = c.acceptLicence;
        ui.wizard = c.wizard;
        ui.folderAnswers = c.folder;
        ui.makeMainWindow = c.mainWindow;
        // The folder path carries a trailing slash, while the expected log entry does not:
        // "/gone/" is asked about as "/gone".
        fakes.folder.path = c.folder.empty() ? m_dir.Path() + "/" : missing + "/";

        Start();

        // Keeps the unsigned size() - 2 on the next line from wrapping around when the log is too
        // short.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], c.lastStep);
        EXPECT_EQ(log.back(), "quit");
        EXPECT_TRUE(frame->IsDestroyed());
        EXPECT_TRUE(g_appClosing);
        EXPECT_TRUE(std::filesystem::exists(m_dir.Path() + "/settings.dat"));
        // The case without a main window is left out because the network steps come before window
        // creation, so "peer settings" is rightly in its log. IndexOf() giving log.size() means
        // the entry was not found.
        if (c.mainWindow) {
            EXPECT_EQ(maintest::IndexOf(log, "peer settings"), log.size())
                << "no network may start";
            // The file is written, but without records: the next start is a first run again.
            CSettingsStore reread;
            EXPECT_FALSE(reread.Load());
        }
        // Ends the old frame before the next one is built. Assigning over it in Start() would
        // construct the new frame while the old one still existed.
        frame.reset();
    }
}

TEST_F(AppFrameTest, LaterStartsSkipTheAgreementAndAProgramWithoutWizardGoesOn) {
    WriteFinishedFirstRun();
    Start();
    EXPECT_TRUE(frame->SettingsLoaded());
    EXPECT_EQ(maintest::IndexOf(log, "licence"), log.size());

    frame.reset();
    log.clear();
    settings.Clear();
    unlink((m_dir.Path() + "/settings.dat").c_str());
    // No value stands for a program that has no wizard, and start-up carries on to the main
    // window. This differs from false, a cancelled wizard, which ends the program.
    ui.wizard = std::nullopt;
    Start();
    EXPECT_EQ(log.front(), "licence");
    EXPECT_LT(maintest::IndexOf(log, "main window"), log.size());
}

TEST_F(AppFrameTest, MissingFolderAsksUntilAChosenFolderExists) {
    WriteFinishedFirstRun();
    const std::string gone = m_dir.Path() + "/gone";
    // Neither can be made: one lies below a plain file, the other is relative.
    const std::string file = m_dir.File("plain");
    testsupport::TempDir::WriteFile(file, "x");
    // Makes the fake folder follow the stored setting, so that an answer written by the frame
    // takes effect at the next reload. Until one is stored, the path falls back to the missing
    // folder.
    fakes.folder.onReload = [&] {
        fakes.folder.path = settings.GetString("IncomingFilePath", (gone + "/").c_str());
    };
    ui.folderAnswers = {{FolderChoice::Kind::Continue, file + "/in"},
                        {FolderChoice::Kind::Continue, "relative/in"},
                        {FolderChoice::Kind::Continue, m_dir.Path() + "//"}};

    Start();

    // One reload at the start and one after each of the three answers: 1 + 3 = 4.
    EXPECT_EQ(std::count(log.begin(), log.end(), "folder path"), 4);
    EXPECT_LT(maintest::IndexOf(log, "missing " + gone),
              maintest::IndexOf(log, "missing " + file + "/in"));
    EXPECT_LT(maintest::IndexOf(log, "missing relative/in"),
              maintest::IndexOf(log, "datagram open 0"));
    // A relative choice must not be created below the working directory of the test run.
    EXPECT_FALSE(std::filesystem::exists("relative"));
    // The accepted path is stored exactly as it was answered, double slash included.
    EXPECT_STREQ(settings.GetString("IncomingFilePath", ""), (m_dir.Path() + "//").c_str());
    EXPECT_FALSE(frame->IsDestroyed());
}

TEST_F(AppFrameTest, AChosenMissingFolderIsMadeAndUsed) {
    WriteFinishedFirstRun();
    const std::string gone = m_dir.Path() + "/gone";
    const std::string chosen = m_dir.Path() + "/new/Music";
    fakes.folder.onReload = [&] {
        fakes.folder.path = settings.GetString("IncomingFilePath", (gone + "/").c_str());
    };
    ui.folderAnswers = {{FolderChoice::Kind::Continue, chosen}};

    Start();

    // One reload at the start and one after the choice. Both missing levels, "new" and "Music",
    // are made, so no second question follows.
    EXPECT_EQ(std::count(log.begin(), log.end(), "folder path"), 2);
    EXPECT_TRUE(std::filesystem::is_directory(chosen));
    EXPECT_STREQ(settings.GetString("IncomingFilePath", ""), chosen.c_str());
    EXPECT_FALSE(frame->IsDestroyed());
}

TEST_F(AppFrameTest, AMissingDefaultFolderIsMadeWithoutAQuestionAndAChosenOneIsAskedFor) {
    const std::string plain = m_dir.File("plain");
    testsupport::TempDir::WriteFile(plain, "x");
    struct Case {
        const char* what;
        bool isDefault;
        std::string path;
        bool asked;
    };
    const Case cases[] = {
        {"a new user's music folder", true, m_dir.Path() + "/home/u/Music/", false},
        {"a default that cannot be made", true, plain + "/Music/", true},
        {"a chosen folder that went missing", false, m_dir.Path() + "/chosen/", true},
    };
    // Fixes the mask so that the 0755 checks below do not depend on the environment of the run.
    // The mask belongs to the whole process, hence the restore after the loop.
    const mode_t oldMask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        WriteFinishedFirstRun();
        fakes.folder.path = c.path;
        fakes.folder.isDefault = c.isDefault;
        // Exit is queued for every case, but only a case that asks uses it. That is why
        // IsDestroyed() can be compared with the same flag as the question.
        ui.folderAnswers = {{FolderChoice::Kind::Exit, ""}};

        Start();

        std::string folder = c.path;
        folder.pop_back();
        EXPECT_EQ(maintest::IndexOf(log, "missing " + folder) < log.size(), c.asked);
        EXPECT_EQ(frame->IsDestroyed(), c.asked) << "the question was left with Exit";
        struct stat st {};
        const bool made = ::stat(folder.c_str(), &st) == 0;
        EXPECT_EQ(made, !c.asked);
        if (made) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0755u);
            // The parent levels made on the way have to get the same mode as the music folder
            // itself.
            ASSERT_EQ(::stat((m_dir.Path() + "/home").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0755u);
            EXPECT_LT(maintest::IndexOf(log, "main window"), log.size());
        }
        frame.reset();
        g_appClosing = false;
    }
    umask(oldMask);
}

TEST(CommandLineArgTest, OnlyColourSchemesAndServerListsAreImported) {
    struct Case {
        std::optional<std::string> text;
        CommandLineArgKind kind;
        const char* path;
    };
    // The extension is matched without regard to case, but the "tulgo:" prefix only in lower case.
    // Quotes are removed before the leading dash is looked for, and a bare ".clr" has no name in
    // front. The length limit lies between the last two cases: 250 + 4 = 254 characters are
    // accepted, 251 + 4 = 255 are not.
    const std::vector<Case> cases = {
        {std::nullopt, CommandLineArgKind::Ignored, ""},
        {"-m", CommandLineArgKind::Ignored, ""},
        {"\"-x.clr\"", CommandLineArgKind::Ignored, ""},
        {"tulgo:a.clr", CommandLineArgKind::Ignored, ""},
        {"Tulgo:a.clr", CommandLineArgKind::ColorScheme, "Tulgo:a.clr"},
        {".clr", CommandLineArgKind::Ignored, ""},
        {"a.CLR", CommandLineArgKind::ColorScheme, "a.CLR"},
        {"\"/tmp/my list.KtZ\"", CommandLineArgKind::ServerList, "/tmp/my list.KtZ"},
        {"notes.txt", CommandLineArgKind::Ignored, ""},
        {std::string(250, 'a') + ".clr", CommandLineArgKind::ColorScheme, nullptr},
        {std::string(251, 'a') + ".clr", CommandLineArgKind::Ignored, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        const CommandLineArg arg = ClassifyCommandLineArg(c.text);
        EXPECT_EQ(arg.kind, c.kind);
        // A null path means that only the kind is checked for this case.
        if (c.path) {
            EXPECT_EQ(arg.path, c.path);
        }
    }
}

TEST_F(AppFrameTest, HandOverImportsTheArgumentAndShowsTheMainWindow) {
    WriteFinishedFirstRun();
    Start();
    log.clear();

    frame->OnCopyData(std::string("/tmp/servers.ktz"));
    frame->OnCopyData(std::nullopt);
    frame->OnCopyData(std::string("-m"));

    // Three hand-overs give four entries: the first imports its list and then posts 2300, while no
    // argument and "-m" only post 2300.
    const Log expected = {"ktz /tmp/servers.ktz", "command 2300", "command 2300", "command 2300"};
    EXPECT_EQ(log, expected);
}

TEST_F(AppFrameTest, CloseGoesThroughTheMainWindowAndTheFrameFollowsIt) {
    WriteFinishedFirstRun();
    ui.makeMainWindow = false;
    frame = std::make_unique<CAppFrame>(app, runner.Loop(), ui);
    ASSERT_TRUE(frame->Create());
    // Before the start-up command ran there is no main window: the request is dropped.
    frame->OnClose();
    EXPECT_FALSE(frame->IsDestroyed());
    frame.reset();

    ui.makeMainWindow = true;
    g_appClosing = false;
    Start();
    log.clear();
    frame->OnClose();
    frame->ExitNow();
    // Both requests are passed to the main window and the frame stays alive. It is destroyed only
    // when OnMainWindowGone() reports that the window has ended.
    EXPECT_EQ(log, (Log{"main close", "main destroy"}));
    EXPECT_FALSE(frame->IsDestroyed());

    frame->OnMainWindowGone();
    EXPECT_TRUE(frame->IsDestroyed());
    EXPECT_EQ(log.back(), "quit");
    EXPECT_TRUE(g_appClosing);
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path() + "/settings.dat"));
}

TEST_F(AppFrameTest, SystemMenuCommandsReachTheMainWindowOrSwitchTheFinishAction) {
    WriteFinishedFirstRun();
    Start();
    log.clear();
    // Four ids but three entries below: 1234 is not a known command and posts nothing.
    for (int id : {3936, 3952, 4000, 1234}) frame->OnSysCommand(id);
    EXPECT_EQ(log, (Log{"command 2304", "command 2301", "command 1960"}));

    frame->OnSysCommand(3984);
    EXPECT_EQ(fakes.transfers.finishAction, FinishAction::Exit);
    // The order matters here. From Exit, 3968 switches straight to PowerOff; sent again while
    // PowerOff is set, it goes back to None.
    frame->OnSysCommand(3968);
    EXPECT_EQ(fakes.transfers.finishAction, FinishAction::PowerOff);
    frame->OnSysCommand(3968);
    EXPECT_EQ(fakes.transfers.finishAction, FinishAction::None);
}

TEST_F(AppFrameTest, AnOutOfRangePriorityIsStoredAsNormal) {
    for (int32_t stored : {-1, 7, 9}) {
        settings.SetInt("MainThreadPriority", stored, true);
        // Saving first means that the dirty flag checked below comes from the corrected value and
        // not from the SetInt() above.
        ASSERT_TRUE(settings.Save());
        frame = std::make_unique<CAppFrame>(app, runner.Loop(), ui);
        // Called without Create(), so no other start-up step touches the settings. The values
        // cover both sides of the range: -1 lies below it, and 7 is already above it.
        frame->ApplyMainThreadPriority();
        EXPECT_EQ(settings.GetInt("MainThreadPriority", -1), 3);
        EXPECT_TRUE(settings.IsDirty());
        frame.reset();
    }
}

}  // namespace
