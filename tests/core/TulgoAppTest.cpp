/*
 * Drives the application object through start, idle work and shutdown, with fakes for its library
 * workers and main window. The fakes and an idle client append short entries to one shared log,
 * and the tests compare that log with an exact sequence, so the order of calls is checked as well
 * as their presence. The fixture empties the log before a test, and tests that observe several
 * phases clear it again in between. The free functions that complete a command line and build a
 * web address are checked with tables of input and expected output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/AppCore.h"
#include "core/Globals.h"
#include "core/IdleRegistry.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"
#include "core/LibraryWorker.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "platform/SingleInstance.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> g_log;

// Runs no thread of its own. A test sets the public flags to put the worker in a state, and the
// app reads them through the interface.
class FakeWorker : public ILibraryWorker {
  public:
    explicit FakeWorker(std::string name) : m_name(std::move(name)) {}
    bool IsJobInFlight() const override { return inFlight; }
    bool IsJobFinished() const override { return finished; }
    // Clears both flags, so a result is delivered once: the next idle pass finds no job in flight.
    void DeliverResult() override {
        g_log.push_back(m_name + ".deliver");
        inFlight = finished = false;
    }
    void RequestStop() override { g_log.push_back(m_name + ".stop"); }
    bool HasThread() const override { return thread; }
    // Returns at once. The limit goes into the log, so a test also pins how long the app is
    // willing to wait: 4000 gives "find.wait4000".
    bool WaitForThread(uint64_t maxMs) override {
        g_log.push_back(m_name + ".wait" + std::to_string(maxMs));
        return !stuck;
    }
    bool inFlight = false, finished = false, thread = false, stuck = false;

  private:
    std::string m_name;
};

class FakeFrame : public IAppFrame {
  public:
    bool Create() override {
        g_log.push_back("frame.create");
        return createResult;
    }
    void LayoutPanels() override {
        g_log.push_back("frame.layout");
        if (reenter) reenter();
    }
    bool createResult = true;
    // Empty unless a test sets it; then each layout calls it, after the log entry is written.
    std::function<void()> reenter;
};

class RecordingIdleClient : public CIdleClient {
  public:
    void OnIdle() override { g_log.push_back("idle.client"); }
};

struct AppFixture : ::testing::Test {
    void SetUp() override { g_log.clear(); }
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(AppFixture, IdleWorkRunsInOrderAndOnlyAtCountZero) {
    CTulgoApp app;
    FakeWorker find("find"), media("media");
    auto frame = std::make_unique<FakeFrame>();
    // The app takes ownership of the frame, so this plain pointer is the way to reach it
    // afterwards. It is valid until SetFrame(nullptr) below.
    FakeFrame* f = frame.get();
    app.SetFrame(std::move(frame));
    app.SetLibraryWorkers(&find, &media);
    RecordingIdleClient client;
    RegisterIdleClient(&client, true, false);

    find.inFlight = true;  // in flight but not finished: not delivered
    media.inFlight = media.finished = true;
    // A nonzero count does nothing at all, although media already has a finished result waiting.
    app.OnIdle(1);
    EXPECT_TRUE(g_log.empty());
    app.OnIdle(0);
    // Idle clients come first, then finished results, then the layout. find is absent because its
    // job is not finished.
    EXPECT_EQ(g_log, (std::vector<std::string>{"idle.client", "media.deliver", "frame.layout"}));

    // Idle work that pumps the loop again does not run itself from inside itself.
    g_log.clear();
    // Each layout now asks for idle work again. If the inner call were let through, it would lay
    // out and call again without end; a single "frame.layout" shows that it was turned away.
    f->reenter = [&] { app.OnIdle(0); };
    app.OnIdle(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"idle.client", "frame.layout"}));
    // The client is a local object while the registry is reached through a free function, so the
    // entry is removed before the client goes out of scope.
    RegisterIdleClient(&client, false, false);
    app.SetFrame(nullptr);
}

TEST_F(AppFixture, ShutDownStopsBothWorkersAndWaitsOnlyForLiveThreads) {
    {
        // Neither worker has a thread here: both are still asked to stop, but no wait is logged.
        CTulgoApp app;
        FakeWorker find("find"), media("media");
        app.SetLibraryWorkers(&find, &media);
        app.ExitInstance();
        EXPECT_EQ(g_log, (std::vector<std::string>{"find.stop", "media.stop"}));
    }
    g_log.clear();
    CTulgoApp app;
    FakeWorker find("find"), media("media");
    // stuck stays false, so both waits report success and EndNowIfWorkerStillRuns has to return at
    // the end of this test.
    find.thread = media.thread = true;
    app.SetLibraryWorkers(&find, &media);
    app.ExitInstance();
    EXPECT_EQ(g_log, (std::vector<std::string>{"find.stop", "find.wait4000", "media.stop",
                                               "media.wait4000"}));
    // Both stopped: the ordered teardown follows.
    app.EndNowIfWorkerStillRuns(3);
}

TEST_F(AppFixture, AWorkerThatDoesNotStopEndsTheProcessAtOnce) {
    // The exit code survives; nothing after the call runs (no destructor under a live thread).
    const auto exitWithStuckWorker = [] {
        // EXPECT_EXIT runs this in a child process, so ending it leaves the test program itself
        // running.
        CTulgoApp app;
        FakeWorker find("find");
        FakeWorker media("media");
        find.thread = media.thread = true;
        // One stuck worker is enough; media stops normally.
        find.stuck = true;
        app.SetLibraryWorkers(&find, &media);
        // ExitInstance runs first, as the argument, and records the failed wait. Its result is 0
        // here, so the child has to end with 0 + 7 = 7.
        app.EndNowIfWorkerStillRuns(app.ExitInstance() + 7);
        // Reached only if the call above returns. The exit code would then be 0 instead of 7 and
        // the test would fail.
        std::fprintf(stderr, "teardown ran\n");
        std::exit(0);
    };
    EXPECT_EXIT(exitWithStuckWorker(), ::testing::ExitedWithCode(7), "did not stop");
}

TEST_F(AppFixture, AStartEndsWhileALiveInstanceHoldsTheMarkerEvenWithoutItsSocket) {
    // Between its lock and its listen (or stopped there) the running instance has no socket
    // yet; only the lock tells that it lives.
    platform::SingleInstance marker(CTulgoApp::kMarkerName);
    {
        CTulgoApp app;
        // The second argument says whether another instance is alive. With false the start goes on
        // and the exit code stays 0.
        EXPECT_FALSE(app.HandOverToRunning(marker, false)) << "nobody runs: this start goes on";
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    CTulgoApp app;
    // The same marker, still without a socket, but now with a live instance: the start has to end,
    // and the exit code becomes 1.
    EXPECT_TRUE(app.HandOverToRunning(marker, true));
    EXPECT_EQ(app.ExitInstance(), 1);
}

TEST(AbsoluteCommandLine, MakesRelativeFileNamesAbsoluteAndLeavesTheRest) {
    // Only relative file names are joined to the folder. Surrounding quotes stay outside the
    // joined path, "./" is not simplified, and switches and tulgo: links pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"rel.clr", "/home/u/rel.clr"},
        {"sub/My Scheme.clr", "/home/u/sub/My Scheme.clr"},
        {"\"quoted name.ktz\"", "\"/home/u/quoted name.ktz\""},
        {"./rel.clr", "/home/u/./rel.clr"},
        {"/abs/dark.clr", "/abs/dark.clr"},
        {"\"/abs/dark.clr\"", "\"/abs/dark.clr\""},
        {"-m", "-m"},
        {"-cs", "-cs"},
        {"tulgo:join/chan", "tulgo:join/chan"},
        {"\"tulgo:join/chan\"", "\"tulgo:join/chan\""},
        {"", ""},
        {"\"", "\""},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(AbsoluteCommandLine(line, "/home/u"), expected) << line;
    // The root folder already ends in a slash, so no second one is added.
    EXPECT_EQ(AbsoluteCommandLine("rel.clr", "/"), "/rel.clr");
    EXPECT_EQ(AbsoluteCommandLine("rel.clr", ""), "rel.clr") << "no folder known";
}

TEST_F(AppFixture, StartUpFindsTheFoldersAndHonoursTheSwitches) {
    struct Case {
        std::vector<const char*> argv;
        std::string commandLine;
        bool minimised;
        bool settingsRemoved;
    };
    // Switches match by their beginning, so "-mx y" minimises too. "-csm" removes the settings but
    // does not minimise: the m counts only directly after the dash.
    const Case cases[] = {
        {{"tulgo"}, "", false, false},
        {{"tulgo", "-m"}, "-m", true, false},
        {{"tulgo", "-mx", "y"}, "-mx y", true, false},
        {{"tulgo", "-cs"}, "-cs", false, true},
        {{"tulgo", "-csm"}, "-csm", false, true},
        {{"tulgo", "a b.clr"}, "a b.clr", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        g_log.clear();
        std::string settingsPath = dir.Path() + "/data/Tulgo/settings.dat";
        std::filesystem::create_directories(dir.Path() + "/data/Tulgo");
        // Written anew in each round, because a round with "-cs" deletes it.
        testsupport::TempDir::WriteFile(settingsPath, "x");
        CTulgoApp app;
        // Keeps an instance running on the same machine from ending this start.
        app.SetSingleInstanceCheck(false);
        app.SetCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        // The arguments are joined with spaces, without the program name and without adding quotes
        // around "a b.clr".
        EXPECT_EQ(app.CommandLine(), c.commandLine);
        app.SetFrame(std::make_unique<FakeFrame>());
        EXPECT_TRUE(app.InitInstance());
        EXPECT_EQ(g_programDir, dir.Path() + "/data/Tulgo/");
        EXPECT_FALSE(g_modulePath.empty());
        EXPECT_EQ(g_startMinimised, c.minimised);
        EXPECT_EQ(!std::filesystem::exists(settingsPath), c.settingsRemoved);
        // Start-up creates the frame but does not lay it out; that is left to idle work.
        EXPECT_EQ(g_log, (std::vector<std::string>{"frame.create"}));
        app.ExitInstance();
        app.SetFrame(nullptr);
    }
}

TEST_F(AppFixture, AFrameThatCannotBeCreatedEndsTheStart) {
    CTulgoApp app;
    app.SetSingleInstanceCheck(false);
    auto frame = std::make_unique<FakeFrame>();
    frame->createResult = false;
    app.SetFrame(std::move(frame));
    EXPECT_FALSE(app.InitInstance());
    // A start that failed still ends through ExitInstance, which closes the core it made.
    app.ExitInstance();
    app.SetFrame(nullptr);
}

TEST(WebSiteUrl, BuildsFromTheHostSettingAndRefusesOddHosts) {
    // No store: the built-in host.
    EXPECT_EQ(WebSiteUrl("/v27/help/index.html"), "http://www.tulgo.net/v27/help/index.html");

    CSettingsStore settings;
    // Makes the store visible to WebSiteUrl until the test ends, so the check without a store has
    // to come before it. Declared after settings, it is also destroyed first.
    ServicesFixture scope{{.settings = &settings}};
    EXPECT_EQ(WebSiteUrl("/privacy/"), "http://www.tulgo.net/privacy/");  // not set: the default
    // A refused host gives an empty address, not the default one. Accepted hosts keep their case
    // and may carry one port from 1 to 65535, so 65535 passes while 0 and 65536 do not.
    const std::pair<std::string, std::string> cases[] = {
        {"mirror.example.org", "http://mirror.example.org/privacy/"},
        {"Mirror-2.Example.org:8080", "http://Mirror-2.Example.org:8080/privacy/"},
        {"10.0.0.7", "http://10.0.0.7/privacy/"},
        {"", ""},
        {"evil.example/redirect?to=", ""},
        {"user@evil.example", ""},
        {"two words", ""},
        {"host\tname", ""},
        {"caf\xc3\xa9.example", ""},
        {"a\\b", ""},
        {"javascript:alert(1)", ""},
        {"host:65535", "http://host:65535/privacy/"},
        {"host:65536", ""},
        {"host:0", ""},
        {"host:", ""},
        {":80", ""},
        {"a:b:c", ""},
        {"host:80:81", ""},
        {".host", ""},
        {"host..example", ""},
        {"-host", ""},
        {"host/", ""},
    };
    for (const auto& [host, url] : cases) {
        // Stops the test if the value is not stored; otherwise the check below would judge the
        // host of the previous row.
        ASSERT_TRUE(settings.SetString("WebSiteHost", host)) << host;
        EXPECT_EQ(WebSiteUrl("/privacy/"), url) << host;
    }
    // A number stored under the name reads as the default host.
    settings.SetInt("WebSiteHost", 7);
    EXPECT_EQ(WebSiteUrl("/privacy/"), "http://www.tulgo.net/privacy/");
}

TEST_F(AppFixture, TheCoreLivesFromStartUpToShutDown) {
    CTulgoApp app;
    app.SetSingleInstanceCheck(false);
    app.SetFrame(std::make_unique<FakeFrame>());
    EXPECT_EQ(app.Core(), nullptr);
    ASSERT_TRUE(app.InitInstance());
    // Has to hold before the core is queried below, so a failure stops the test here.
    ASSERT_NE(app.Core(), nullptr);
    EXPECT_NE(GetRootItem(), nullptr);
    EXPECT_TRUE(QueryPtr<IChildLookup>(app.Core()));
    app.ExitInstance();
    // The core and the root item go in ExitInstance, not in the destructor: app still exists at
    // this point.
    EXPECT_EQ(app.Core(), nullptr);
    EXPECT_EQ(GetRootItem(), nullptr);
    app.SetFrame(nullptr);
}
