// The Networks window and its peer panel offscreen, against a stand-in for the engine: the
// scrolling of the panel, the tabs and the status strip, the panel's buttons and choice as the
// engine's state and mode change, the blinking icons, the reasons for refusing a primary and the
// screen-name dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/MainFakes.h"
#include "mainwnd/RecordingPrompts.h"
#include "mainwnd/windows/ModalRunner.h"
#include "mainwnd/windows/OpenNapTab.h"
#include "mainwnd/windows/PeerNetPanelWnd.h"
#include "mainwnd/windows/ScreenNameDlg.h"
#include "mainwnd/windows/ServersWnd.h"
#include "mainwnd/windows/WindowMakers.h"
#include "peernet/PeerNetControl.h"
#include "support/ServicesFixture.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"

namespace {

using maintest::Log;
using maintest::RecordingPrompts;

// The OpenNap tab: a plain widget with a summary of its own.
class StubOpenNapTab : public QWidget, public IOpenNapTab {
  public:
    bool Create(QWidget* parent) override {
        setParent(parent);
        show();
        return true;
    }
    QWidget* Widget() override { return this; }
    COpenNapServersPane* Pane() override { return nullptr; }
    void Refresh() override { ++refreshed; }
    void LoadColors() override {}
    std::string StatusText() const override { return "opennap summary"; }
    int refreshed = 0;
};

class ServersWndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        language.LoadDefaults();
        // The font the numbers below are worked out for: 268 units are 435 pixels.
        saved = g_dialogBaseUnits;
        g_dialogBaseUnits = {6, 13};
        WindowMakers().openNapServersPane = [this]() -> IOpenNapTab* {
            openNap = new StubOpenNapTab();
            return openNap;
        };
    }
    void TearDown() override {
        WindowMakers().openNapServersPane = {};
        mainwnd::SetModalRunner({});
        g_dialogBaseUnits = saved;
    }

    // A shown window of that client size.
    std::unique_ptr<CServersWnd> Open(int width, int height) {
        auto window = std::make_unique<CServersWnd>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(width, height);
        window->show();
        return window;
    }
    static void ClickAt(QWidget* widget, QPoint at) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    }
    // Paints what waits to be painted.
    static void Paint() {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    CSettingsStore settings;
    CLanguageTable language;
    Log log;
    maintest::FakePeerNetwork engine{log};
    RecordingPrompts prompts;
    ServicesFixture scope{
        {.settings = &settings, .language = &language, .peerNet = &engine, .prompts = &prompts}};
    StubOpenNapTab* openNap = nullptr;
    FontBaseUnits saved;
};

TEST_F(ServersWndTest, ThePanelScrollsOnlyWhenTheWindowIsLowerThanItsContent) {
    // Taller than the content: no bar, the panel right below the tabs, as wide as the window.
    auto tall = Open(700, 600);
    EXPECT_FALSE(tall->ScrollBar()->isVisible());
    EXPECT_EQ(tall->PeerPanel()->geometry(), QRect(0, 26, 700, 600 - 44));

    // A page of 100 pixels: the bar shows beside the panel; a page down moves 90, a line 15.
    auto low = Open(700, 144);
    QScrollBar* bar = low->ScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const int barWidth = bar->width();
    EXPECT_EQ(bar->geometry(), QRect(700 - barWidth, 26, barWidth, 100));
    EXPECT_EQ(low->PeerPanel()->geometry(), QRect(0, 26, 700 - barWidth, 100));
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), 90);
    EXPECT_EQ(low->PeerPanel()->geometry(), QRect(0, 26 - 90, 700 - barWidth, 190));
    // Only the rows in the content area show.
    EXPECT_EQ(low->PeerPanel()->mask(), QRegion(0, 90, 700, 100));
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(bar->value(), 75);
    // The end shows the last rows of the content and no further.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(bar->value(), 435 - 100);
    EXPECT_EQ(low->PeerPanel()->geometry().bottom(), 144 - 18 - 1);

    // Made taller, it no longer scrolls and the panel is back at the top.
    low->resize(700, 500);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(low->PeerPanel()->geometry().y(), 26);
}

