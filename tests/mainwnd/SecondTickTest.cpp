// The once-a-second job: its steps in order, the stops once the program closes, the delayed
// start after "-m", the blink for unread messages and the one library check of a run.
#include <gtest/gtest.h>

#include "MainFakes.h"
#include "core/AppCore.h"
#include "core/Globals.h"
#include "core/ItemPtr.h"
#include "core/PropertyIds.h"
#include "core/SettingsStore.h"
#include "mainwnd/SecondTick.h"
#include "platform/Clock.h"
#include "support/ItemFixtures.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "support/ThrottleStandIns.h"

using maintest::Log;

namespace {

// Writes its calls into the same log as the fakes and the monitor, so one list shows the order
// across all of them. The two things the job asks of the window, started and tray, are plain
// fields that a test flips between ticks.
class RecordingWindow : public ISecondTickWindow {
  public:
    explicit RecordingWindow(Log& log) : m_log(log) {}
    bool IsStarted() const override { return started; }
    void InvalidateHotlistButton() override { m_log.push_back("hotlist button"); }
    bool HasTrayIcon() const override { return tray; }
    void SetTrayIcon(int index) override { m_log.push_back("tray icon " + std::to_string(index)); }
    void SetTrayTip(const std::string& tip) override { m_log.push_back("tip " + tip); }
    void SetTitle(const std::string& title) override { m_log.push_back("title " + title); }
    void TickDockedPanels() override {
        // The entry is written before the hook runs. A hook that sets g_appClosing therefore
        // leaves "docked tick" as the last entry if the job stops there.
        m_log.push_back("docked tick");
        if (onDocked) onDocked();
    }
    void OpenLibraryPanel() override { m_log.push_back("library panel"); }
    void DestroyWindow() override { m_log.push_back("destroy"); }

    bool started = true;
    bool tray = true;
    std::function<void()> onDocked;

  private:
    Log& m_log;
};

// Adds a log entry and a hook to the first step of the job; the rest comes from the null monitor.
class RecordingMonitor : public NullBandwidthMonitor {
  public:
    explicit RecordingMonitor(Log& log) : m_log(log) {}
    void ClearAhead() override {
        m_log.push_back("clear ahead");
        if (onClear) onClear();
    }
    std::function<void()> onClear;

  private:
    Log& m_log;
};

class SecondTickTest : public ::testing::Test {
  protected:
    // The globals outlive a test, so they are set here and put back in TearDown; a closing flag
    // left at true would stop the job in the next test. The wall clock is read through a lambda on
    // this fixture, so assigning wallClock takes effect at the next tick.
    void SetUp() override {
        g_programDir = m_dir.Path() + "/";
        m_services->settings = &settings;
        g_appClosing = false;
        g_startTick = 0;
        g_startMinimised = false;
        m_services->bandwidthMonitor = &monitor;
        tick.SetWallClock([this] { return wallClock; });
    }
    void TearDown() override {
        g_appClosing = false;
        g_startTick = 0;
        g_startMinimised = false;
    }

