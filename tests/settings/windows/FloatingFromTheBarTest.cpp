// Settings and Ignored opened from the main window's bar, offscreen, as a user opens them: the
// docked panel and everything in it stay where they were, and Escape closes either window
// wherever its focus is, as it closes every floating window.
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chat/windows/IgnoreWnd.h"
#include "mainwnd/windows/BandwidthWnd.h"
#include "mainwnd/windows/MasterWnd.h"
#include "mainwnd/windows/WindowMakers.h"
#include "settings/windows/SettingsWindowFixture.h"
#include "settings/windows/SettingsWnd.h"
#include "tests/mainwnd/MainFakes.h"
#include "tests/mainwnd/WindowKinds.h"
#include "ui/windows/ColumnListCtrl.h"
#include "ui/windows/QtText.h"

namespace {

using Action = CMasterWnd::BarAction;
// Where every widget of a window lies, in the main window's coordinates.
using Layout = std::vector<std::pair<std::string, QRect>>;

// Holds a real main window built over fake subsystems. A test clicks the bar, then compares
// PanelLayout() snapshots or looks a floating window up by name with Floating().
class FloatingFromTheBarTest : public settingstest::SettingsWindowFixture {
  protected:
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        maintest::RegisterTestWindows();
        CBandwidthWnd::Register();
        CSettingsWnd::Register();
        CIgnoreWnd::Register();
        // The tray probe and the window makers outlive one test, so TearDown puts both back to
        // empty.
        CMasterWnd::SetTrayProbe([] { return true; });
        main = new CMasterWnd();
        // A failure here skips the test body but TearDown still runs, which is why main has to be
        // in a state it can delete.
        ASSERT_TRUE(main->CreateFrame());
        // The start-up command (the Networks panel) first, then the panel the test watches.
        Settle();
        main->ShowBandwidthWnd();
        Settle();
        main->LayoutPanels();
    }
    void TearDown() override {
        // Deleting a null pointer does nothing, so this also holds if the window is already gone.
        // The window goes before the makers and the base fixture it was built on.
        delete main.data();
        WindowMakers() = CWindowMakers{};
        CMasterWnd::SetTrayProbe({});
        SettingsWindowFixture::TearDown();
    }

    // A press on the bar's own button for the action, where the user clicks.
    void ClickBar(Action action) {
        // The click goes to the main window itself at the centre of the computed rectangle, so it
        // passes through the bar's own hit test.
        for (const CMasterWnd::BarButton& b : main->ComputeBar().buttons) {
            if (b.action != action) continue;
            QTest::mouseClick(main, Qt::LeftButton, {}, b.rect.center());
            Settle();
            main->LayoutPanels();
            Settle();
            return;
        }
        // This does not stop the test. The caller's ASSERT on Floating() does, since no window
        // opened.
        ADD_FAILURE() << "no such button";
    }
    CFloatWnd* Floating(const std::string& name) const {
        for (CFloatWnd* w : main->FloatWnds())
            if (w->WindowName() == name) return w;
        // Null means no such window is open, and the tests rely on that to check closing as well
        // as opening.
        return nullptr;
    }
    // The docked panel and its widgets.
    Layout PanelLayout() const {
        // A missing panel gives an empty layout, so a test must check the size before it trusts
        // that two layouts are equal.
        Layout layout;
        QWidget* panel = main->FindPanel("BandwidthWnd");
        if (!panel) return layout;
        layout.emplace_back("panel", panel->geometry());
        for (QWidget* w : panel->findChildren<QWidget*>()) {
            // Hidden widgets are left out, so one that appears or disappears changes the list and
            // counts as a difference.
            if (!w->isVisible()) continue;
            layout.emplace_back(
                w->metaObject()->className() + std::string(" ") + ui::ToBytes(w->objectName()),
                QRect(w->mapTo(main, QPoint(0, 0)), w->size()));
        }
        return layout;
    }
    void SaveGrab(const std::string& name) const {
        main->grab().save(ui::ToQString(TULGO_BIN_DIR "/floating_" + name + ".png"));
    }

    // The fakes are built from the log, so it must be declared before them.
    maintest::Log log;
    maintest::FakeSubsystems fakes{log};
    QPointer<CMasterWnd> main;
};