TEST_F(ServersWndTest, TheOpenNapTabHidesTheBarAndTheStripSumsUpItsNetwork) {
    auto window = Open(700, 144);
    // The OpenNap side is made when its tab is first shown.
    EXPECT_EQ(openNap, nullptr);
    EXPECT_EQ(window->OpenNapWidget(), nullptr);
    EXPECT_EQ(window->VisibleTab(), CServersWnd::Tab::Peer);
    EXPECT_TRUE(window->ScrollBar()->isVisible());
    EXPECT_EQ(window->StatusText(), "[peer panel]");
    // The tabs share the width.
    EXPECT_EQ(window->TabRect(CServersWnd::Tab::Peer), QRect(2, 2, 347, 21));
    EXPECT_EQ(window->TabRect(CServersWnd::Tab::OpenNap), QRect(353, 2, 347, 21));

    ClickAt(window.get(), window->TabRect(CServersWnd::Tab::OpenNap).center());
    ASSERT_NE(openNap, nullptr);
    EXPECT_EQ(window->OpenNapWidget(), openNap);
    EXPECT_EQ(window->VisibleTab(), CServersWnd::Tab::OpenNap);
    EXPECT_FALSE(window->ScrollBar()->isVisible());
    EXPECT_FALSE(window->PeerPanel()->isVisible());
    EXPECT_TRUE(openNap->isVisible());
    EXPECT_EQ(openNap->geometry(), QRect(0, 26, 700, 100));
    EXPECT_EQ(window->StatusText(), "opennap summary");
    // The main window's refreshes reach the list.
    window->RefreshPane(1);
    EXPECT_EQ(openNap->refreshed, 1);

    // Back on the peer tab the bar is there again and the OpenNap side hides.
    ClickAt(window.get(), window->TabRect(CServersWnd::Tab::Peer).center());
    EXPECT_TRUE(window->ScrollBar()->isVisible());
    EXPECT_FALSE(openNap->isVisible());
    EXPECT_EQ(window->StatusText(), "[peer panel]");
}

TEST_F(ServersWndTest, TheButtonsAndTheChoiceFollowTheEngine) {
    auto window = Open(700, 600);
    CPeerNetPanelWnd* panel = window->PeerPanel();
    QPushButton* connect = panel->Button(CPeerNetPanelWnd::kIdConnect);
    QPushButton* disconnect = panel->Button(CPeerNetPanelWnd::kIdDisconnect);
    QRadioButton* secondary = panel->Choice(CPeerNetPanelWnd::kIdSecondary);
    QRadioButton* primary = panel->Choice(CPeerNetPanelWnd::kIdPrimary);
    struct Case {
        int state;
        bool primary;
        const char* connectText;
        bool connectEnabled;
        bool disconnectEnabled;
    };
    const Case cases[] = {
        {0, false, "Connect", true, false}, {1, false, "Refresh", true, true},
        {2, false, "Refresh", true, true},  {1, true, "Connect", false, true},
        {2, true, "Connect", false, true},  {0, true, "Connect", true, false},
    };
    for (const Case& c : cases) {
        engine.state = c.state;
        engine.primary = c.primary;
        // The layout pass of the main window refreshes the panel.
        window->SaveLayout();
        EXPECT_EQ(connect->text().toStdString(), c.connectText) << c.state << c.primary;
        EXPECT_EQ(connect->isEnabled(), c.connectEnabled) << c.state << c.primary;
        EXPECT_EQ(disconnect->isEnabled(), c.disconnectEnabled) << c.state << c.primary;
        EXPECT_EQ(primary->isChecked(), c.primary);
        EXPECT_EQ(secondary->isChecked(), !c.primary);
    }

    // Connect starts (or cycles), Disconnect stops; each refreshes.
    engine.state = 2;
    engine.primary = false;
    window->SaveLayout();
    connect->click();
    disconnect->click();
    secondary->click();
    EXPECT_EQ(log, (Log{"peer start", "peer stop", "peer secondary"}));
}

TEST_F(ServersWndTest, WhileFindingConnectionsTheIconsChangeOnceASecond) {
    auto window = Open(700, 600);
    CPeerNetPanelWnd* panel = window->PeerPanel();
    engine.state = 1;
    window->SaveLayout();
    Paint();
    const std::array<int, 2> first = panel->PaintedIcons();
    ASSERT_TRUE(first == CPeerNetPanelWnd::kIconsFinding || first == CPeerNetPanelWnd::kIconsIdle);
    std::array<int, 2> expected = first;
    for (int second = 0; second < 4; ++second) {
        // A repaint of the caption alone leaves the icons as they are.
        window->RefreshPane(0);
        Paint();
        EXPECT_EQ(panel->PaintedIcons(), expected) << second;
        window->OnTick();
        Paint();
        expected = expected == CPeerNetPanelWnd::kIconsFinding ? CPeerNetPanelWnd::kIconsIdle
                                                               : CPeerNetPanelWnd::kIconsFinding;
        EXPECT_EQ(panel->PaintedIcons(), expected) << second;
    }
    // Connected, they stay.
    engine.state = 2;
    window->SaveLayout();
    Paint();
    for (int second = 0; second < 2; ++second) {
        window->OnTick();
        panel->repaint();
        EXPECT_EQ(panel->PaintedIcons(), CPeerNetPanelWnd::kIconsConnected);
    }
    engine.state = 0;
    window->SaveLayout();
    panel->repaint();
    EXPECT_EQ(panel->PaintedIcons(), CPeerNetPanelWnd::kIconsOffline);
}