    testsupport::TempDir m_dir;
    platform::ManualClock clock;
    CSettingsStore settings;
    // Declared ahead of the fakes, monitor and window, which are built from it. Members are
    // destroyed in reverse order, so the references kept by the monitor and the window stay valid.
    // For the same reason window comes before tick.
    Log log;
    maintest::FakeSubsystems fakes{log};
    RecordingMonitor monitor{log};
    RecordingWindow window{log};
    CSecondTick tick{window};
    time_t wallClock = 1000;
    ServicesFixture m_services{services()};  // with the fakes' registrations
};

TEST_F(SecondTickTest, StepsRunInTheirOrderAndTheTitleShowsTransfersAndNetworks) {
    // The first number is the count and the second the rate: 3 and 12345 become "3 DL @ 12,345
    // B/s" in both the tip and the title.
    fakes.transfers.counts = {3, 12345, 0, 0};
    tick.OnSecondTick();
    const Log expected = {
        "clear ahead",
        "transfers tick",
        "unread?",
        "tip   3 DL @ 12,345 B/s   ",
        "title Tulgo v2.8 beta 3  -  3 DL @ 12,345 B/s     [peer]  [opennap]",
        "folder tick",
        "docked tick",
        "expire senders",
        "datagram expire",
        "networks tick",
    };
    // Compares the whole log, so an added, missing or moved step fails here. No icon entry follows
    // "unread?" because nothing is unread.
    EXPECT_EQ(log, expected);
    EXPECT_EQ(tick.CompletedTicks(), 1);
}

TEST_F(SecondTickTest, ClosingStopsTheJobAtEachStepBoundary) {
    struct Case {
        const char* closingAfter;
        std::function<void(std::function<void()>)> hook;
    };
    // Each hook sets the closing flag from inside one step, and that step must then be the last
    // one logged. The final case closes in the last step of a normal tick, so only the count of
    // completed ticks can show that the job stopped there.
    const Case cases[] = {
        {"clear ahead", [this](std::function<void()> f) { monitor.onClear = f; }},
        {"transfers tick", [this](std::function<void()> f) { fakes.transfers.onTick = f; }},
        {"folder tick", [this](std::function<void()> f) { fakes.folder.onTick = f; }},
        {"docked tick", [this](std::function<void()> f) { window.onDocked = f; }},
        {"networks tick", [this](std::function<void()> f) { fakes.peer->onTick = f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closingAfter);
        log.clear();
        g_appClosing = false;
        c.hook([] { g_appClosing = true; });
        // A new job for each case starts with no completed ticks, so the count below belongs to
        // this case alone.
        CSecondTick fresh(window);
        fresh.OnSecondTick();
        // back() on an empty log would be undefined, hence the assertion that ends the test first.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.closingAfter);
        EXPECT_EQ(fresh.CompletedTicks(), 0) << "the end of the job was not reached";
        // Empties the hook again. Left in place, the one for "clear ahead" would end the next case
        // there, before "transfers tick" is reached.
        c.hook(nullptr);
    }
}

TEST_F(SecondTickTest, AMinimisedStartConnectsAMinuteLaterAndDoesNothingElseThatSecond) {
    settings.SetInt("ZOLP_AutoConnect", 0);
    g_startTick = clock.Now();
    g_startMinimised = true;
    window.started = false;

    // The wait has to be exceeded: at exactly kDelayedStartMs nothing happens, and one millisecond
    // more starts the network. The start comes even though ZOLP_AutoConnect is 0 and the window
    // has not started.
    clock.Advance(CSecondTick::kDelayedStartMs);
    tick.OnSecondTick();
    EXPECT_TRUE(log.empty()) << "not started yet, not a minute yet";

    clock.Advance(1);
    tick.OnSecondTick();
    // The start is the only entry, so that tick does none of the usual steps. It also resets both
    // globals, and the ticks after it log no second start.
    EXPECT_EQ(log, (Log{"peer start"}));
    EXPECT_FALSE(g_startMinimised);
    EXPECT_EQ(g_startTick, 0u);

    log.clear();
    tick.OnSecondTick();
    EXPECT_TRUE(log.empty()) << "the window's start-up has not run";
    window.started = true;
    tick.OnSecondTick();
    // IndexOf gives the size of the log when the entry is absent.
    EXPECT_EQ(maintest::IndexOf(log, "peer start"), log.size()) << "the peer network starts once";
}

TEST_F(SecondTickTest, UnreadMessagesBlinkTheTrayIconUntilOneTickAfterReading) {
    // Keeps only the icon and button entries, in log order. Searching backwards from position 0
    // can match only at the start, so it works as a prefix test.
    const auto iconCalls = [&] {
        Log icons;
        for (const std::string& e : log) {
            if (e.rfind("tray icon", 0) == 0 || e == "hotlist button") icons.push_back(e);
        }
        return icons;
    };
    tick.OnSecondTick();
    EXPECT_TRUE(iconCalls().empty()) << "nothing waits, nothing changes";

    fakes.userLists.unread = true;
    // The icon follows the parity of the wall clock: 1000 gives icon 1, 1001 icon 2 and 1002 icon
    // 1 again.
    for (time_t second : {1000, 1001, 1002}) {
        log.clear();
        wallClock = second;
        tick.OnSecondTick();
        EXPECT_EQ(iconCalls(),
                  (Log{"hotlist button", second % 2 == 0 ? "tray icon 1" : "tray icon 2"}));
    }
    // The first tick after reading puts back icon 0 and redraws the button once; the second finds
    // nothing to change. The clock still stands at the even second 1002, so icon 0 does not come
    // from the blink.
    fakes.userLists.unread = false;
    log.clear();
    tick.OnSecondTick();
    EXPECT_EQ(iconCalls(), (Log{"hotlist button", "tray icon 0"}));
    log.clear();
    tick.OnSecondTick();
    EXPECT_TRUE(iconCalls().empty());

    // Without a tray icon only the hotlist button blinks.
    window.tray = false;
    fakes.userLists.unread = true;
    log.clear();
    tick.OnSecondTick();
    EXPECT_EQ(iconCalls(), (Log{"hotlist button"}));
}

TEST_F(SecondTickTest, TheLibraryIsCheckedOnceOnTheNinthTick) {
    itemtest::FakeLibrary* library = nullptr;
    // The pointer is set only when the core calls this factory, which the assertion below makes
    // sure of before the library is used.
    auto core = CreateAppCore(g_programDir, [&]() -> ILibraryComponent* {
        library = new itemtest::FakeLibrary("Library", nullptr);
        return library;
    });
    ASSERT_NE(library, nullptr);
    library->SetValue(PROP_LIB_COUNT, 0);
    tick.SetLibraryExpected(true);

    std::vector<int> panelAt;
    // Clearing the log before each tick ties an entry to its second. Running on to 30 shows that
    // the panel opens neither before the ninth tick nor again after it.
    for (int second = 1; second <= 30; ++second) {
        log.clear();
        tick.OnSecondTick();
        if (maintest::IndexOf(log, "library panel") != log.size()) panelAt.push_back(second);
    }
    EXPECT_EQ(panelAt, (std::vector<int>{9}));

    // A library with shared folders opens nothing.
    library->SetValue(PROP_LIB_COUNT, 4);
    // The first job has already made its check, so a new one has to count to nine with the changed
    // library.
    CSecondTick shared(window);
    shared.SetLibraryExpected(true);
    log.clear();
    for (int second = 1; second <= 9; ++second) shared.OnSecondTick();
    EXPECT_EQ(maintest::IndexOf(log, "library panel"), log.size());
    QueryPtr<IClosable>(core.Get())->Close();
}

TEST_F(SecondTickTest, AProgramThatShouldHaveALibraryEndsWithoutOne) {
    // No library factory is given here, unlike in the test before.
    auto core = CreateAppCore(g_programDir);
    for (bool expected : {false, true}) {
        CSecondTick job(window);
        job.SetLibraryExpected(expected);
        log.clear();
        // Twelve ticks go past the ninth, so a request repeated on later ticks would raise the
        // count above 1.
        for (int second = 1; second <= 12; ++second) job.OnSecondTick();
        EXPECT_EQ(std::count(log.begin(), log.end(), "destroy"), expected ? 1 : 0);
    }
    QueryPtr<IClosable>(core.Get())->Close();
}

}  // namespace
