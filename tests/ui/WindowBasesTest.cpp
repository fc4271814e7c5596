/*
 * Drives the docking panels and floating windows with real Qt widgets against a fake main window,
 * and checks where they appear, which placement keys they write and what they report back.
 * Settings carry state from one window to the next: a window stores its outer rectangle, and a
 * later one with the same name reads it. The tests delete their windows themselves, before the
 * fixture's main window goes. Moves, activations and deferred deletions arrive as events, so the
 * tests pump or wait for them before looking at the result.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <map>
#include <memory>

#include "FakeMasterWnd.h"
#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "platform/Clock.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "ui/windows/DockWnd.h"
#include "ui/windows/FloatWnd.h"
#include "ui/windows/WindowPlacement.h"

using testsupport::FakeMasterWnd;
using testsupport::TempDir;

namespace {

// Gives each test empty settings, a temporary program directory and a fake main window. The
// globals outlive a test, so they are set before it and put back after it.
class WindowBasesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_programDir = m_dir.Path() + "/";
        g_appClosing = false;
        g_frameExtraCx = 0;
        g_frameExtraCy = 0;
    }
    // Runs even when an ASSERT has left the test early, and before the members are destroyed, so
    // m_main never goes down with a closing flag left over from the test body.
    void TearDown() override {
        g_appClosing = false;
        g_frameExtraCx = 0;
        g_frameExtraCy = 0;
        g_programDir.clear();
    }

    // Every placement key of a panel, with the values set.
    std::map<std::string, int32_t> PanelKeys(const std::string& name) const {
        std::map<std::string, int32_t> out;
        for (const char* suffix : {"ISFLOATING", "XA", "YA", "XB", "YB", "STATE"}) {
            const std::string key = "FWDIM_" + name + suffix;
            // The unset value doubles as the default, so a missing key is left out of the map.
            // Comparing whole maps therefore also proves that no other placement key was written.
            const int32_t v = m_settings.GetInt(key, ui::kUnsetPosition);
            if (v != ui::kUnsetPosition) out[suffix] = v;
        }
        return out;
    }
    void SetRect(const std::string& prefix, QRect r) {
        m_settings.SetInt(prefix + "XA", r.left());
        m_settings.SetInt(prefix + "YA", r.top());
        // The far edges are left plus width and top plus height, not QRect::right() and bottom(),
        // which are one less. QRect(200, 150, 320, 240) is stored as XB 520 and YB 390.
        m_settings.SetInt(prefix + "XB", r.left() + r.width());
        m_settings.SetInt(prefix + "YB", r.top() + r.height());
    }

    // Members are built from the top down and destroyed in reverse, so the settings and services
    // still exist while m_main is being destroyed.
    TempDir m_dir;
    CSettingsStore m_settings;
    ServicesFixture m_services{
        {.settings = &m_settings}};  // before the main window, which registers
    FakeMasterWnd m_main;
};

// The available area leaves out space the desktop reserves, such as a task bar, and need not start
// at 0,0. Tests therefore place rectangles relative to its edges.
QRect ScreenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST_F(WindowBasesTest, NewPanelDocksAndWritesOnlyItsFloatingFlag) {
    auto* panel = new CDockWnd("TransferWnd");
    ASSERT_TRUE(panel->CreatePanel("Transfers", QIcon()));
    EXPECT_TRUE(panel->IsDocked());
    EXPECT_EQ(panel->parentWidget(), &m_main.widget);
    EXPECT_EQ(panel->geometry(), m_main.dockRect);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(PanelKeys("TransferWnd"), (std::map<std::string, int32_t>{{"ISFLOATING", 0}}));
    ASSERT_EQ(m_main.activated.size(), 1u);
    EXPECT_EQ(m_main.activated[0], panel);
    delete panel;
}

TEST_F(WindowBasesTest, FloatThenDockChangesThePlacementKeysAsTheTableSays) {
    // A non-zero frame allowance makes client and outer sizes differ, so a mix-up of the two shows
    // up in the numbers below.
    g_frameExtraCx = 8;
    g_frameExtraCy = 30;
    auto* panel = new CDockWnd("SearchWnd");
    ASSERT_TRUE(panel->CreatePanel("Search", QIcon()));

    // First float: nothing stored, so the docking rectangle on the screen, shown normally.
    ASSERT_TRUE(panel->Float());
    EXPECT_FALSE(panel->IsDocked());
    const QPoint dockOnScreen = m_main.widget.mapToGlobal(m_main.dockRect.topLeft());
    // The docking rectangle is taken as the outer size. The client area is what remains after the
    // frame, 592 by 320, while the keys below hold the full 600 by 350.
    EXPECT_EQ(panel->geometry(), QRect(dockOnScreen, QSize(600 - 8, 350 - 30)));
    const std::map<std::string, int32_t> floating{
        {"ISFLOATING", 1},
        {"XA", dockOnScreen.x()},
        {"YA", dockOnScreen.y()},
        {"XB", dockOnScreen.x() + 600},
        {"YB", dockOnScreen.y() + 350},
        {"STATE", ui::kShowNormal},
    };
    EXPECT_EQ(PanelKeys("SearchWnd"), floating);

    // Moved while floating: saved by the layout pass, once.
    panel->setGeometry(150, 120, 300, 200);
    // Lets the move and resize events arrive before the moved flag is read.
    QApplication::processEvents();
    ASSERT_TRUE(panel->Moved());
    panel->SaveLayout();
    EXPECT_FALSE(panel->Moved());
    // The far edges include the frame: XB is 150 + 300 + 8 = 458 and YB is 120 + 200 + 30 = 350.
    const std::map<std::string, int32_t> moved{{"ISFLOATING", 1}, {"XA", 150},
                                               {"YA", 120},       {"XB", 458},
                                               {"YB", 350},       {"STATE", ui::kShowNormal}};
    EXPECT_EQ(PanelKeys("SearchWnd"), moved);

    // Docking writes the flag and leaves the floating rectangle alone.
    ASSERT_TRUE(panel->Dock());
    EXPECT_TRUE(panel->IsDocked());
    EXPECT_EQ(panel->geometry(), m_main.dockRect);
    auto docked = moved;
    docked["ISFLOATING"] = 0;
    EXPECT_EQ(PanelKeys("SearchWnd"), docked);
    panel->setGeometry(m_main.dockRect.adjusted(0, 0, -10, 0));
    QApplication::processEvents();
    EXPECT_FALSE(panel->Moved()) << "a docked panel is never marked moved";

    // Floating again goes back to the last floating rectangle.
    ASSERT_TRUE(panel->Float());
    // Reading back takes the frame off again: 458 - 150 - 8 = 300 wide and 350 - 120 - 30 = 200
    // high. A round trip must not let the window grow or shrink.
    EXPECT_EQ(panel->geometry(), QRect(150, 120, 300, 200));
    EXPECT_EQ(PanelKeys("SearchWnd"), moved);

    // Reset All Windows: the keys go, and every panel is docked again.
    m_settings.ResetWindowDims();
    EXPECT_TRUE(PanelKeys("SearchWnd").empty());
    EXPECT_TRUE(panel->EnsureDocked());
    EXPECT_TRUE(panel->IsDocked());
    delete panel;
}

TEST_F(WindowBasesTest, PanelStoredFloatingOpensFloating) {
    struct Case {
        const char* name;
        bool withRect;
        bool withState;
        bool fromDockRect;
    };
    // A stored rectangle counts only together with a stored state. With either one missing the
    // panel still floats, but over the docking rectangle.
    const Case cases[] = {
        {"everything stored", true, true, false},
        {"state missing", true, false, true},
        {"rectangle missing", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case stored, so that a key counted as missing really is
        // missing.
        m_settings.Clear();
        m_settings.SetInt("FWDIM_BandwidthWndISFLOATING", 1);
        if (c.withRect) SetRect("FWDIM_BandwidthWnd", QRect(200, 150, 320, 240));
        if (c.withState) m_settings.SetInt("FWDIM_BandwidthWndSTATE", ui::kShowNormal);
        auto* panel = new CDockWnd("BandwidthWnd");
        ASSERT_TRUE(panel->CreatePanel("Bandwidth", QIcon()));
        EXPECT_FALSE(panel->IsDocked());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->isMaximized() || panel->isMinimized());
        const QRect expected = c.fromDockRect
                                   ? QRect(m_main.widget.mapToGlobal(m_main.dockRect.topLeft()),
                                           m_main.dockRect.size())
                                   : QRect(200, 150, 320, 240);
        EXPECT_EQ(panel->geometry(), expected);
        delete panel;
    }
}

TEST_F(WindowBasesTest, StoredPlacementOffEveryScreenIsBroughtBack) {
    const QRect area = ScreenArea();
    struct Case {
        const char* name;
        QRect stored;
        bool kept;
    };
    // A window may hang off the side as long as it can still be reached. The caption case has its
    // lower 50 rows on the screen, yet it is moved because its top edge is 150 above the area.
    const Case cases[] = {
        {"on the screen", QRect(area.left() + 10, area.top() + 10, 300, 200), true},
        {"partly off but reachable", QRect(area.right() - 100, area.top() + 20, 300, 200), true},
        {"far right", QRect(area.right() + 5000, 100, 300, 200), false},
        {"far up and left", QRect(-7000, -3000, 300, 200), false},
        {"caption above the screen", QRect(area.left() + 50, area.top() - 150, 300, 200), false},
        {"larger than the screen", QRect(-50000, 20, area.width() * 3, area.height() * 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = ui::BringOntoScreen(c.stored);
        if (c.kept) {
            EXPECT_EQ(placed, c.stored);
        } else {
            EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y() << " "
                                               << placed.width() << "x" << placed.height();
            // The width is kept unless it exceeds the screen, when it is cut to the screen's
            // width. The 300 wide cases are only moved.
            EXPECT_EQ(placed.width(), std::min(c.stored.width(), area.width()));
        }
    }

    // Both bases use it for stored placements.
    SetRect("FLTWNDDIM_WhoisWnd", QRect(area.right() + 900, area.bottom() + 900, 300, 200));
    auto* window = new CFloatWnd("WhoisWnd");
    ASSERT_TRUE(window->CreateFloat(std::nullopt, "Whois", QIcon()));
    EXPECT_TRUE(area.contains(window->geometry()));
    delete window;

    // The flag and the state are needed as well. Without them the panel would open at the docking
    // rectangle and the stored one would not be tested.
    m_settings.SetInt("FWDIM_HotlistWndISFLOATING", 1);
    m_settings.SetInt("FWDIM_HotlistWndSTATE", ui::kShowNormal);
    SetRect("FWDIM_HotlistWnd", QRect(-9000, -9000, 200, 300));
    auto* panel = new CDockWnd("HotlistWnd");
    ASSERT_TRUE(panel->CreatePanel("Hotlist", QIcon()));
    EXPECT_TRUE(area.contains(panel->geometry()));
    delete panel;
}

TEST_F(WindowBasesTest, GlyphClicksFloatAndDock) {
    auto* panel = new CDockWnd("ServersWnd");
    ASSERT_TRUE(panel->CreatePanel("Networks", QIcon()));
    // Worked out anew on each call, because floating and docking can change the panel's size and
    // the glyph is placed from the bottom right corner.
    const auto glyph = [&] { return QPoint(panel->width() - 45, panel->height() - 14); };
    QTest::mouseClick(panel, Qt::LeftButton, {},
                      QPoint(panel->width() - 100, panel->height() - 14));
    EXPECT_TRUE(panel->IsDocked()) << "a click beside the glyph does nothing";
    QTest::mouseClick(panel, Qt::LeftButton, {}, glyph());
    EXPECT_FALSE(panel->IsDocked());
    QTest::mouseClick(panel, Qt::LeftButton, {}, glyph());
    EXPECT_TRUE(panel->IsDocked());
    // The default of 7 tells a stored 0 from a missing key.
    EXPECT_EQ(m_settings.GetInt("FWDIM_ServersWndISFLOATING", 7), 0);
    delete panel;
}

TEST(DockWndGlyphTest, HitAreaNarrowsTwoRowsAtATime) {
    const int w = 400, h = 300;
    struct Case {
        int fromBottom;
        int leftInset;  // first x that hits, as client width less this
        int rightInset;
    };
    // Both insets are inclusive ends of the hit range. At 18 from the bottom it runs from x 337 to
    // 372. Every two rows down each side moves in by one, which leaves 341 to 368 at 10 and 9.
    const Case rows[] = {{18, 63, 28}, {17, 63, 28}, {16, 62, 29}, {15, 62, 29},
                         {12, 60, 31}, {10, 59, 32}, {9, 59, 32}};
    for (const Case& r : rows) {
        SCOPED_TRACE(r.fromBottom);
        const int y = h - r.fromBottom;
        EXPECT_TRUE(CDockWnd::GlyphHit(w, h, QPoint(w - r.leftInset, y)));
        EXPECT_TRUE(CDockWnd::GlyphHit(w, h, QPoint(w - r.rightInset, y)));
        EXPECT_FALSE(CDockWnd::GlyphHit(w, h, QPoint(w - r.leftInset - 1, y)));
        EXPECT_FALSE(CDockWnd::GlyphHit(w, h, QPoint(w - r.rightInset + 1, y)));
    }
    // The column is inside the range of every row, so only the height can fail: the hit rows run
    // from 18 to 9 above the bottom edge.
    EXPECT_FALSE(CDockWnd::GlyphHit(w, h, QPoint(w - 45, h - 19)));
    EXPECT_FALSE(CDockWnd::GlyphHit(w, h, QPoint(w - 45, h - 8)));
}

TEST_F(WindowBasesTest, DestroyedPanelLeavesTheMainWindowLists) {
    auto* first = new CDockWnd("TransferWnd");
    auto* second = new CDockWnd("SearchWnd");
    ASSERT_TRUE(first->CreatePanel("Transfers", QIcon()));
    ASSERT_TRUE(second->CreatePanel("Search", QIcon()));
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible()) << "the panel docked last is the one shown";

    // The QPointer turns null when the panel is destroyed. After that, second serves only as an
    // address to compare and must not be dereferenced.
    QPointer<CDockWnd> watch(second);
    second->close();  // deletes itself
    // Deferred deletions wait for an event loop, and none runs here, so they are delivered by
    // hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    ASSERT_EQ(m_main.removedPanels.size(), 1u);
    EXPECT_EQ(m_main.removedPanels[0], second);
    EXPECT_TRUE(first->isVisible()) << "the next panel comes up";
    delete first;
}

TEST_F(WindowBasesTest, ActivationsWhileClosingChangeNothing) {
    platform::ManualClock clock;
    auto* window = new CFloatWnd("IgnoreWnd");
    auto* other = new CFloatWnd("Settings");
    ASSERT_TRUE(window->CreateFloat(std::nullopt, "Ignored", QIcon()));
    ASSERT_TRUE(other->CreateFloat(std::nullopt, "Settings", QIcon()));
    auto* panel = new CDockWnd("TransferWnd");
    ASSERT_TRUE(panel->CreatePanel("Transfers", QIcon()));

    // Moves the time on, so that a stamp from this activation cannot be confused with one made
    // while the windows were created.
    clock.Advance(1000);
    const int before = m_main.invalidations;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->ActivationTick(), clock.Now()) << "an activation stamps the window";
    EXPECT_GT(m_main.invalidations, before) << "and repaints the button bar";

    g_appClosing = true;
    const uint64_t stamped = clock.Now();
    clock.Advance(1000);
    const int plain = m_main.invalidations;
    const int erasing = m_main.erasingInvalidations;
    // The other window has to take the activation first. The first one is already active, and
    // activating it again would bring no change to observe.
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const uint64_t panelTick = panel->ActivationTick();
    panel->BringToFront();
    EXPECT_EQ(window->ActivationTick(), stamped);
    EXPECT_EQ(panel->ActivationTick(), panelTick);
    EXPECT_EQ(m_main.invalidations, plain);
    EXPECT_EQ(m_main.erasingInvalidations, erasing);

    delete window;
    delete other;
    EXPECT_TRUE(m_main.removedWindows.empty()) << "while closing the list is not touched";
    // Both floating windows were deleted with the flag still set, which is what the check above
    // needs. The panel goes after it is cleared, as in normal running.
    g_appClosing = false;
    delete panel;
}

TEST_F(WindowBasesTest, FloatWindowOpensCentredAtItsDefaultSize) {
    auto* window = new CFloatWnd("BrowseWnd");
    ASSERT_TRUE(window->CreateFloat(std::nullopt, "Browse", QIcon()));
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->size(), QSize(350, 250));
    // The window is centred on the main window, not on the screen.
    EXPECT_EQ(window->geometry().center(), m_main.widget.geometry().center());
    EXPECT_NE(window->minimumSize(), window->maximumSize()) << "resizable without a client size";
    EXPECT_EQ(window->windowTitle(), "Browse");
    delete window;
    ASSERT_EQ(m_main.removedWindows.size(), 1u);
}

TEST_F(WindowBasesTest, FloatWindowSavesItsPlacementWhenMoved) {
    g_frameExtraCx = 8;
    g_frameExtraCy = 30;
    auto* window = new CFloatWnd("msg");
    ASSERT_TRUE(window->CreateFloat(QSize(200, 100), "Box", QIcon()));
    EXPECT_EQ(window->minimumSize(), QSize(200, 100));
    EXPECT_EQ(window->maximumSize(), QSize(200, 100)) << "a fixed client size has no sizing border";
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint)) << "caption and system menu only";
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    // Only the position changes, since the size is fixed. The tick then finds the window moved and
    // stores its placement.
    window->setGeometry(QRect(QPoint(40, 60), window->size()));
    QApplication::processEvents();
    window->OnTick();
    EXPECT_EQ(m_settings.GetInt("FLTWNDDIM_msgXA", 0), 40);
    EXPECT_EQ(m_settings.GetInt("FLTWNDDIM_msgYA", 0), 60);
    EXPECT_EQ(m_settings.GetInt("FLTWNDDIM_msgXB", 0), 40 + 200 + 8)
        << "outer size: client plus the frame allowance";
    EXPECT_EQ(m_settings.GetInt("FLTWNDDIM_msgYB", 0), 60 + 100 + 30);

    // A marker that differs from the real left edge of 40. If the second tick saved again, it
    // would be overwritten.
    m_settings.SetInt("FLTWNDDIM_msgXA", 1);
    window->OnTick();
    EXPECT_EQ(m_settings.GetInt("FLTWNDDIM_msgXA", 0), 1)
        << "nothing is written while it stays put";
    delete window;

    // The next one opens where the last one was.
    m_settings.SetInt("FLTWNDDIM_msgXA", 40);
    // No client size is given this time, so the size too must come from the keys: 248 - 40 - 8 =
    // 200 and 190 - 60 - 30 = 100.
    auto* again = new CFloatWnd("msg");
    ASSERT_TRUE(again->CreateFloat(std::nullopt, "Box", QIcon()));
    EXPECT_EQ(again->geometry(), QRect(40, 60, 200, 100));
    delete again;
}

// A floating window with an edit in it, closing on Escape or not.
class EditWindow : public CFloatWnd {
  public:
    explicit EditWindow(bool escapeCloses) : CFloatWnd("EditWnd") {
        SetClosesOnEscape(escapeCloses);
        // The window is the edit's parent and deletes it, so the pointer is valid only as long as
        // the window.
        edit = new QLineEdit(this);
    }
    QLineEdit* edit;
};

TEST_F(WindowBasesTest, EscapeTypedInAFloatingWindowClosesItWhereItIsADialog) {
    struct Case {
        const char* what;
        bool escapeCloses;
        Qt::KeyboardModifiers modifiers;
        bool closed;
    };
    const Case cases[] = {
        {"a dialog", true, Qt::NoModifier, true},
        {"a dialog, Shift+Escape", true, Qt::ShiftModifier, false},
        {"a window of its own keys", false, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<EditWindow> window = new EditWindow(c.escapeCloses);
        ASSERT_TRUE(window->CreateFloat(QSize(200, 80), "Edit", QIcon()));
        window->edit->setFocus();
        // The key goes to the edit, which has the focus, so the window has to act on an Escape
        // typed in its child. With Shift held it must not close.
        QTest::keyClick(window->edit, Qt::Key_Escape, c.modifiers);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.isNull(), c.closed);
        // If the window has closed, the pointer is null and the delete does nothing. Otherwise the
        // window is still open and is removed here.
        delete window.data();
    }
}

TEST_F(WindowBasesTest, PanelGoingWithTheMainWindowCallsNothing) {
    // A second main window takes the place of m_main in the services, so the panel is created
    // under this one.
    auto fake = std::make_unique<FakeMasterWnd>();
    auto* panel = new CDockWnd("TransferWnd");
    ASSERT_TRUE(panel->CreatePanel("Transfers", QIcon()));
    services().masterWnd = nullptr;  // the main window unregisters before its children go
    // With no main window registered, the panel's destructor has nobody to report to and must cope
    // with the null pointer. The empty list shows that it did not reach the old window another
    // way.
    delete panel;
    EXPECT_TRUE(fake->removedPanels.empty());
    services().masterWnd = &m_main;
}

}  // namespace