TEST_F(ServersWndTest, APrimaryRefusedListsTheReasonsAndTheChoiceGoesBack) {
    auto window = Open(700, 600);
    CPeerNetPanelWnd* panel = window->PeerPanel();
    QRadioButton* primary = panel->Choice(CPeerNetPanelWnd::kIdPrimary);
    const std::string head =
        "You cannot make a primary connection to the Tulgo Peer Network for the following "
        "reasons:\r\n\r\n";
    const std::string tail = "\r\nFor more information, please see the online help files.";
    engine.unmet = IPeerNetControl::kSlowCpu;
    primary->click();
    engine.unmet = IPeerNetControl::kSlowCpu | IPeerNetControl::kSlowConnection |
                   IPeerNetControl::kProxy | IPeerNetControl::kNoTcpPort |
                   IPeerNetControl::kNoUdpPort;
    primary->click();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.titles, (Log{"Tulgo", "Tulgo"}));
    EXPECT_EQ(prompts.icons[1], ui::PromptIcon::Information);
    EXPECT_EQ(prompts.buttons[1], ui::PromptButtons::Ok);
    // The rule is 255 MHz; the text says what it always said.
    EXPECT_EQ(prompts.messages[0], head + "  - CPU speed below 266 MHz\r\n" + tail);
    EXPECT_EQ(prompts.messages[1], head +
                                       "  - CPU speed below 266 MHz\r\n"
                                       "  - Connection type unknown or slower than Cable, DSL, T1, "
                                       "T3+\r\n"
                                       "  - Outgoing TCP connections use proxy server\r\n"
                                       "  - No TCP port for incoming connections\r\n"
                                       "  - No UDP port for incoming and outgoing packets\r\n" +
                                       tail);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(primary->isChecked());
    EXPECT_TRUE(panel->Choice(CPeerNetPanelWnd::kIdSecondary)->isChecked());

    // Allowed, the engine becomes a primary.
    engine.unmet = 0;
    primary->click();
    EXPECT_EQ(log, Log{"peer primary"});
    EXPECT_EQ(prompts.messages.size(), 2u);
}

TEST(ScreenNameDlg, ATypedNameIsCleanedForTheNetwork) {
    const struct {
        std::string typed;
        std::string name;
    } cases[] = {
        {"a b\"c", "a_b'c"},
        {"  two  ", "__two__"},
        // Letters beyond ASCII are no control bytes.
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9_\xe2\x82\xac"},
        {"tab\there\x01\x7f", "tabhere\x7f"},
        {std::string(45, 'x'), std::string(40, 'x')},
        // Cut on a character's boundary.
        {std::string(39, 'x') + "\xc3\xa9", std::string(39, 'x')},
        {"\x02\x03", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CScreenNameDlg::CleanName(c.typed), c.name) << c.typed;
}

TEST_F(ServersWndTest, TheScreenNameDialogHandsTheEngineTheCleanedName) {
    auto window = Open(700, 600);
    QPushButton* change = window->PeerPanel()->Button(CPeerNetPanelWnd::kIdChange);
    std::string typed;
    bool ok = true;
    mainwnd::SetModalRunner([&](QDialog& dialog) {
        auto& names = dynamic_cast<CScreenNameDlg&>(dialog);
        EXPECT_EQ(dialog.windowTitle(), "Tulgo Peer Network ID");
        EXPECT_EQ(names.Edit()->text(), "User123");
        EXPECT_EQ(names.Edit()->maxLength(), 38);
        names.Edit()->setText(QString::fromStdString(typed));
        if (!ok) {
            dialog.reject();
        } else {
            names.OkButton()->click();
        }
        return dialog.result();
    });
    typed = "a b\"c";
    change->click();
    EXPECT_EQ(log, Log{"peer name a_b'c"});
    // Nothing left of the text, or Cancel: nothing changes.
    typed = "\t\x01";
    change->click();
    typed = "other";
    ok = false;
    change->click();
    EXPECT_EQ(log, Log{"peer name a_b'c"});
}

}  // namespace