TEST_F(FloatingFromTheBarTest, OpeningSettingsOrIgnoredMovesNothingInTheMainWindow) {
    const Layout before = PanelLayout();
    // One entry would be the bare panel with no widgets in it, and comparing that would prove
    // little.
    ASSERT_GT(before.size(), 1u);
    const QRect panelArea = main->PanelRect();
    const QImage panelBefore = main->grab(panelArea).toImage();
    SaveGrab("none");

    ClickBar(Action::Settings);
    ASSERT_NE(Floating("Settings"), nullptr);
    EXPECT_EQ(PanelLayout(), before);
    EXPECT_EQ(main->PanelRect(), panelArea);
    SaveGrab("settings");

    ClickBar(Action::Ignored);
    ASSERT_NE(Floating("IgnoreWnd"), nullptr);
    EXPECT_EQ(PanelLayout(), before);
    EXPECT_EQ(main->PanelRect(), panelArea);
    // Equal rectangles can still be painted differently, so the pixels are compared too, with both
    // windows open.
    EXPECT_EQ(main->grab(panelArea).toImage(), panelBefore) << "the panel looks as it did";
    SaveGrab("settings_ignored");

    // Closing them moves nothing back either.
    for (CFloatWnd* w : main->FloatWnds()) w->close();
    // A closed window is destroyed by a deferred delete. Sending those events now makes it happen
    // before the layout is compared.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main->LayoutPanels();
    Settle();
    EXPECT_EQ(PanelLayout(), before);
}

TEST_F(FloatingFromTheBarTest, EscapeClosesSettingsAndIgnoredWhereverTheFocusIs) {
    struct Case {
        const char* what;
        Action button;
        const char* name;
        std::function<QWidget*(CFloatWnd&)> focus;
    };
    // Gives the page's first text field, or the page itself if it has none. With no current page
    // the result is null and the ASSERT below stops the test.
    const auto page = [](CFloatWnd& w) -> QWidget* {
        auto& settings = static_cast<CSettingsWnd&>(w);
        QWidget* field =
            settings.CurrentPage() ? settings.CurrentPage()->findChild<QLineEdit*>() : nullptr;
        return field ? field : static_cast<QWidget*>(settings.CurrentPage());
    };
    const Case cases[] = {
        {"Settings, its tree", Action::Settings, "Settings",
         [](CFloatWnd& w) { return static_cast<CSettingsWnd&>(w).Tree(); }},
        {"Settings, its page", Action::Settings, "Settings", page},
        {"Ignored, its list", Action::Ignored, "IgnoreWnd",
         [](CFloatWnd& w) { return static_cast<CIgnoreWnd&>(w).List(); }},
        {"Ignored, Add", Action::Ignored, "IgnoreWnd",
         [](CFloatWnd& w) { return static_cast<CIgnoreWnd&>(w).Button(CIgnoreWnd::kIdAdd); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickBar(c.button);
        // The guarded pointer turns null when the window is destroyed, which is how the check
        // after Escape sees the difference between closed and merely hidden.
        QPointer<CFloatWnd> window = Floating(c.name);
        ASSERT_TRUE(window);
        QWidget* focus = c.focus(*window);
        ASSERT_NE(focus, nullptr);
        focus->setFocus();
        // The key is sent to the focused widget. What that widget leaves unhandled passes up
        // through its parents towards the window.
        QTest::keyClick(focus, Qt::Key_Escape);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window) << "Escape closed it";
        EXPECT_EQ(Floating(c.name), nullptr);
        // If Escape failed, this removes the window so that the next case starts without it.
        // Otherwise the pointer is null and nothing happens.
        delete window.data();
    }
}

// A field typed into and left by Escape keeps what was typed, as when the window closes any
// other way: a text field and a number field.
TEST_F(FloatingFromTheBarTest, EscapeKeepsWhatWasTypedInAPage) {
    struct Case {
        const char* page;
        const char* field;  // the object name, or empty: the page's first text field
        const char* key;
        const char* typed;
    };
    const Case cases[] = {
        {"Search", "", "SearchWnd_FileTypeButtonAText", "Lists"},
        {"Queuing", "kickdownThreshold", "OpenNap_ConnTypeKickdownThreshold", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(main->ShowSettings(std::string(c.page)));
        Settle();
        auto* window = static_cast<CSettingsWnd*>(Floating("Settings"));
        ASSERT_NE(window, nullptr);
        ASSERT_NE(window->CurrentPage(), nullptr);
        // An empty name takes the first text field. value(0) gives null on an empty list, so a
        // page without fields fails the ASSERT instead of crashing.
        auto* field = *c.field ? window->CurrentPage()->findChild<QLineEdit*>(c.field)
                               : window->CurrentPage()->findChildren<QLineEdit*>().value(0);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // Selecting everything makes the typing replace the old text. Without it a field showing 5
        // could end as 57.
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Escape);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Floating("Settings"), nullptr);
        const char* stored = settings.GetString(c.key, nullptr);
        // A key that has no string is read as a number. If nothing was stored at all the result is
        // "-1", which matches neither case.
        const std::string value = stored ? stored : std::to_string(settings.GetInt(c.key, -1));
        EXPECT_EQ(value, c.typed);
    }
}

}  // namespace
